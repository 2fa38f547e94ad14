#include "remote_entries.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tdft_listing.h"
#include "tdft_packet_header.h"

namespace {

constexpr size_t kMaxNameChars = kRemoteNameChars - 1;
constexpr size_t kNameFieldBytes = kRemoteNameChars * sizeof(WCHAR);
constexpr ULONG kVolumeAttribute = FILE_ATTRIBUTE_DEVICE;
constexpr size_t kInfoTextHead = 8;  // the text's byte count, then padding

bool IsForbiddenNameCharacter(WCHAR ch) {
  return ch < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(ch) != std::u16string_view::npos;
}

// The name's characters before its NUL, which must lie within its `bytes`; SIZE_MAX for none.
size_t TerminatedLength(const WCHAR* name, size_t bytes) {
  const size_t chars = bytes / sizeof(WCHAR);
  for (size_t i = 0; i < chars; ++i) {
    if (name[i] == 0) return i;
  }
  return SIZE_MAX;
}

}  // namespace

bool IsPlainRemoteName(const WCHAR* name, size_t length) {
  if (name == nullptr || length == 0 || length > kMaxNameChars) return false;
  const std::u16string_view text(name, length);
  if (text.compare(u".") == 0 || text.compare(u"..") == 0) return false;
  return std::none_of(text.begin(), text.end(), IsForbiddenNameCharacter);
}

bool IsDriveRootName(const WCHAR* name, size_t length) {
  if (name == nullptr || length != 3) return false;
  const WCHAR letter = name[0];
  const bool isLetter = (letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z');
  return isLetter && name[1] == u':' && name[2] == u'\\';
}

size_t ReadEnumList(const void* list, const EntityVisitor& take) {
  if (list == nullptr) return 0;
  TDFT_ENUM_LIST_HEAD head;
  std::memcpy(&head, list, sizeof(head));
  const BYTE* at = static_cast<const BYTE*>(list) + sizeof(head);
  ULONGLONG remaining = head.EntryBytes;
  size_t taken = 0;
  // The entity record is aligned; the wire's entries need not be.
  tVQFT_Entity2 entity;
  for (ULONG i = 0; i < head.EntryCount; ++i) {
    if (remaining < sizeof(TDFT_ENUM_ENTRY_HEAD)) break;
    TDFT_ENUM_ENTRY_HEAD entry;
    std::memcpy(&entry, at, sizeof(entry));
    const size_t nameBytes = entry.NameBytes;
    if (nameBytes == 0 || nameBytes % sizeof(WCHAR) != 0 || nameBytes > kNameFieldBytes ||
        nameBytes > remaining - sizeof(entry)) {
      break;
    }
    std::memset(&entity, 0, sizeof(entity));
    std::memcpy(&entity.info, &entry.Info, sizeof(entity.info));
    std::memcpy(entity.name, at + sizeof(entry), nameBytes);
    const size_t length = TerminatedLength(entity.name, nameBytes);
    if (length == SIZE_MAX) break;
    entity.nameBytes = static_cast<USHORT>(nameBytes);
    const bool volume = (entity.info.Attributes & kVolumeAttribute) != 0;
    if (volume ? IsDriveRootName(entity.name, length) : IsPlainRemoteName(entity.name, length)) {
      take(entity);
      ++taken;
    }
    at += sizeof(entry) + nameBytes;
    remaining -= sizeof(entry) + nameBytes;
  }
  return taken;
}

CString ReadCountedText(const void* payload) {
  if (payload == nullptr) return CString();
  TDFT_PACKET_HEADER header;
  std::memcpy(&header, static_cast<const BYTE*>(payload) - TDFT_HEADER_SIZE, sizeof(header));
  if (header.PayloadLength < kInfoTextHead) return CString();
  USHORT stated = 0;
  std::memcpy(&stated, payload, sizeof(stated));
  const size_t bytes = std::min<size_t>(stated, header.PayloadLength - kInfoTextHead);
  std::u16string text(bytes / sizeof(WCHAR), u'\0');
  std::memcpy(text.data(), static_cast<const BYTE*>(payload) + kInfoTextHead, text.size() * sizeof(WCHAR));
  return CString(text.c_str());
}

CString BoundedText(const WCHAR* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return CString(field, static_cast<int>(length));
}

double SpeedValue(const CString& text) {
  char digits[4] = {};
  for (int i = 0; i < 3 && i < text.GetLength(); ++i) {
    const WCHAR ch = text[i];
    digits[i] = ch < 0x80 ? static_cast<char>(ch) : '?';
  }
  return std::strtod(digits, nullptr);
}

bool JoinRelativePath(const CString& relative, const CString& name, bool folder, CString* joined) {
  CString path = relative + name;
  if (folder) path += u'\\';
  if (path.GetLength() > kRemotePathChars - 1) return false;
  *joined = path;
  return true;
}

bool MakeFileObject(const tVQFT_Entity2& entity, const CString& baseFolder, const CString& relativePath,
                    tVQFT_FileObject* object) {
  if (baseFolder.GetLength() > kRemotePathChars - 1 || relativePath.GetLength() > kRemotePathChars - 1) return false;
  std::memset(object, 0, sizeof(*object));
  object->size = entity.info.Size;
  object->attributes = entity.info.Attributes;
  object->topLevel = 0;
  std::memcpy(object->baseFolder, static_cast<LPCWSTR>(baseFolder), baseFolder.GetLength() * sizeof(WCHAR));
  std::memcpy(object->relativePath, static_cast<LPCWSTR>(relativePath), relativePath.GetLength() * sizeof(WCHAR));
  return true;
}
