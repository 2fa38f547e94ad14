#include "channel_name.h"

namespace {

constexpr USHORT kMaxNameBytes = 64;

bool StartsWith(const WCHAR* text, const char* prefix) {
  for (size_t i = 0; prefix[i] != 0; ++i)
    if (text[i] != static_cast<WCHAR>(prefix[i])) return false;
  return true;
}

}  // namespace

ULONG ParseChannelName(PCUNICODE_STRING fileName) {
  if (fileName == nullptr || fileName->Buffer == nullptr || fileName->Length == 0 || fileName->Length > kMaxNameBytes)
    return kNoChannel;
  // Upper-cased copy with two NULs behind it, so that a short name reads NULs where digits would be.
  WCHAR name[kMaxNameBytes / sizeof(WCHAR) + 2] = {};
  USHORT count = fileName->Length / sizeof(WCHAR);
  for (USHORT i = 0; i < count; ++i) {
    WCHAR c = fileName->Buffer[i];
    name[i] = c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
  }
  if (fileName->Length >= 10 && StartsWith(name, "\\DISP"))
    return static_cast<ULONG>(static_cast<LONG>(kDisplayChannelBase) + (static_cast<LONG>(name[5]) - '0') * 10 +
                              (static_cast<LONG>(name[6]) - '0'));
  if (fileName->Length >= 14 && StartsWith(name, "\\DMASET")) {
    LONG channel = static_cast<LONG>(name[7]) - '0' + 1;
    return channel >= 0 && channel <= static_cast<LONG>(kLastDataChannel) ? static_cast<ULONG>(channel) : kNoChannel;
  }
  return kNoChannel;
}
