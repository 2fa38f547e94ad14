#include "clipboard_payload.h"

#include <algorithm>
#include <cstring>

#include "copy_paths.h"

namespace {

template <class Value>
void Put(std::vector<BYTE>* out, size_t offset, Value value) {
  std::memcpy(out->data() + offset, &value, sizeof(value));
}

template <class Value>
Value Get(const BYTE* data, size_t offset) {
  Value value;
  std::memcpy(&value, data + offset, sizeof(value));
  return value;
}

// The text of a field of `chars` characters, which must end within it.
bool TerminatedField(const WCHAR* field, size_t chars, CString* text) {
  for (size_t i = 0; i < chars; ++i) {
    if (field[i] == 0) {
      *text = CString(field, static_cast<int>(i));
      return true;
    }
  }
  return false;
}

// `path` lies below `base` by plain names.
bool IsBelow(const CString& path, const CString& base) {
  if (base.IsEmpty() || path.GetLength() <= base.GetLength() + 1) return false;
  if (path.Left(base.GetLength()) != base || path[base.GetLength()] != u'\\') return false;
  return IsPlainRelativePath(path.Mid(base.GetLength() + 1));
}

ReceivedClipboard ReadBitmap(const BYTE* data, ULONG size) {
  ReceivedClipboard bitmap;
  if (size < 12) return bitmap;
  const ULONG width = Get<ULONG>(data, 4), height = Get<ULONG>(data, 8);
  if (width < 1 || width > kMaxBitmapSide || height < 1 || height > kMaxBitmapSide) return bitmap;
  bitmap.kind = ReceivedClipboard::kBitmap;
  bitmap.width = static_cast<LONG>(width);
  bitmap.height = static_cast<LONG>(height);
  bitmap.bits.assign(data + 12, data + size);
  return bitmap;
}

ReceivedClipboard ReadFileList(const BYTE* data, ULONG size) {
  ReceivedClipboard list;
  if (size < kFileListHeadBytes + sizeof(FILEDESCRIPTORW)) return list;
  const ULONGLONG count = Get<ULONG>(data, 4);
  if (ULONGLONG{kFileListHeadBytes} + sizeof(FILEDESCRIPTORW) * (count + 1) != size) return list;
  WCHAR base[kFileListBaseChars];
  std::memcpy(base, data + 8, sizeof(base));
  CString baseFolder;
  if (!TerminatedField(base, kFileListBaseChars, &baseFolder) || !IsAbsoluteFolderText(baseFolder)) return list;
  std::vector<FILEDESCRIPTORW> descriptors(static_cast<size_t>(count));
  for (size_t i = 0; i < descriptors.size(); ++i) {
    std::memcpy(&descriptors[i], data + kFileListHeadBytes + i * sizeof(FILEDESCRIPTORW), sizeof(FILEDESCRIPTORW));
    CString path;
    if (!TerminatedField(descriptors[i].cFileName, MAX_PATH, &path) || !IsBelow(path, baseFolder)) return list;
  }
  list.kind = ReceivedClipboard::kFileList;
  list.baseFolder = baseFolder;
  list.descriptors = std::move(descriptors);
  return list;
}

ReceivedClipboard ReadText(const BYTE* data, ULONG size) {
  ReceivedClipboard text;
  std::vector<WCHAR> chars(size / sizeof(WCHAR) + 1, 0);
  std::memcpy(chars.data(), data, size / sizeof(WCHAR) * sizeof(WCHAR));
  text.kind = ReceivedClipboard::kText;
  text.text = chars.data();  // up to the first terminator, which is always there
  return text;
}

}  // namespace

std::vector<BYTE> MakeTextPayload(const CString& text) {
  std::vector<BYTE> payload((text.GetLength() + 1) * sizeof(WCHAR), 0);
  std::memcpy(payload.data(), static_cast<LPCWSTR>(text), text.GetLength() * sizeof(WCHAR));
  return payload;
}

std::vector<BYTE> MakeBitmapPayload(ULONG width, ULONG height, const std::vector<BYTE>& bits) {
  std::vector<BYTE> payload(12 + bits.size(), 0);
  Put<ULONG>(&payload, 0, kClipboardKindBitmap);
  Put<ULONG>(&payload, 4, width);
  Put<ULONG>(&payload, 8, height);
  if (!bits.empty()) std::memcpy(payload.data() + 12, bits.data(), bits.size());
  return payload;
}

std::vector<BYTE> MakeFileListPayload(const CString& baseFolder, ULONG topLevelCount,
                                      const std::vector<FILEDESCRIPTORW>& descriptors) {
  std::vector<BYTE> payload(kFileListHeadBytes + sizeof(FILEDESCRIPTORW) * (descriptors.size() + 1), 0);
  Put<ULONG>(&payload, 0, kClipboardKindFileList);
  Put<ULONG>(&payload, 4, static_cast<ULONG>(descriptors.size()));
  const int chars = std::min(baseFolder.GetLength(), static_cast<int>(kFileListBaseChars) - 1);
  std::memcpy(payload.data() + 8, static_cast<LPCWSTR>(baseFolder), chars * sizeof(WCHAR));
  Put<ULONG>(&payload, 528, topLevelCount);
  for (size_t i = 0; i < descriptors.size(); ++i) {
    std::memcpy(payload.data() + kFileListHeadBytes + i * sizeof(FILEDESCRIPTORW), &descriptors[i],
                sizeof(FILEDESCRIPTORW));
  }
  return payload;
}

ReceivedClipboard ReadClipboardPayload(const BYTE* data, ULONG size) {
  if (data == nullptr || size == 0) return ReceivedClipboard{};
  const USHORT kind = size >= 2 ? Get<USHORT>(data, 0) : 0;
  if (kind == kClipboardKindBitmap) return ReadBitmap(data, size);
  if (kind == kClipboardKindFileList) return ReadFileList(data, size);
  return ReadText(data, size);
}
