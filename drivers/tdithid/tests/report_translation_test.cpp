// The virtual device's report descriptor read back by the HID parser, and input entries turned
// into its reports: the keyboard table, mouse motion split over reports, touch frames and the
// release rounds.
#include <gtest/gtest.h>

#include <ntddkbd.h>
#include <ntddmou.h>

#include <cstring>
#include <vector>

#include "drivers/tdithid/report_translation.h"
#include "drivers/tdithid/tests/test_entries.h"
#include "platform/classdrv/hidparse/hid_report_descriptor.h"

namespace {

using namespace tdithid_test;

platform::hid::DeviceDescription Parse(ULONG functions, ULONG maxTouch, ULONG* largest) {
  UCHAR buffer[TDIT_REPORT_DESCRIPTOR_MAX];
  ULONG length = TditBuildReportDescriptor(functions, maxTouch, buffer, largest);
  platform::hid::DeviceDescription description;
  EXPECT_EQ(platform::hid::ParseReportDescriptor(buffer, length, &description), STATUS_SUCCESS);
  return description;
}

USHORT Length(const platform::hid::DeviceDescription& d, UCHAR id, int type) {
  for (const auto& info : d.reportIds) {
    if (info.reportId == id) return info.reportLength[type];
  }
  return 0;
}

TEST(TditHidDescriptor, PiecesFollowTheSettings) {
  struct Case {
    ULONG functions, maxTouch;
    std::vector<std::pair<USAGE, USAGE>> collections;  // page, usage
    ULONG largest;
  };
  const std::pair<USAGE, USAGE> kbd{1, 6}, mouse{1, 2}, sys{1, 0x80}, cons{0x0C, 1}, vendor{0xFF20, 1}, touch{0x0D, 4};
  const Case cases[] = {
      {TDIT_HID_DEFAULT_FUNCTIONS, 1, {kbd, mouse, sys, cons, vendor}, 9},
      {0xFFFFFFFF, 0, {kbd, mouse, sys, cons, vendor, touch}, 52},
      {0xFFFFFFFF, 1, {kbd, mouse, sys, cons, vendor, touch}, 52},
      {0xFFFFFFFF, 4, {kbd, mouse, sys, cons, vendor, touch, touch, touch, touch}, 52},
      {0xFFFFFFFF, 5, {kbd, mouse, sys, cons, vendor, touch, touch, touch, touch}, 52},
      {0xFFFFFFFF, 32, {kbd, mouse, sys, cons, vendor, touch, touch, touch, touch}, 52},
      {TDIT_HID_MOUSE | TDIT_HID_SYSTEM, 1, {mouse, sys}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.functions << " max " << std::dec << c.maxTouch);
    ULONG largest = 0;
    auto d = Parse(c.functions, c.maxTouch, &largest);
    ASSERT_EQ(d.collections.size(), c.collections.size());
    for (size_t i = 0; i < c.collections.size(); ++i) {
      EXPECT_EQ(d.collections[i].usagePage, c.collections[i].first);
      EXPECT_EQ(d.collections[i].usage, c.collections[i].second);
    }
    EXPECT_EQ(largest, c.largest);
  }
  ULONG largest = 0;
  UCHAR buffer[TDIT_REPORT_DESCRIPTOR_MAX];
  EXPECT_EQ(TditBuildReportDescriptor(0, 1, buffer, &largest), 0u);
}

TEST(TditHidDescriptor, ReportLengths) {
  ULONG largest = 0;
  auto d = Parse(0xFFFFFFFF, 4, &largest);
  struct Row {
    UCHAR id;
    int type;  // 0 input, 1 output, 2 feature
    USHORT length;
  };
  const Row rows[] = {{1, 0, 9}, {1, 1, 2},    {2, 0, 5},    {3, 0, 2},    {4, 0, 5},   {0x30, 2, 261},
                      {0x31, 2, 13}, {0x32, 2, 5}, {0x33, 2, 3}, {0x34, 2, 4}, {5, 0, 52}, {6, 2, 2},
                      {11, 0, 52}, {12, 2, 2}};
  for (const Row& r : rows) EXPECT_EQ(Length(d, r.id, r.type), r.length) << int(r.id) << " type " << r.type;
  EXPECT_EQ(TditTouchCollections(TDIT_HID_DEFAULT_FUNCTIONS, 4), 0u);
}

// ---- Translation ----

class Translation : public testing::Test {
 protected:
  TDIT_HID_INPUT_STATE state{};
  LONG release = 0;
  ULONG functions = 0xFFFFFFFF;

