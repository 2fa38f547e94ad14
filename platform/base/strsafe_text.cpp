#include "strsafe_text.h"

#include "text_format.h"
#include "verifier.h"

namespace {

template <typename Ch>
bool ValidDestination(Ch* dest, size_t cchDest, const void* source, const char* function) {
  if (dest == nullptr || source == nullptr) {
    platform::VerifierFail(std::string(function) + " called with a null string pointer");
    return false;
  }
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) {
    if (cchDest != 0) dest[0] = 0;
    return false;
  }
  return true;
}

// Copies src into dest[cchDest] up to its terminator; truncates and terminates when it is longer.
template <typename Ch>
HRESULT CopyBounded(Ch* dest, size_t cchDest, const Ch* src) {
  size_t i = 0;
  for (; i + 1 < cchDest && src[i] != 0; ++i) dest[i] = src[i];
  dest[i] = 0;
  return src[i] == 0 ? S_OK : STRSAFE_E_INSUFFICIENT_BUFFER;
}

template <typename Ch>
HRESULT Copy(Ch* dest, size_t cchDest, const Ch* src, const char* function) {
  if (!ValidDestination(dest, cchDest, src, function)) {
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return CopyBounded(dest, cchDest, src);
}

template <typename Ch>
HRESULT Print(Ch* dest, size_t cchDest, const Ch* format, va_list args, const char* function) {
  if (!ValidDestination(dest, cchDest, format, function)) {
    return STRSAFE_E_INVALID_PARAMETER;
  }
  return platform::FormatV(dest, cchDest, format, args) < 0 ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

}  // namespace

HRESULT WINAPI StringCchCopyW(LPWSTR dest, size_t cchDest, LPCWSTR src) {
  return Copy(dest, cchDest, src, "StringCchCopyW");
}

HRESULT WINAPI StringCchCopyA(LPSTR dest, size_t cchDest, LPCSTR src) {
  return Copy(dest, cchDest, src, "StringCchCopyA");
}

HRESULT WINAPI StringCchCatW(LPWSTR dest, size_t cchDest, LPCWSTR src) {
  if (dest == nullptr || src == nullptr) {
    platform::VerifierFail("StringCchCatW called with a null string pointer");
    return STRSAFE_E_INVALID_PARAMETER;
  }
  size_t used = 0;
  if (FAILED(StringCchLengthW(dest, cchDest, &used))) return STRSAFE_E_INVALID_PARAMETER;
  return CopyBounded(dest + used, cchDest - used, src);
}

HRESULT WINAPI StringCchLengthW(LPCWSTR psz, size_t cchMax, size_t* pcchLength) {
  size_t length = 0;
  HRESULT result = STRSAFE_E_INVALID_PARAMETER;
  if (psz != nullptr && cchMax <= STRSAFE_MAX_CCH) {
    while (length < cchMax && psz[length] != 0) ++length;
    if (length < cchMax) result = S_OK;
  }
  if (pcchLength != nullptr) *pcchLength = SUCCEEDED(result) ? length : 0;
  return result;
}

HRESULT WINAPI StringCchVPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, va_list args) {
  return Print(dest, cchDest, format, args, "StringCchVPrintfW");
}

HRESULT WINAPI StringCchVPrintfA(LPSTR dest, size_t cchDest, LPCSTR format, va_list args) {
  return Print(dest, cchDest, format, args, "StringCchVPrintfA");
}

HRESULT StringCchPrintfW(LPWSTR dest, size_t cchDest, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT result = Print(dest, cchDest, format, args, "StringCchPrintfW");
  va_end(args);
  return result;
}

HRESULT StringCchPrintfA(LPSTR dest, size_t cchDest, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  const HRESULT result = Print(dest, cchDest, format, args, "StringCchPrintfA");
  va_end(args);
  return result;
}
