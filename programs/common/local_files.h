// The program's view of its own computer's files: its own folder, whether a folder already holds
// an entry of a name, and a file opened with the application registered for it.
#pragma once

#include <windows.h>

// The program's folder, with its trailing backslash, into `folder` of MAX_PATH characters; 1.
int GetModuleFolder(LPWSTR folder);
// 1 when `folder` holds an entry named exactly `name` (case counts; "." and ".." never match),
// else 0. A folder entry's name may end in a backslash, which is left out unless `isFile`.
int FolderHasEntry(LPCWSTR folder, LPCWSTR name, BOOL isFile);
// ShellExecuteW's "open" of `path`, shown normally.
HINSTANCE ShellOpen(LPCWSTR path);