  TDIT_DELIVERY_RESULT Deliver(const Bytes& entryBytes, Bytes* report) {
    UCHAR buffer[TDIT_TOUCH_REPORT] = {};
    const TDIT_ENTRY* entry = entryBytes.empty() ? nullptr : reinterpret_cast<const TDIT_ENTRY*>(entryBytes.data());
    TDIT_DELIVERY_RESULT result = TditComposeDelivery(&state, &release, functions, entry, buffer);
    report->assign(buffer, buffer + result.Length);
    return result;
  }
  // The report of one entry that must be taken at once.
  Bytes One(const Bytes& entry) {
    Bytes report;
    EXPECT_TRUE(Deliver(entry, &report).EntryTaken);
    return report;
  }
};

Bytes Mouse(LONG x, LONG y, USHORT buttonFlags = 0, SHORT wheel = 0) {
  MOUSE_INPUT_DATA m{};
  m.LastX = x;
  m.LastY = y;
  m.ButtonFlags = buttonFlags;
  m.ButtonData = static_cast<USHORT>(wheel);
  return Entry(TDIT_MSG_MOUSE, &m, sizeof m);
}

Bytes KeyReport(UCHAR modifiers, UCHAR key) { return {1, modifiers, 0, key, 0, 0, 0, 0, 0}; }
Bytes ConsumerReport(ULONG bits) {
  return {4, UCHAR(bits), UCHAR(bits >> 8), UCHAR(bits >> 16), UCHAR(bits >> 24)};
}

TEST_F(Translation, KeyboardTable) {
  struct Case {
    const char* name;
    std::vector<std::pair<USHORT, USHORT>> records;  // make code, flags
    std::vector<Bytes> reports;                      // one per record; empty: no report
  };
  const Case cases[] = {
      {"letter A", {{0x1E, 0}, {0x1E, KEY_BREAK}}, {KeyReport(0, 0x04), KeyReport(0, 0)}},
      {"Shift+H", {{0x2A, 0}, {0x23, 0}, {0x23, 1}, {0x2A, 1}},
       {KeyReport(2, 0), KeyReport(2, 0x0B), KeyReport(2, 0), KeyReport(0, 0)}},
      {"digits 1 0", {{0x02, 0}, {0x0B, 0}}, {KeyReport(0, 0x1E), KeyReport(0, 0x27)}},
      {"comma, slash, space", {{0x33, 0}, {0x35, 0}, {0x39, 0}},
       {KeyReport(0, 0x36), KeyReport(0, 0x38), KeyReport(0, 0x2C)}},
      {"E0 arrows", {{0x4B, KEY_E0}, {0x4D, KEY_E0}, {0x48, KEY_E0}, {0x50, KEY_E0}},
       {KeyReport(0, 0x50), KeyReport(0, 0x4F), KeyReport(0, 0x52), KeyReport(0, 0x51)}},
      {"Home Insert Delete", {{0x47, KEY_E0}, {0x52, KEY_E0}, {0x53, KEY_E0}},
       {KeyReport(0, 0x4A), KeyReport(0, 0x49), KeyReport(0, 0x4C)}},
      {"keypad 7 without E0", {{0x47, 0}}, {KeyReport(0, 0x5F)}},
      {"right Ctrl and Alt", {{0x1D, KEY_E0}, {0x38, KEY_E0}, {0x1D, KEY_E0 | KEY_BREAK}},
       {KeyReport(0x10, 0), KeyReport(0x50, 0), KeyReport(0x40, 0)}},
      {"Windows keys", {{0x5B, KEY_E0}, {0x5C, KEY_E0}}, {KeyReport(0x08, 0), KeyReport(0x88, 0)}},
      {"Print Screen", {{0x2A, KEY_E0}, {0x37, KEY_E0}, {0x37, KEY_E0 | KEY_BREAK}, {0x2A, KEY_E0 | KEY_BREAK}},
       {{}, KeyReport(0, 0x46), KeyReport(0, 0), {}}},
      {"E0 2A alone", {{0x2A, KEY_E0}}, {{}}},
      {"Pause", {{0x1D, KEY_E1}, {0x45, 0}, {0x9D, KEY_E1}, {0xC5, 0}}, {{}, KeyReport(0, 0x48), {}, KeyReport(0, 0)}},
      {"Num Lock without E1", {{0x45, 0}}, {KeyReport(0, 0x53)}},
      {"Sleep", {{0x5F, KEY_E0}, {0x5F, KEY_E0 | KEY_BREAK}}, {{3, 1}, {3, 0}}},
      {"Wake", {{0x63, KEY_E0}}, {{3, 2}}},
      {"volume up, down, mute", {{0x30, KEY_E0}, {0x2E, KEY_E0}, {0x20, KEY_E0}, {0x30, KEY_E0 | KEY_BREAK}},
       {ConsumerReport(1u << 7), ConsumerReport(3u << 7), ConsumerReport(3u << 7 | 1u << 4),
        ConsumerReport(1u << 8 | 1u << 4)}},
      {"unmapped codes", {{0x55, 0}, {0x7F, KEY_E0}}, {{}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = {};
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(One(Key(c.records[i].first, c.records[i].second)), c.reports[i]) << "record " << i;
    }
  }
}

TEST_F(Translation, DisabledClassesAndWrongEntriesGiveNoReport) {
  functions = TDIT_HID_MOUSE;
  EXPECT_EQ(One(Key(0x1E, 0)), Bytes{});
  functions = TDIT_HID_KEYBOARD;
  EXPECT_EQ(One(Key(0x30, KEY_E0)), Bytes{});  // consumer key without its collection
  EXPECT_EQ(One(Mouse(5, 5)), Bytes{});
  Bytes shortKey = Key(0x1E, 0);
  shortKey[1] = 11;
  EXPECT_EQ(One(shortKey), Bytes{});
  EXPECT_EQ(One({}), Bytes{});
}

TEST_F(Translation, MotionBeyondTheRangeIsSplitOverReports) {
  struct Case {
    LONG x, y;
    USHORT buttons;
    std::vector<Bytes> reports;
  };
  const Case cases[] = {
      {300, 0, MOUSE_LEFT_BUTTON_DOWN, {{2, 1, 127, 0, 0}, {2, 1, 127, 0, 0}, {2, 1, 46, 0, 0}}},
      {-300, 20, 0, {{2, 0, 0x81, 20, 0}, {2, 0, 0x81, 0, 0}, {2, 0, UCHAR(-46), 0, 0}}},
      {5, -7, MOUSE_RIGHT_BUTTON_DOWN, {{2, 2, 5, UCHAR(-7), 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    state = {};
    Bytes entry = Mouse(c.x, c.y, c.buttons);
    for (size_t i = 0; i < c.reports.size(); ++i) {
      Bytes report;
      EXPECT_EQ(Deliver(entry, &report).EntryTaken, i + 1 == c.reports.size());
      EXPECT_EQ(report, c.reports[i]) << "report " << i;
    }
  }
  // 1000 with a button: the sum of the reports is the whole motion, the button in the first.
  state = {};
  Bytes entry = Mouse(1000, -1000, MOUSE_MIDDLE_BUTTON_DOWN | MOUSE_WHEEL, 240);
  LONG sumX = 0, sumY = 0;
  int reports = 0;
  for (bool taken = false; !taken && reports < 20; ++reports) {
    Bytes report;
    taken = Deliver(entry, &report).EntryTaken;
    ASSERT_EQ(report.size(), 5u);
    EXPECT_EQ(report[1], 4);
    EXPECT_EQ(static_cast<signed char>(report[4]), reports == 0 ? 2 : 0);
    sumX += static_cast<signed char>(report[2]);
    sumY += static_cast<signed char>(report[3]);
  }
  EXPECT_EQ(sumX, 1000);
  EXPECT_EQ(sumY, -1000);
  EXPECT_EQ(reports, 8);
  // A different record after a split starts afresh.
  Bytes report;
  EXPECT_FALSE(Deliver(Mouse(200, 0), &report).EntryTaken);
  EXPECT_EQ(One(Mouse(0, 0, MOUSE_MIDDLE_BUTTON_UP)), (Bytes{2, 0, 0, 0, 0}));
}

TEST_F(Translation, WheelIsDividedBy120) {
  EXPECT_EQ(One(Mouse(0, 0, MOUSE_WHEEL, 240)), (Bytes{2, 0, 0, 0, 2}));
  EXPECT_EQ(One(Mouse(0, 0, MOUSE_WHEEL, -240)), (Bytes{2, 0, 0, 0, UCHAR(-2)}));
}

Bytes TouchFrame(UCHAR device, const std::vector<Bytes>& contacts) {
  Bytes payload = {device, static_cast<UCHAR>(contacts.size()), 0, 0};
  for (const Bytes& c : contacts) payload.insert(payload.end(), c.begin(), c.end());
  return Entry(TDIT_MSG_TOUCH, payload.data(), payload.size());
}

TEST_F(Translation, TouchFramesNeedABinding) {
  Bytes contact = {UCHAR(3 << 4 | 7), 0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(One(TouchFrame(2, {contact})), Bytes{});
  state.TouchTable[1] = {7, 2};
  Bytes report = One(TouchFrame(2, {contact}));
  ASSERT_EQ(report.size(), TDIT_TOUCH_REPORT);
  EXPECT_EQ(report[0], 7);
  EXPECT_EQ(Bytes(report.begin() + 1, report.begin() + 6), contact);
  EXPECT_EQ(report[51], 1);
  // Contact id 11 has no slot; of 12 contacts 10 are read.
  std::vector<Bytes> twelve;
  for (UCHAR i = 0; i < 12; ++i) twelve.push_back({UCHAR((i == 0 ? 11 : i - 1) << 4 | 3), i, 0, i, 0});
  report = One(TouchFrame(2, twelve));
  EXPECT_EQ(report[51], 9);
  EXPECT_EQ(report[1], 0x03);  // id 0, the second contact
  EXPECT_EQ(report[41], UCHAR(8 << 4 | 3));
  EXPECT_EQ(report[46], 0);
  Bytes truncated = TouchFrame(2, {contact});
  truncated.pop_back();
  truncated[1] = static_cast<UCHAR>(truncated.size() - 4);
  EXPECT_EQ(One(truncated), Bytes{});
}

TEST_F(Translation, ReleaseRoundsComeFirstAndLoseNoEntry) {
  state.TouchTable[0] = {5, 1};
  One(Key(0x2A, 0));                         // Shift held
  One(Key(0x30, KEY_E0));                    // volume up held
  One(Mouse(0, 0, MOUSE_LEFT_BUTTON_DOWN));  // button held
  One(TouchFrame(1, {{UCHAR(4 << 4 | 7), 1, 0, 1, 0}}));
  release = 2;
  Bytes key = Key(0x1E, 0);
  Bytes zeroTouch(TDIT_TOUCH_REPORT, 0);
  zeroTouch[0] = 5;
  zeroTouch[1] = 4 << 4;
  zeroTouch[51] = 1;
  const std::vector<Bytes> expected = {KeyReport(0, 0), ConsumerReport(0), {2, 0, 0, 0, 0}, zeroTouch,
                                       {},              KeyReport(0, 0)};
  for (size_t i = 0; i < expected.size(); ++i) {
    Bytes report;
    EXPECT_FALSE(Deliver(key, &report).EntryTaken) << i;
    EXPECT_EQ(report, expected[i]) << i;
  }
  // The round's end hands the same read the entry that waited.
  EXPECT_EQ(One(key), KeyReport(0, 0x04));
  EXPECT_EQ(release, 0);
  // Locally queued reads (no entry) carry release reports the same way.
  release = 1;
  Bytes report;
  EXPECT_TRUE(Deliver({}, &report).EntryTaken);
  EXPECT_EQ(report, KeyReport(0, 0));
}

TEST_F(Translation, ForgettingKeyPrefixesKeepsTheMotionOfASplitRecord) {
  One(Key(0x1D, KEY_E1));
  Bytes entry = Mouse(200, 0, MOUSE_LEFT_BUTTON_DOWN);
  Bytes report;
  EXPECT_FALSE(Deliver(entry, &report).EntryTaken);
  TditForgetKeyPrefixes(&state);
  EXPECT_EQ(One(Key(0x45, 0)), KeyReport(0, 0x53)) << "Num Lock, not Pause";
  EXPECT_TRUE(Deliver(entry, &report).EntryTaken);
  EXPECT_EQ(report, (Bytes{2, 1, 73, 0, 0})) << "the rest of the motion, no more";
}

}  // namespace
