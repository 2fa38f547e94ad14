// The icon, cursor and bitmap readers on hostile bytes: the input is either read as it is, or
// used as edits (byte changes and a cut) to a valid ICO file, CUR file, BMP file or icon group
// made here, so that the fuzzer reaches past the headers quickly. Whatever reads must be a whole
// image: as many pixels and mask bits as its size says.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/win32/user32/dib_reader.h"
#include "platform/win32/user32/icon_resources.h"
#include "platform/win32/user32/tests/icon_file_builder.h"

namespace {

namespace user32 = platform::win32::user32;
using icon_test::Bytes;

const std::vector<Bytes>& Seeds() {
  static const auto* seeds = [] {
    auto* made = new std::vector<Bytes>;
    icon_test::ImageSpec masked = icon_test::Solid(5, 3, 0x80FF8000);
    masked.height = 3;
    masked.transparent = [](LONG x, LONG y) { return (x + y) % 2 == 0; };
    icon_test::ImageSpec palette = icon_test::Solid(7, 7, 0x00336699);
    palette.bitCount = 4;
    made->push_back(icon_test::IconFile({palette, masked}));
    made->push_back(icon_test::IconFile({masked}, true, {POINT{1, 2}}));
    icon_test::ImageSpec bitmap = icon_test::Solid(3, 2, 0x00123456);
    bitmap.bitCount = 8;
    made->push_back(icon_test::BmpFile(bitmap));
    made->push_back(icon_test::CursorResource(masked, POINT{0, 1}));
    return made;
  }();
  return *seeds;
}

// Input after the mode byte: two bytes of how much to cut from the end, then three-byte edits
// (a two-byte offset, a value to xor in).
Bytes EditedSeed(size_t which, const uint8_t* data, size_t size) {
  Bytes file = Seeds()[which];
  size_t cut = size >= 2 ? (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) : 0;
  for (size_t at = 2; at + 3 <= size; at += 3) {
    size_t offset = (static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8) % file.size();
    file[offset] ^= data[at + 2];
  }
  if (cut % 4 == 0) file.resize(file.size() - (cut / 4) % file.size());
  return file;
}

void CheckWhole(const user32::IconImage& image) {
  size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != count || image.mask.size() != count) abort();
}

void CheckWhole(const user32::DibPixels& dib, bool withMask) {
  size_t count = static_cast<size_t>(dib.width) * static_cast<size_t>(dib.height);
  if (dib.width <= 0 || dib.height <= 0 || dib.pixels.size() != count) abort();
  if (withMask && dib.mask.size() != count) abort();
}

void ReadAll(const Bytes& file) {
  // Copied so that a read past the end is a read past an allocation of exactly this size.
  std::vector<BYTE> exact(file);
  const BYTE* bytes = exact.empty() ? nullptr : exact.data();
  for (bool isIcon : {true, false}) {
    user32::IconImage image;
    POINT hotSpot{};
    if (user32::ReadIconFile(bytes, exact.size(), isIcon, 32, 32, &image, &hotSpot)) CheckWhole(image);
    if (user32::ReadResourceImage(bytes, exact.size(), isIcon, &image, &hotSpot)) CheckWhole(image);
    std::vector<user32::IconEntry> entries;
    if (user32::ReadGroupDirectory(bytes, exact.size(), isIcon, &entries)) user32::ChooseEntry(entries, 16, 16);
  }
  user32::DibPixels dib;
  if (user32::ReadBmpFile(bytes, exact.size(), &dib)) CheckWhole(dib, false);
  if (user32::ReadPackedDib(bytes, exact.size(), &dib)) CheckWhole(dib, false);
  if (user32::ReadIconDib(bytes, exact.size(), &dib)) CheckWhole(dib, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t mode = data[0] % (Seeds().size() + 1);
  if (mode == Seeds().size()) {
    ReadAll(Bytes(data + 1, data + size));
  } else {
    ReadAll(EditedSeed(mode, data + 1, size - 1));
  }
  return 0;
}
