#include "tdft_request_payload.h"

#include <cstring>
#include <new>

#include "tdft_string.h"

namespace {

constexpr ULONG kMaxStringLength = 0xFFFF;

size_t CharactersOf(const WCHAR* text) {
  size_t count = 0;
  if (text != nullptr) {
    while (text[count] != 0) ++count;
  }
  return count;
}

bool IsEmpty(const WCHAR* text) { return text == nullptr || text[0] == 0; }

}  // namespace

HRESULT TdftStringLength(const WCHAR* text, USHORT* length) {
  const size_t characters = CharactersOf(text);
  if (characters > kMaxStringLength) return E_INVALIDARG;  // keeps the byte count from wrapping
  size_t bytes = 0;
  if (characters != 0) bytes = TdftNameBytes(characters);
  if (bytes > kMaxStringLength) return E_INVALIDARG;
  *length = static_cast<USHORT>(bytes);
  return S_OK;
}

TdftRequestPayload::~TdftRequestPayload() { delete[] m_data; }

HRESULT TdftRequestPayload::Allocate(ULONG size) {
  delete[] m_data;
  m_data = new (std::nothrow) BYTE[size]();
  m_size = m_data != nullptr ? size : 0;
  return m_data != nullptr ? S_OK : E_OUTOFMEMORY;
}

void TdftRequestPayload::PutText(ULONG offset, const WCHAR* text, USHORT length) {
  if (length != 0) std::memcpy(m_data + offset, text, (CharactersOf(text) + 1) * sizeof(WCHAR));
}

void TdftRequestPayload::PutU16(ULONG offset, USHORT value) { std::memcpy(m_data + offset, &value, sizeof(value)); }

void TdftRequestPayload::PutU32(ULONG offset, ULONG value) { std::memcpy(m_data + offset, &value, sizeof(value)); }

void TdftRequestPayload::PutU64(ULONG offset, ULONGLONG value) { std::memcpy(m_data + offset, &value, sizeof(value)); }

HRESULT TdftRequestPayload::BuildValue(ULONGLONG value) {
  HRESULT hr = Allocate(8);
  if (SUCCEEDED(hr)) PutU64(0, value);
  return hr;
}

HRESULT TdftRequestPayload::BuildFolder(const WCHAR* folder) {
  USHORT n = 0;
  HRESULT hr = TdftStringLength(folder, &n);
  if (SUCCEEDED(hr)) hr = Allocate(8 + n);
  if (FAILED(hr)) return hr;
  PutU16(0, n);
  PutText(8, folder, n);
  return S_OK;
}

HRESULT TdftRequestPayload::BuildMakeFolder(const WCHAR* path, const TDFT_FILE_INFO* info) {
  if (IsEmpty(path) || info == nullptr) return E_INVALIDARG;
  USHORT n = 0;
  HRESULT hr = TdftStringLength(path, &n);
  if (SUCCEEDED(hr)) hr = Allocate(TDFT_FILE_INFO_SIZE + 8 + n);
  if (FAILED(hr)) return hr;
  std::memcpy(m_data, info, TDFT_FILE_INFO_SIZE);
  PutU16(TDFT_FILE_INFO_SIZE, n);
  PutText(TDFT_FILE_INFO_SIZE + 8, path, n);
  return S_OK;
}

HRESULT TdftRequestPayload::BuildDelete(const WCHAR* path, ULONG flags) {
  if (IsEmpty(path)) return E_INVALIDARG;
  USHORT n = 0;
  HRESULT hr = TdftStringLength(path, &n);
  if (SUCCEEDED(hr)) hr = Allocate(8 + n);
  if (FAILED(hr)) return hr;
  PutU16(0, n);
  PutU32(4, flags);
  PutText(8, path, n);
  return S_OK;
}

HRESULT TdftRequestPayload::BuildMove(const WCHAR* source, const WCHAR* target) {
  return BuildPathPair(16, source, target);
}

HRESULT TdftRequestPayload::BuildCopy(const WCHAR* source, const WCHAR* target, ULONG option) {
  const HRESULT hr = BuildPathPair(24, source, target);
  if (SUCCEEDED(hr)) PutU32(0, option);
  return hr;
}

HRESULT TdftRequestPayload::BuildPathPair(ULONG head, const WCHAR* source, const WCHAR* target) {
  if (IsEmpty(source) || IsEmpty(target)) return E_INVALIDARG;
  USHORT n = 0;
  USHORT m = 0;
  HRESULT hr = TdftStringLength(source, &n);
  if (SUCCEEDED(hr)) hr = TdftStringLength(target, &m);
  if (SUCCEEDED(hr)) hr = Allocate(head + n + m);
  if (FAILED(hr)) return hr;
  PutU16(head - 16, n);
  PutU16(head - 8, m);
  PutText(head, source, n);
  PutText(head + n, target, m);
  return S_OK;
}
