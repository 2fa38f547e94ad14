// The drop-folder handshake as Explorer's drop handler and the link manager drive it: which texts
// become the drop folder, how one READY takes folder and offer once, and the reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "programs/TdftUI/drop_folder_handshake.h"
#include "testkit/temp_drives.h"

namespace {

class DropFolderHandshakeTest : public platform::win32::testing::TempDrives {
 protected:
  CDropFolderHandshake::Text Send(const std::u16string& text) {
    COPYDATASTRUCT data{0, static_cast<DWORD>(text.size() * sizeof(char16_t)), const_cast<char16_t*>(text.data())};
    return handshake_.Receive(data);
  }
  std::u16string Folder() const { return static_cast<LPCWSTR>(handshake_.Folder()); }
  bool Ready() {
    std::vector<tVQFT_FileObject> items;
    CString folder;
    return handshake_.TakeJob(&items, &folder);
  }
  static std::vector<tVQFT_FileObject> OneItem() { return std::vector<tVQFT_FileObject>(1); }

  CDropFolderHandshake handshake_;
};

TEST_F(DropFolderHandshakeTest, OnlyAnAbsoluteExistingFolderOfAtMost259CharactersIsKept) {
  using Text = CDropFolderHandshake::Text;
  std::filesystem::create_directories(C("drop"));
  WriteHost(C("file.txt"), "x");
  // C:\ and four nested folders (three of 64 characters, one of 61) make exactly 259.
  const std::string part(64, 'l');
  const std::string nested = part + "/" + part + "/" + part + "/" + std::string(61, 'm');
  std::filesystem::create_directories(C(nested));
  std::u16string longest = u"C:\\";
  for (char ch : nested) longest += ch == '/' ? u'\\' : static_cast<char16_t>(ch);
  ASSERT_EQ(longest.size(), 259u);
  struct Case {
    std::u16string text;
    Text expected;
    std::u16string folder;  // kept afterwards
  } cases[] = {
      {u"C:\\drop", Text::kFolder, u"C:\\drop"},
      {u"drop", Text::kRefused, u"C:\\drop"},
      {u"C:\\missing", Text::kRefused, u"C:\\drop"},
      {u"C:\\file.txt", Text::kRefused, u"C:\\drop"},
      {u"\\\\server\\share", Text::kRefused, u"C:\\drop"},
      {longest, Text::kFolder, longest},
      {longest + u"\\more-that-is-cut", Text::kFolder, longest},
      {u"TD_SOFTWARE_TIMEOUT_RESET", Text::kReset, longest},  // the reset leaves the folder
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.text), c.expected) << c.text.size();
    EXPECT_EQ(Folder(), c.folder) << c.text.size();
  }
}

TEST_F(DropFolderHandshakeTest, OneReadyTakesTheFolderOnceAndTheResetWithdrawsThePendingOffer) {
  std::filesystem::create_directories(C("drop"));
  EXPECT_FALSE(Ready());  // nothing offered, no folder
  handshake_.Offer(OneItem());
  EXPECT_FALSE(Ready());  // no folder named yet
  Send(u"C:\\drop");
  std::vector<tVQFT_FileObject> items;
  CString folder;
  ASSERT_TRUE(handshake_.TakeJob(&items, &folder));
  EXPECT_EQ(items.size(), 1u);
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(folder)), u"C:\\drop");
  EXPECT_FALSE(Ready());  // the folder was used up
  // An offer, then the reset, then a stale handshake: nothing is copied.
  Send(u"TD_SOFTWARE_TIMEOUT_RESET");
  EXPECT_FALSE(handshake_.IsOfferPending());
  Send(u"C:\\drop");
  EXPECT_FALSE(Ready());
  // A folder named before the offer still serves it once.
  handshake_.Offer(OneItem());
  EXPECT_TRUE(Ready());
}

}  // namespace
