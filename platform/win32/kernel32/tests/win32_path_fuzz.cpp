// The way from a Windows path to a host path on arbitrary text: the input is read once as UTF-16
// text and once as a string of path pieces (separators, dots, the drive's link names, raw
// characters), each tried as it is, as a path on C: and as a literal path on C:. Whatever is accepted must name a host entry
// inside the drive's folder once every host link on the way is resolved; the drive holds links
// leading out of it, into it, and to a folder whose name starts like the drive's.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/base/utf16_text.h"
#include "platform/base/winerror.h"
#include "platform/win32/kernel32/drive_map_control.h"
#include "platform/win32/kernel32/win32_path.h"

namespace {

namespace fs = std::filesystem;
using platform::win32::FinalLink;

struct FuzzDrive {
  fs::path root;
  fs::path drive;

  FuzzDrive() {
    char pattern[] = "/tmp/tdlink-path-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    root = fs::canonical(pattern);
    drive = root / "c";
    fs::create_directories(drive / "dir" / "sub");
    fs::create_directories(root / "outside");
    fs::create_directories(root / "c2");
    fs::create_directory_symlink(root / "outside", drive / "out");
    fs::create_directory_symlink("../outside", drive / "rel");
    fs::create_directory_symlink(root / "c2", drive / "c2");
    fs::create_directory_symlink(drive / "dir", drive / "in");
    fs::create_directory_symlink("sub/../..", drive / "dir" / "up");
    fs::create_symlink(root / "outside" / "none", drive / "dangling");
    platform::win32::DriveMap::Set({{'C', drive}});
  }
  ~FuzzDrive() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

FuzzDrive& Drive() {
  static FuzzDrive drive;
  return drive;
}

bool Inside(const fs::path& root, const fs::path& path) {
  std::error_code failed;
  fs::path real = fs::weakly_canonical(path, failed);
  // A path the host cannot resolve (a name too long for it) it cannot open either: it is checked
  // as written.
  if (failed) real = path.lexically_normal();
  auto r = root.begin(), p = real.begin();
  for (; r != root.end(); ++r, ++p)
    if (p == real.end() || *r != *p) return false;
  return true;
}

void Check(const std::u16string& text) {
  for (FinalLink finalLink : {FinalLink::kFollow, FinalLink::kKeep}) {
    platform::win32::WindowsPath path;
    fs::path host;
    if (platform::win32::ResolveWindowsPath(text.c_str(), path, host, MAX_PATH - 1, finalLink) != ERROR_SUCCESS)
      continue;
    // A path kept on its final link names the link: its folder must be inside.
    const fs::path checked = finalLink == FinalLink::kKeep && !path.IsRoot() ? host.parent_path() : host;
    if (!Inside(Drive().drive, checked)) {
      std::fprintf(stderr, "\"%s\" reached host path %s\n", platform::NarrowUtf16(text).c_str(), host.c_str());
      std::abort();
    }
  }
}

// Byte by byte: most bytes pick a piece a hostile path is made of, the others take the next two
// bytes as one character.
std::u16string Pieces(const uint8_t* data, size_t size) {
  static const char16_t* const kPieces[] = {u"\\", u"/",   u"..",  u".",   u"out", u"rel", u"c2",  u"in",
                                            u"up",   u"dir", u"sub", u"dangling", u" ", u":",   u"C:",  u"\\\\?\\",
                                            u"x",    u"..\\", u"../", u"\\.."};
  constexpr size_t kCount = sizeof kPieces / sizeof kPieces[0];
  std::u16string text;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0xE0 || i + 2 >= size) {
      text += kPieces[data[i] % kCount];
    } else {
      text += static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8));
      i += 2;
    }
  }
  return text;
}

void CheckForms(std::u16string text) {
  if (text.find(u'\0') != std::u16string::npos) text.resize(text.find(u'\0'));
  Check(text);
  Check(u"C:\\" + text);
  Check(u"\\\\?\\C:\\" + text);
  Check(u"C:\\in\\" + text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Drive();
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  CheckForms(text);
  CheckForms(Pieces(data, size));
  return 0;
}
