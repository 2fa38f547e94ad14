#include "file_type_cache.h"

#include <shellapi.h>
#include <strsafe.h>

#include <string_view>

namespace {

constexpr int kBuckets = 37;

// Extensions are kept by their first character: digits, then letters of either case, then the rest.
int BucketOf(LPCWSTR extension) {
  WCHAR first = extension[0];
  if (first >= u'0' && first <= u'9') return first - u'0';
  if (first >= u'A' && first <= u'Z') return 10 + (first - u'A');
  if (first >= u'a' && first <= u'z') return 10 + (first - u'a');
  return 36;
}

struct Bucket {
  FILE_TYPE_INFO* head = nullptr;
  FILE_TYPE_INFO* tail = nullptr;
};

Bucket& BucketFor(LPCWSTR extension) {
  static Bucket buckets[kBuckets];
  return buckets[BucketOf(extension)];
}

FILE_TYPE_INFO* Find(const Bucket& bucket, LPCWSTR extension) {
  for (FILE_TYPE_INFO* node = bucket.head; node != nullptr; node = node->Next) {
    if (lstrcmpiW(node->Extension, extension) == 0) return node;
  }
  return nullptr;
}

FILE_TYPE_INFO AskShell(LPCWSTR extension, LPCWSTR path) {
  FILE_TYPE_INFO info = {};
  SHFILEINFOW shell = {};
  if (SHGetFileInfoW(path, FILE_ATTRIBUTE_NORMAL, &shell, sizeof shell,
                     SHGFI_TYPENAME | SHGFI_ICON | SHGFI_USEFILEATTRIBUTES) != 0) {
    StringCchCopyW(info.TypeName, 80, shell.szTypeName);
    info.IconIndex = shell.iIcon;
    // Only the index is kept: the list draws from the system image list.
    if (shell.hIcon != nullptr) DestroyIcon(shell.hIcon);
  }
  StringCchCopyW(info.Extension, 16, extension);
  return info;
}

}  // namespace

FILE_TYPE_INFO GetFileTypeInfo(LPCWSTR extension, LPCWSTR path) {
  if (extension == nullptr) extension = u"";
  Bucket& bucket = BucketFor(extension);
  if (FILE_TYPE_INFO* known = Find(bucket, extension)) {
    FILE_TYPE_INFO copy = *known;
    copy.Next = nullptr;
    return copy;
  }
  FILE_TYPE_INFO info = AskShell(extension, path);
  if (std::u16string_view(extension).size() >= 16) return info;
  auto* node = new FILE_TYPE_INFO(info);
  if (bucket.tail != nullptr) {
    bucket.tail->Next = node;
  } else {
    bucket.head = node;
  }
  bucket.tail = node;
  return info;
}
