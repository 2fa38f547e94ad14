// Full paths for the jobs' walks of the local file system: a folder and a name joined into one
// path that the file functions take at any length. The ordinary form stops short of MAX_PATH, so
// a longer path is written in the literal "\\?\X:\" form instead of being cut, which could name
// another file.
#pragma once

#include <string>
#include <string_view>

#include <windows.h>

// `path` itself, or its literal form once it reaches MAX_PATH.
std::u16string TdftFullPath(std::u16string_view path);

// "folder\name", with no second backslash when the folder ends in one.
std::u16string TdftJoinPath(std::u16string_view folder, std::u16string_view name);

// The search pattern that lists every entry of `folder` ("folder\*").
std::u16string TdftSearchPattern(std::u16string_view folder);
