// A picture of a computer's screen or of one window: pixels 0x00RRGGBB, rows top to bottom, and
// its PNG file (8-bit RGB, through libpng).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::machine {

struct ScreenImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height

  ScreenImage() = default;
  ScreenImage(int32_t w, int32_t h, uint32_t fill = 0)
      : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  uint32_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// False with `error` set when the file cannot be written.
bool WritePng(const ScreenImage& image, const std::filesystem::path& file, std::string* error);
// Reads an 8-bit RGB or RGBA PNG (alpha dropped); false with `error` set when the file is no
// such PNG.
bool ReadPng(const std::filesystem::path& file, ScreenImage* image, std::string* error);

}  // namespace platform::machine
