// The image decoders on hostile bytes: the input is either a file as it is, or edits (byte
// changes and a cut) to a valid PNG, JPEG or BMP made here, so that the fuzzer reaches deep into
// each decoder quickly; an edited PNG has its chunk checksums made right again, so that libpng
// reads on into the compressed rows. Whatever decodes must be a whole, readable image.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "gdiplus_test_images.h"
#include "platform/win32/gdiplus/image_decoder.h"

namespace {

namespace gp = platform::win32::gdiplus;

const std::vector<std::vector<BYTE>>& Seeds() {
  static const auto* seeds = [] {
    auto* made = new std::vector<std::vector<BYTE>>;
    made->push_back(gdiplus_test::EncodePng(gdiplus_test::TestPattern(5, 4, true), 5, 4, true));
    made->push_back(gdiplus_test::EncodeJpeg(gdiplus_test::TestPattern(17, 9, false), 17, 9, 75));
    made->push_back(gdiplus_test::EncodeBmp(gdiplus_test::TestPattern(5, 3, false), 5, 3, 24, false));
    return made;
  }();
  return *seeds;
}

UINT ReadBigEndian(const BYTE* p) {
  return static_cast<UINT>(p[0]) << 24 | static_cast<UINT>(p[1]) << 16 | static_cast<UINT>(p[2]) << 8 | p[3];
}

// Rewrites the checksum of every whole chunk after the signature.
void FixPngChecksums(std::vector<BYTE>* file) {
  size_t at = 8;
  while (at + 12 <= file->size()) {
    size_t length = ReadBigEndian(file->data() + at);
    if (length > file->size() - at - 12) return;
    uLong crc = crc32(0, file->data() + at + 4, static_cast<uInt>(length + 4));
    BYTE* out = file->data() + at + 8 + length;
    for (int k = 0; k < 4; ++k) out[k] = static_cast<BYTE>(crc >> (24 - 8 * k));
    at += length + 12;
  }
}

// Input after the mode byte: two bytes of how much to cut from the end, then three-byte edits
// (a two-byte offset, a value to xor in).
std::vector<BYTE> EditedSeed(size_t which, const uint8_t* data, size_t size) {
  std::vector<BYTE> file = Seeds()[which];
  size_t cut = size >= 2 ? (static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) : 0;
  for (size_t at = 2; at + 3 <= size; at += 3) {
    size_t offset = (static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8) % file.size();
    file[offset] ^= data[at + 2];
  }
  if (which == 0) FixPngChecksums(&file);
  // Most inputs keep the whole file; a cut takes up to all of it.
  if (cut % 4 == 0) file.resize(file.size() - (cut / 4) % file.size());
  return file;
}

void CheckDecoded(const gp::OwnedPixels& pixels) {
  const gp::PixelBuffer& view = pixels.view;
  if (view.width <= 0 || view.height <= 0 || !gp::IsSupportedFormat(view.format)) std::abort();
  Gdiplus::ARGB sum = 0;
  for (INT y = 0; y < view.height; ++y) {
    for (INT x = 0; x < view.width; ++x) sum += view.Read(x, y);
  }
  if (sum == 0x12345678u) std::abort();  // keeps the reads from being optimised away
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t mode = data[0] % 4;
  std::vector<BYTE> file =
      mode == 0 ? std::vector<BYTE>(data + 1, data + size) : EditedSeed(mode - 1, data + 1, size - 1);
  gp::OwnedPixels pixels;
  Gdiplus::Status status = gp::DecodeImage(file.data(), file.size(), &pixels);
  if (status == Gdiplus::Ok) CheckDecoded(pixels);
  else if (status != Gdiplus::OutOfMemory && status != Gdiplus::UnknownImageFormat) std::abort();
  return 0;
}
