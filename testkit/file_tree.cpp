#include "testkit/file_tree.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/base/file_time_control.h"
#include "platform/base/utf16_text.h"
#include "platform/win32/kernel32/file_api.h"
#include "platform/win32/kernel32/file_attributes.h"
#include "platform/win32/kernel32/find_files.h"
#include "platform/win32/kernel32/last_error.h"
#include "platform/win32/kernel32/synchronization.h"

namespace tdft_test {

namespace {

constexpr ULONGLONG kChunk = 0x400000;
constexpr DWORD kPiece = 1u << 20;
constexpr ULONGLONG kMillisecond = 10000;  // in FILETIME units

// A file's byte at `offset`: every offset of every file differs from its neighbours and from the
// same offset one chunk on, so that a chunk sent twice, out of order or into another file shows.
BYTE PatternByte(size_t seed, ULONGLONG offset) {
  ULONGLONG x = (offset + 1) ^ (static_cast<ULONGLONG>(seed) << 40);
  x *= 0x9E3779B97F4A7C15ull;
  return static_cast<BYTE>(x >> 56);
}

// Distinct times per file, a day apart between creation and last write, in whole milliseconds.
FILETIME CreationTimeOf(size_t seed) {
  const SYSTEMTIME base{2021, 3, 0, 4, 10, 11, 12, 345};
  FILETIME time{};
  SystemTimeToFileTime(&base, &time);
  return platform::UInt64ToFileTime(platform::FileTimeToUInt64(time) + seed * (3600007 * kMillisecond));
}
FILETIME LastWriteTimeOf(size_t seed) {
  return platform::UInt64ToFileTime(platform::FileTimeToUInt64(CreationTimeOf(seed)) + 86400013 * kMillisecond +
                                    seed * kMillisecond);
}

std::string Narrow(const std::u16string& text) { return platform::NarrowUtf16(text); }

std::string Failed(const char* what, const std::u16string& path) {
  return std::string(what) + " " + Narrow(path) + ": error " + std::to_string(GetLastError());
}

std::string WriteFileBytes(const std::u16string& path, const TreeFile& file, size_t seed) {
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed("cannot create", path);
  std::vector<BYTE> piece(kPiece);
  std::string failure;
  for (ULONGLONG offset = 0; offset < file.size && failure.empty(); offset += piece.size()) {
    const DWORD length = static_cast<DWORD>(std::min<ULONGLONG>(kPiece, file.size - offset));
    for (DWORD i = 0; i < length; ++i) piece[i] = PatternByte(seed, offset + i);
    DWORD written = 0;
    if (!WriteFile(handle, piece.data(), length, &written, nullptr) || written != length)
      failure = Failed("cannot write", path);
  }
  const FILETIME creation = CreationTimeOf(seed), lastWrite = LastWriteTimeOf(seed);
  if (failure.empty() && !SetFileTime(handle, &creation, nullptr, &lastWrite)) failure = Failed("cannot time", path);
  CloseHandle(handle);
  if (failure.empty() && !SetFileAttributesW(path.c_str(), file.attributes)) failure = Failed("cannot mark", path);
  return failure;
}

struct Entry {
  DWORD attributes;
  ULONGLONG size;
  ULONGLONG creation;
  ULONGLONG lastWrite;
};
using Listing = std::map<std::u16string, Entry>;

bool IsFolder(const Entry& entry) { return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Every entry below `root`, by relative path.
std::string ListTree(const std::u16string& root, const std::u16string& relative, Listing& listing) {
  const std::u16string folder = relative.empty() ? root : root + u"\\" + relative;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + u"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return Failed("cannot list", folder);
  std::vector<std::u16string> folders;
  do {
    const std::u16string name(found.cFileName);
    if (name == u"." || name == u"..") continue;
    const std::u16string path = relative.empty() ? name : relative + u"\\" + name;
    const Entry entry{found.dwFileAttributes,
                      (static_cast<ULONGLONG>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                      platform::FileTimeToUInt64(found.ftCreationTime),
                      platform::FileTimeToUInt64(found.ftLastWriteTime)};
    listing.emplace(path, entry);
    if (IsFolder(entry)) folders.push_back(path);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  for (const auto& path : folders) {
    std::string failure = ListTree(root, path, listing);
    if (!failure.empty()) return failure;
  }
  return {};
}

std::string Differs(const std::u16string& path, const char* what, ULONGLONG here, ULONGLONG there) {
  return Narrow(path) + ": " + what + " " + std::to_string(here) + " here, " + std::to_string(there) + " there";
}

// The first byte where the two files differ, or nothing.
std::string CompareBytes(const std::u16string& expected, const std::u16string& actual, const std::u16string& path) {
  HANDLE files[2];
  const std::u16string paths[2] = {expected, actual};
  for (int i = 0; i < 2; ++i) {
    files[i] = CreateFileW(paths[i].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (files[i] == INVALID_HANDLE_VALUE) {
      const std::string failure = Failed("cannot open", paths[i]);
      if (i == 1) CloseHandle(files[0]);
      return failure;
    }
  }
  std::vector<BYTE> pieces[2] = {std::vector<BYTE>(kPiece), std::vector<BYTE>(kPiece)};
  std::string failure;
  for (ULONGLONG offset = 0; failure.empty();) {
    DWORD read[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
      if (!ReadFile(files[i], pieces[i].data(), kPiece, &read[i], nullptr)) failure = Failed("cannot read", paths[i]);
    if (!failure.empty()) break;
    const DWORD common = std::min(read[0], read[1]);
    const auto mismatch = std::mismatch(pieces[0].begin(), pieces[0].begin() + common, pieces[1].begin());
    if (mismatch.first != pieces[0].begin() + common || read[0] != read[1]) {
      failure = Narrow(path) + ": bytes differ from offset " +
                std::to_string(offset + static_cast<ULONGLONG>(mismatch.first - pieces[0].begin()));
    }
    if (read[0] == 0) break;
    offset += read[0];
  }
  CloseHandle(files[0]);
  CloseHandle(files[1]);
  return failure;
}

}  // namespace

TreeLayout MixedLayout() {
  return TreeLayout{
      {u"nested", u"nested\\deeper", u"nested\\empty folder", u".dot folder"},
      {
          {u"empty.txt", 0, FILE_ATTRIBUTE_NORMAL},
          {u"small.txt", 1000, FILE_ATTRIBUTE_ARCHIVE},
          {u"under a chunk.bin", kChunk - 1, FILE_ATTRIBUTE_NORMAL},
          {u"one chunk.bin", kChunk, FILE_ATTRIBUTE_NORMAL},
          {u"over a chunk.bin", kChunk + 1, FILE_ATTRIBUTE_ARCHIVE},
          {u"read-only.txt", 4321, FILE_ATTRIBUTE_READONLY},
          {u"nested\\hidden.dat", 77, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
          {u"nested\\deeper\\several chunks.bin", 3 * kChunk + 12345, FILE_ATTRIBUTE_NORMAL},
          {u"nested\\deeper\\empty read-only.txt", 0, FILE_ATTRIBUTE_READONLY},
          {u".config", 321, FILE_ATTRIBUTE_HIDDEN},
          {u".a", 1, FILE_ATTRIBUTE_NORMAL},
          {u".dot folder\\.keep", 12, FILE_ATTRIBUTE_ARCHIVE},
      }};
}

ULONGLONG TotalBytes(const TreeLayout& layout) {
  ULONGLONG total = 0;
  for (const auto& file : layout.files) total += file.size;
  return total;
}

std::string BuildTree(const std::u16string& root, const TreeLayout& layout) {
  if (!CreateDirectoryW(root.c_str(), nullptr)) return Failed("cannot make", root);
  for (const auto& folder : layout.folders) {
    const std::u16string path = root + u"\\" + folder;
    if (!CreateDirectoryW(path.c_str(), nullptr)) return Failed("cannot make", path);
  }
  for (size_t i = 0; i < layout.files.size(); ++i) {
    std::string failure = WriteFileBytes(root + u"\\" + layout.files[i].path, layout.files[i], i + 1);
    if (!failure.empty()) return failure;
  }
  return {};
}

std::string CompareTrees(const std::u16string& expected, const std::u16string& actual) {
  Listing here, there;
  std::string failure = ListTree(expected, {}, here);
  if (failure.empty()) failure = ListTree(actual, {}, there);
  if (!failure.empty()) return failure;
  for (const auto& [path, entry] : here) {
    const auto found = there.find(path);
    if (found == there.end()) return Narrow(path) + ": missing there";
    const Entry& copy = found->second;
    if (entry.attributes != copy.attributes) return Differs(path, "attributes", entry.attributes, copy.attributes);
    if (IsFolder(entry)) continue;
    if (entry.size != copy.size) return Differs(path, "size", entry.size, copy.size);
    if (entry.creation != copy.creation) return Differs(path, "creation time", entry.creation, copy.creation);
    if (entry.lastWrite != copy.lastWrite) return Differs(path, "last-write time", entry.lastWrite, copy.lastWrite);
    failure = CompareBytes(expected + u"\\" + path, actual + u"\\" + path, path);
    if (!failure.empty()) return failure;
  }
  for (const auto& [path, entry] : there)
    if (here.count(path) == 0) return Narrow(path) + ": only there";
  return {};
}

}  // namespace tdft_test
