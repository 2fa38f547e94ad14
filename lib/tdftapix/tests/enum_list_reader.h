// Reads a TDFT_ENUM_LIST the way the peer does, checking every entry's bounds.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/tdftapix/tdft_enum_list.h"

namespace tdft_test {

struct ListedEntry {
  TDFT_ENUM_ENTRY_HEAD head;
  std::u16string name;
};

struct ReadList {
  TDFT_ENUM_LIST_HEAD head{};
  std::vector<ListedEntry> entries;
};

inline ReadList ReadEnumList(const BYTE* data, size_t size) {
  ReadList list;
  EXPECT_GE(size, sizeof(TDFT_ENUM_LIST_HEAD));
  if (size < sizeof(TDFT_ENUM_LIST_HEAD)) return list;
  std::memcpy(&list.head, data, sizeof(list.head));
  EXPECT_EQ(list.head.EntryBytes + sizeof(TDFT_ENUM_LIST_HEAD), size);
  size_t offset = sizeof(TDFT_ENUM_LIST_HEAD);
  for (ULONG i = 0; i < list.head.EntryCount; ++i) {
    ListedEntry entry{};
    EXPECT_LE(offset + sizeof(TDFT_ENUM_ENTRY_HEAD), size);
    if (offset + sizeof(TDFT_ENUM_ENTRY_HEAD) > size) break;
    std::memcpy(&entry.head, data + offset, sizeof(entry.head));
    offset += sizeof(TDFT_ENUM_ENTRY_HEAD);
    EXPECT_EQ(entry.head.NameBytes % 8, 0u);
    EXPECT_LE(offset + entry.head.NameBytes, size);
    if (offset + entry.head.NameBytes > size) break;
    std::u16string name(entry.head.NameBytes / 2, u'\0');
    std::memcpy(name.data(), data + offset, entry.head.NameBytes);
    entry.name = name.c_str();
    EXPECT_EQ(entry.head.NameBytes, TdftNameBytes(entry.name.size()));
    offset += entry.head.NameBytes;
    list.entries.push_back(entry);
  }
  EXPECT_EQ(offset, size);
  return list;
}

inline ReadList ReadEnumList(const TdftEnumList& list) { return ReadEnumList(list.data.get(), list.size); }

}  // namespace tdft_test
