// A folder of mixed files for copy tests and the main job, built through the platform's Win32 file
// calls so that its times and attributes are the system's own, and the comparison of two trees:
// the same names, folders and files, and for every file the same bytes, attributes, creation and
// last-write times. Folders are compared by name and attributes only: adding an entry to a folder
// changes its last-write time, so a copied folder never keeps its source's.
#pragma once

#include <string>
#include <vector>

#include "platform/base/windows_types.h"

namespace tdft_test {

struct TreeFile {
  std::u16string path;  // relative to the tree's root, components joined by '\'
  ULONGLONG size;
  DWORD attributes;  // set once the bytes and times are in; FILE_ATTRIBUTE_NORMAL for none
};

struct TreeLayout {
  std::vector<std::u16string> folders;  // relative, each after its parent
  std::vector<TreeFile> files;
};

// Empty, small, one byte under a 4 MiB chunk, exactly one, one byte over, several chunks, a
// read-only and a hidden file, nested folders (one of them empty), and names that begin with a
// dot: two files and a folder holding a third.
TreeLayout MixedLayout();

// The bytes of all files of `layout`.
ULONGLONG TotalBytes(const TreeLayout& layout);

// Makes the folder `root` (its parent must exist) and builds `layout` in it, each file with bytes
// and times of its own (whole milliseconds, which a copy carries exactly). Empty when it worked,
// otherwise what failed.
std::string BuildTree(const std::u16string& root, const TreeLayout& layout);

// Empty when the trees at `expected` and `actual` hold the same; otherwise the first difference,
// naming the entry and what differs ("sub\b.bin: last-write time 132... here, 132... there").
std::string CompareTrees(const std::u16string& expected, const std::u16string& actual);

}  // namespace tdft_test
