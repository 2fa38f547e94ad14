#include "image_source.h"

#include "../../base/access_mask.h"
#include "../../base/winerror.h"
#include "../kernel32/file_api.h"
#include "../kernel32/owned_handle.h"
#include "../kernel32/synchronization.h"

namespace platform::win32::gdiplus {
namespace {

using FileHandle = platform::win32::OwnedHandle;

constexpr ULONG kStreamChunk = 64 * 1024;

}  // namespace

Gdiplus::Status ReadImageFile(const WCHAR* path, std::vector<BYTE>* bytes) {
  if (path == nullptr) return Gdiplus::InvalidParameter;
  FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return Gdiplus::FileNotFound;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return Gdiplus::FileNotFound;
  if (static_cast<ULONGLONG>(size.QuadPart) > kLargestImageFile) return Gdiplus::OutOfMemory;
  bytes->resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes->size()) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(bytes->size() - done);
    if (!ReadFile(file.Get(), bytes->data() + done, want, &got, nullptr)) return Gdiplus::FileNotFound;
    if (got == 0) break;  // the file shrank while it was read
    done += got;
  }
  bytes->resize(done);
  return Gdiplus::Ok;
}

Gdiplus::Status ReadImageStream(IStream* stream, std::vector<BYTE>* bytes) {
  if (stream == nullptr) return Gdiplus::InvalidParameter;
  bytes->clear();
  for (;;) {
    size_t done = bytes->size();
    if (done + kStreamChunk > kLargestImageFile) return Gdiplus::OutOfMemory;
    bytes->resize(done + kStreamChunk);
    ULONG got = 0;
    HRESULT result = stream->Read(bytes->data() + done, kStreamChunk, &got);
    if (FAILED(result)) return Gdiplus::InvalidParameter;
    if (got > kStreamChunk) got = kStreamChunk;  // a stream that claims more than it could give
    bytes->resize(done + got);
    if (got < kStreamChunk) return Gdiplus::Ok;
  }
}

}  // namespace platform::win32::gdiplus
