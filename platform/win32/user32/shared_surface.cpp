#include "shared_surface.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::win32::user32 {

size_t SharedSurface::BytesOf(LONG width, LONG height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

std::unique_ptr<SharedSurface> SharedSurface::Create(LONG width, LONG height) {
  if (width > kMaxSide || height > kMaxSide) return nullptr;
  int descriptor = memfd_create("window-surface", MFD_CLOEXEC);
  if (descriptor < 0) return nullptr;
  if (ftruncate(descriptor, static_cast<off_t>(BytesOf(width, height))) != 0) {
    close(descriptor);
    return nullptr;
  }
  return Map(descriptor, width, height);
}

std::unique_ptr<SharedSurface> SharedSurface::Map(int descriptor, LONG width, LONG height) {
  std::unique_ptr<SharedSurface> surface(new SharedSurface());
  surface->descriptor_ = descriptor;
  if (descriptor < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
  const size_t bytes = BytesOf(width, height);
  if (bytes == 0) return surface;
  // A file shorter than the surface would fault on the first touch of its missing pages.
  struct stat file {};
  if (fstat(descriptor, &file) != 0 || static_cast<size_t>(file.st_size) < bytes) return nullptr;
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  if (mapping == MAP_FAILED) return nullptr;
  surface->mapping_ = mapping;
  surface->bytes_ = bytes;
  surface->pixels_ = gdi32::PixelSurface{static_cast<BYTE*>(mapping), width, height, width * 4, 32};
  return surface;
}

SharedSurface::~SharedSurface() {
  if (mapping_ != nullptr) munmap(mapping_, bytes_);
  if (descriptor_ >= 0) close(descriptor_);
}

}  // namespace platform::win32::user32
