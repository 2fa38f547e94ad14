// The US layout's tables as MapVirtualKeyW, VkKeyScanW and the keypad's Num Lock answer them:
// letters, punctuation, shifted and control characters, and the E0 keys (arrows, Insert, Delete,
// Home, End, right Ctrl and Alt, the keypad's divide) beside the keypad keys that share their codes.
#include <gtest/gtest.h>

#include "platform/win32/user32/keyboard_layout.h"

namespace {

using platform::win32::user32::KeypadKey;

constexpr BYTE kNumpad7 = VK_NUMPAD0 + 7;

struct Mapping {
  UINT code;
  UINT mapType;
  UINT expected;
};

TEST(KeyboardLayoutTest, MapVirtualKeyTranslatesBothWaysWithThePrefixWhereAsked) {
  const Mapping cases[] = {
      {'A', MAPVK_VK_TO_VSC, 0x1E},           {VK_OEM_1, MAPVK_VK_TO_VSC, 0x27},
      {VK_OEM_2, MAPVK_VK_TO_VSC, 0x35},      {VK_OEM_7, MAPVK_VK_TO_VSC, 0x28},
      {VK_UP, MAPVK_VK_TO_VSC, 0x48},         {VK_INSERT, MAPVK_VK_TO_VSC, 0x52},
      {VK_RCONTROL, MAPVK_VK_TO_VSC, 0x1D},   {kNumpad7, MAPVK_VK_TO_VSC, 0x47},
      {0x07, MAPVK_VK_TO_VSC, 0},             {0x1FF, MAPVK_VK_TO_VSC, 0},
      {VK_UP, MAPVK_VK_TO_VSC_EX, 0xE048},    {VK_INSERT, MAPVK_VK_TO_VSC_EX, 0xE052},
      {VK_DELETE, MAPVK_VK_TO_VSC_EX, 0xE053}, {VK_HOME, MAPVK_VK_TO_VSC_EX, 0xE047},
      {VK_END, MAPVK_VK_TO_VSC_EX, 0xE04F},   {VK_RCONTROL, MAPVK_VK_TO_VSC_EX, 0xE01D},
      {VK_RMENU, MAPVK_VK_TO_VSC_EX, 0xE038}, {VK_DIVIDE, MAPVK_VK_TO_VSC_EX, 0xE035},
      {VK_LCONTROL, MAPVK_VK_TO_VSC_EX, 0x1D}, {kNumpad7, MAPVK_VK_TO_VSC_EX, 0x47},
      {'Z', MAPVK_VK_TO_VSC_EX, 0x2C},
      {0x1E, MAPVK_VSC_TO_VK, 'A'},           {0x27, MAPVK_VSC_TO_VK, VK_OEM_1},
      {0x0D, MAPVK_VSC_TO_VK, VK_OEM_PLUS},   {0x1D, MAPVK_VSC_TO_VK, VK_CONTROL},
      {0x36, MAPVK_VSC_TO_VK, VK_SHIFT},      {0xE01D, MAPVK_VSC_TO_VK, VK_CONTROL},
      {0xE038, MAPVK_VSC_TO_VK, VK_MENU},     {0xE048, MAPVK_VSC_TO_VK, VK_UP},
      {0xE053, MAPVK_VSC_TO_VK, VK_DELETE},   {0xE035, MAPVK_VSC_TO_VK, VK_DIVIDE},
      {0xE01C, MAPVK_VSC_TO_VK, VK_RETURN},   {VK_RETURN, MAPVK_VK_TO_VSC_EX, 0x1C},
      // The keypad's codes carry the navigation keys.
      {0x48, MAPVK_VSC_TO_VK, VK_UP},         {0x47, MAPVK_VSC_TO_VK, VK_HOME},
      {0x53, MAPVK_VSC_TO_VK, VK_DELETE},     {0x35, MAPVK_VSC_TO_VK, VK_OEM_2},
      {0xE01D, MAPVK_VSC_TO_VK_EX, VK_RCONTROL}, {0x1D, MAPVK_VSC_TO_VK_EX, VK_LCONTROL},
      {0x36, MAPVK_VSC_TO_VK_EX, VK_RSHIFT},  {0xE038, MAPVK_VSC_TO_VK_EX, VK_RMENU},
      {0x7F, MAPVK_VSC_TO_VK, 0},             {0xE01E, MAPVK_VSC_TO_VK, 0},
      {VK_OEM_MINUS, MAPVK_VK_TO_CHAR, '-'},  {'Q', MAPVK_VK_TO_CHAR, 'Q'},
  };
  for (const Mapping& m : cases) {
    EXPECT_EQ(MapVirtualKeyW(m.code, m.mapType), m.expected) << std::hex << m.code << " type " << m.mapType;
  }
}

TEST(KeyboardLayoutTest, VkKeyScanNamesTheKeyAndTheShiftStateOfACharacter) {
  const std::pair<WCHAR, SHORT> cases[] = {
      {u'a', 0x041},  {u'A', 0x141},  {u'1', 0x031},  {u'!', 0x131},  {u';', 0x0BA},  {u':', 0x1BA},
      {u'\'', 0x0DE}, {u'"', 0x1DE},  {u'/', 0x0BF},  {u'?', 0x1BF},  {u'`', 0x0C0},  {u'~', 0x1C0},
      {u'[', 0x0DB},  {u'{', 0x1DB},  {u'\\', 0x0DC}, {u'|', 0x1DC},  {u'=', 0x0BB},  {u'+', 0x1BB},
      {u'-', 0x0BD},  {u'_', 0x1BD},  {u'<', 0x1BC},  {u'>', 0x1BE},  {u' ', 0x020},  {u'\r', 0x00D},
      {u'*', 0x138},  {0x01, 0x241},  {u'\n', 0x20D}, {u'\u00e9', -1},
  };
  for (auto [ch, expected] : cases) {
    EXPECT_EQ(VkKeyScanW(ch), expected) << "character " << static_cast<int>(ch);
  }
}

TEST(KeyboardLayoutTest, TheKeypadsKeysAreDigitsOnlyWithNumLockAndWithoutThePrefix) {
  EXPECT_EQ(KeypadKey(VK_HOME, 0x47, false, true), kNumpad7);
  EXPECT_EQ(KeypadKey(VK_DELETE, 0x53, false, true), VK_DECIMAL);
  EXPECT_EQ(KeypadKey(VK_HOME, 0x47, false, false), VK_HOME);
  EXPECT_EQ(KeypadKey(VK_HOME, 0x47, true, true), VK_HOME) << "the E0 Home is no keypad key";
  EXPECT_EQ(KeypadKey('A', 0x1E, false, true), 'A');
  EXPECT_EQ(KeypadKey(VK_SUBTRACT, 0x4A, false, false), VK_SUBTRACT);
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(GetKeyboardLayout(0)), 0x04090409u);
}

}  // namespace
