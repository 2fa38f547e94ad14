// SHChangeNotify calls are recorded with their items as paths, whatever form the caller used.
#include "platform/win32/shell32/change_notify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/utf16_text.h"
#include "platform/win32/shell32/item_id_list.h"

namespace {

using platform::NarrowUtf16;
using namespace platform::win32::shell32;

TEST(SHChangeNotify, RecordsEachCallWithItsItemsAsPaths) {
  ClearChangeNotifications();
  SHChangeNotify(SHCNE_RENAMEITEM, SHCNF_PATHW | SHCNF_FLUSH, u"C:\\old.txt", u"C:\\new.txt");
  SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHA, "C:\\made", nullptr);
  // A list built by hand (the drive item only), so that no file needs to exist.
  std::vector<BYTE> list(3 + 8 + 2, 0);
  list[0] = 11;
  list[2] = kDriveItem;
  std::memcpy(&list[3], u"D:\\", 6);
  SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_IDLIST, list.data(), nullptr);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);

  std::vector<ChangeNotification> calls = ChangeNotifications();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].event, SHCNE_RENAMEITEM);
  EXPECT_EQ(calls[0].flags, SHCNF_PATHW | SHCNF_FLUSH);
  EXPECT_EQ(NarrowUtf16(calls[0].item1), "C:\\old.txt");
  EXPECT_EQ(NarrowUtf16(calls[0].item2), "C:\\new.txt");
  EXPECT_EQ(NarrowUtf16(calls[1].item1), "C:\\made");
  EXPECT_EQ(NarrowUtf16(calls[2].item1), "D:\\");
  EXPECT_EQ(calls[3].event, SHCNE_ASSOCCHANGED);
  EXPECT_TRUE(calls[3].item1.empty());
  ClearChangeNotifications();
  EXPECT_TRUE(ChangeNotifications().empty());
}

}  // namespace
