// A listing answer (a TDFT_ENUM_LIST) as the peer may send it, hostile ones included: entries
// with their names as a well-behaved sender writes them, entries whose stated name length and
// bytes are anything, volume rows, and a head that may claim more entries than it carries.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tdftapix/tdft_enum_list.h"

namespace tdftui_testing {

class ListingBuilder {
 public:
  ListingBuilder& Entry(const std::u16string& name, ULONG attributes = FILE_ATTRIBUTE_NORMAL, ULONGLONG size = 0) {
    std::vector<BYTE> bytes((name.size() + 1) * sizeof(char16_t));
    std::memcpy(bytes.data(), name.c_str(), bytes.size());
    while (bytes.size() % 8 != 0) bytes.push_back(0);
    return Raw(bytes, static_cast<USHORT>(bytes.size()), attributes, size);
  }
  // An entry whose stated name length is `nameBytes`, followed by `bytes`.
  ListingBuilder& Raw(const std::vector<BYTE>& bytes, USHORT nameBytes, ULONG attributes = FILE_ATTRIBUTE_NORMAL,
                      ULONGLONG size = 0) {
    TDFT_ENUM_ENTRY_HEAD head{};
    head.Info.ValidFlags = TDFT_FI_LISTING;
    head.Info.Attributes = attributes;
    head.Info.Size = size;
    return Add(head, bytes, nameBytes);
  }
  // A volume row of drive root `root` whose label and file-system fields hold `label` and
  // `fileSystem`, cut to their 64 characters (a text of 64 has no terminator).
  ListingBuilder& Volume(const std::u16string& root, const std::u16string& label, const std::u16string& fileSystem) {
    TDFT_VOLUME_INFO volume{};
    volume.ValidFlags = TDFT_VI_VALID;
    volume.Attributes = FILE_ATTRIBUTE_DEVICE;
    volume.TotalBytes = 1ull << 30;
    volume.DriveType = DRIVE_FIXED;
    std::memcpy(volume.Label, label.data(), std::min(label.size(), std::size(volume.Label)) * sizeof(char16_t));
    std::memcpy(volume.FileSystem, fileSystem.data(),
                std::min(fileSystem.size(), std::size(volume.FileSystem)) * sizeof(char16_t));
    TDFT_ENUM_ENTRY_HEAD head{};
    std::memcpy(&head.Info, &volume, sizeof(volume));
    std::vector<BYTE> name((root.size() + 1) * sizeof(char16_t));
    std::memcpy(name.data(), root.c_str(), name.size());
    while (name.size() % 8 != 0) name.push_back(0);
    return Add(head, name, static_cast<USHORT>(name.size()));
  }
  ListingBuilder& ClaimEntries(ULONG count) {
    claimedCount_ = count;
    return *this;
  }
  std::vector<BYTE> Build() const {
    TDFT_ENUM_LIST_HEAD head{1, claimedCount_ != 0 ? claimedCount_ : count_, entries_.size()};
    std::vector<BYTE> list(sizeof(head));
    std::memcpy(list.data(), &head, sizeof(head));
    list.insert(list.end(), entries_.begin(), entries_.end());
    return list;
  }

 private:
  ListingBuilder& Add(TDFT_ENUM_ENTRY_HEAD head, const std::vector<BYTE>& bytes, USHORT nameBytes) {
    head.NameBytes = nameBytes;
    const auto* start = reinterpret_cast<const BYTE*>(&head);
    entries_.insert(entries_.end(), start, start + sizeof(head));
    entries_.insert(entries_.end(), bytes.begin(), bytes.end());
    ++count_;
    return *this;
  }

  std::vector<BYTE> entries_;
  ULONG count_ = 0;
  ULONG claimedCount_ = 0;
};

}  // namespace tdftui_testing
