// Deleting files and folder trees for the peer's delete requests, with RpCode results.
//
// A tree is walked with full paths (TdftJoinPath), never follows a symbolic link or other reparse
// point (one is removed as the link itself), and descends at most TDFT_DELETE_MAX_DEPTH levels.
// Every entry goes, dot-names (".config") included; only "." and ".." are not entries.
#pragma once

#include <functional>
#include <string_view>

#include <windows.h>

constexpr ULONG TDFT_DELETE_FOLDER = 0x1;
constexpr ULONG TDFT_DELETE_STOP_ON_ERROR = 0x4;

constexpr ULONG TDFT_DELETE_MAX_DEPTH = 64;

// DeleteFileW; a file refused with access denied while read-only, hidden or system is set loses
// those three and is deleted once more.
BYTE TdftDeleteFile(const WCHAR* path);

// The folder's entries, then the folder. FAIL when the folder cannot be searched or lies deeper
// than the limit; with TDFT_DELETE_STOP_ON_ERROR the walk ends at the first failed entry. The walk
// also ends, with ABORT, once `keepGoing` answers false (the job was told to stop).
BYTE TdftDeleteTree(std::u16string_view folder, ULONG flags, const std::function<bool()>& keepGoing = {});

// A delete request: with TDFT_DELETE_FOLDER an empty folder or, failing that, the tree;
// otherwise one file.
BYTE TdftDeletePath(const WCHAR* path, ULONG flags, const std::function<bool()>& keepGoing = {});
