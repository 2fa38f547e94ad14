// The parser and the HidP_ functions over descriptors of real devices' shapes, checked against
// caps computed by hand from the descriptors, and over malformed ones.
#include <gtest/gtest.h>

#include <vector>

#include "platform/classdrv/hidparse/hid_preparsed_data.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"

using platform::hid::BuildPreparsedData;
using platform::hid::DeviceDescription;
using platform::hid::ParseReportDescriptor;

namespace {

// The preparsed data of a descriptor's first (or n-th) top-level collection.
class Collection {
 public:
  explicit Collection(const std::vector<UCHAR>& descriptor, size_t n = 0) {
    DeviceDescription d;
    EXPECT_EQ(ParseReportDescriptor(descriptor.data(), descriptor.size(), &d), STATUS_SUCCESS);
    if (n < d.collections.size()) block_ = BuildPreparsedData(d.collections[n]);
  }
  PHIDP_PREPARSED_DATA get() { return reinterpret_cast<PHIDP_PREPARSED_DATA>(block_.data()); }
  HIDP_CAPS Caps() {
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(get(), &caps), HIDP_STATUS_SUCCESS);
    return caps;
  }
  std::vector<HIDP_BUTTON_CAPS> Buttons(HIDP_REPORT_TYPE type) {
    std::vector<HIDP_BUTTON_CAPS> caps(32);
    USHORT n = static_cast<USHORT>(caps.size());
    NTSTATUS s = HidP_GetButtonCaps(type, caps.data(), &n, get());
    EXPECT_TRUE(s == HIDP_STATUS_SUCCESS || s == HIDP_STATUS_USAGE_NOT_FOUND);
    caps.resize(n);
    return caps;
  }
  std::vector<HIDP_VALUE_CAPS> Values(HIDP_REPORT_TYPE type, USAGE page = 0, USHORT link = 0, USAGE usage = 0) {
    std::vector<HIDP_VALUE_CAPS> caps(32);
    USHORT n = static_cast<USHORT>(caps.size());
    NTSTATUS s = HidP_GetSpecificValueCaps(type, page, link, usage, caps.data(), &n, get());
    EXPECT_TRUE(s == HIDP_STATUS_SUCCESS || s == HIDP_STATUS_USAGE_NOT_FOUND);
    caps.resize(n);
    return caps;
  }

 private:
  std::vector<UCHAR> block_;
};

struct ExpectedCaps {
  const char* name;
  const std::vector<UCHAR>& (*descriptor)();
  USAGE usagePage, usage;
  USHORT input, output, feature;  // report lengths
  USHORT nodes;
  USHORT inButtons, inValues, inIndices;
  USHORT outButtons, outValues, outIndices;
  USHORT featButtons, featValues, featIndices;
};

const ExpectedCaps kCapsTable[] = {
    {"boot keyboard", hid_test::BootKeyboard, 0x01, 0x06, 9, 2, 0, 1, 2, 0, 8 + 102, 1, 0, 5, 0, 0, 0},
    {"wheel mouse", hid_test::WheelMouse, 0x01, 0x02, 5, 0, 0, 2, 1, 3, 6, 0, 0, 0, 0, 0, 0},
    {"touch screen", hid_test::TwoContactTouchScreen, 0x0D, 0x04, 14, 0, 2, 3, 4, 7, 11, 0, 0, 0, 0, 1, 1},
    {"vendor features", hid_test::VendorFeatures, 0xFF20, 0x01, 0, 0, 261, 1, 0, 0, 0, 0, 0, 0, 0, 3, 3},
};

TEST(HidParser, CapsOfRealWorldDescriptors) {
  for (const ExpectedCaps& e : kCapsTable) {
    SCOPED_TRACE(e.name);
    Collection c(e.descriptor());
    HIDP_CAPS caps = c.Caps();
    EXPECT_EQ(caps.UsagePage, e.usagePage);
    EXPECT_EQ(caps.Usage, e.usage);
    EXPECT_EQ(caps.InputReportByteLength, e.input);
    EXPECT_EQ(caps.OutputReportByteLength, e.output);
    EXPECT_EQ(caps.FeatureReportByteLength, e.feature);
    EXPECT_EQ(caps.NumberLinkCollectionNodes, e.nodes);
    EXPECT_EQ(caps.NumberInputButtonCaps, e.inButtons);
    EXPECT_EQ(caps.NumberInputValueCaps, e.inValues);
    EXPECT_EQ(caps.NumberInputDataIndices, e.inIndices);
    EXPECT_EQ(caps.NumberOutputButtonCaps, e.outButtons);
    EXPECT_EQ(caps.NumberOutputValueCaps, e.outValues);
    EXPECT_EQ(caps.NumberOutputDataIndices, e.outIndices);
    EXPECT_EQ(caps.NumberFeatureButtonCaps, e.featButtons);
    EXPECT_EQ(caps.NumberFeatureValueCaps, e.featValues);
    EXPECT_EQ(caps.NumberFeatureDataIndices, e.featIndices);
  }
}

TEST(HidParser, KeyboardModifiersAndKeyArray) {
  Collection c(hid_test::BootKeyboard());
  std::vector<HIDP_BUTTON_CAPS> in = c.Buttons(HidP_Input);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0].UsagePage, 0x07);
  EXPECT_TRUE(in[0].IsRange);
  EXPECT_EQ(in[0].BitField, 0x02);
  EXPECT_EQ(in[0].Range.UsageMin, 0xE0);
  EXPECT_EQ(in[0].Range.UsageMax, 0xE7);
  EXPECT_EQ(in[0].Range.DataIndexMin, 0);
  EXPECT_EQ(in[0].Range.DataIndexMax, 7);
  EXPECT_EQ(in[1].BitField, 0x00);  // an array
  EXPECT_EQ(in[1].Range.UsageMin, 0x00);
  EXPECT_EQ(in[1].Range.UsageMax, 0x65);
  EXPECT_EQ(in[1].Range.DataIndexMin, 8);
  EXPECT_EQ(in[1].Range.DataIndexMax, 109);
  std::vector<HIDP_BUTTON_CAPS> out = c.Buttons(HidP_Output);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].UsagePage, 0x08);
  EXPECT_EQ(out[0].Range.UsageMin, 1);
  EXPECT_EQ(out[0].Range.UsageMax, 5);
  // 8 modifiers and 6 keys at most.
  EXPECT_EQ(HidP_MaxUsageListLength(HidP_Input, 0x07, c.get()), 14u);
  EXPECT_EQ(HidP_MaxUsageListLength(HidP_Input, 0, c.get()), 14u);

  // Left Shift with A and B held; the reserved byte and free key slots list nothing.
  CHAR report[9] = {0, 0x02, 0x7F, 0x04, 0x05, 0, 0, 0, 0};
  USAGE usages[14];
  ULONG n = 14;
  ASSERT_EQ(HidP_GetUsages(HidP_Input, 0x07, 0, usages, &n, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<USAGE>(usages, usages + n), (std::vector<USAGE>{0xE1, 0x04, 0x05}));
  n = 2;
  EXPECT_EQ(HidP_GetUsages(HidP_Input, 0x07, 0, usages, &n, c.get(), report, sizeof report), HIDP_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 3u);

  // Setting keys fills free array slots and modifier bits; a seventh key finds no slot.
  CHAR built[9] = {};
  USAGE keys[] = {0xE0, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23};
  n = 7;
  ASSERT_EQ(HidP_SetUsages(HidP_Input, 0x07, 0, keys, &n, c.get(), built, sizeof built), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<CHAR>(built, built + 9), (std::vector<CHAR>{0, 0x01, 0, 0x1E, 0x1F, 0x20, 0x21, 0x22, 0x23}));
  USAGE seventh[] = {0x24};
  n = 1;
  EXPECT_EQ(HidP_SetUsages(HidP_Input, 0x07, 0, seventh, &n, c.get(), built, sizeof built), HIDP_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 0u);
  USAGE led[] = {0x02};
  n = 1;
  EXPECT_EQ(HidP_SetUsages(HidP_Input, 0x08, 0, led, &n, c.get(), built, sizeof built), HIDP_STATUS_USAGE_NOT_FOUND);
}

TEST(HidParser, MouseButtonsAndRelativeAxesInPhysicalCollection) {
  Collection c(hid_test::WheelMouse());
  HIDP_LINK_COLLECTION_NODE nodes[2];
  ULONG n = 1;
  EXPECT_EQ(HidP_GetLinkCollectionNodes(nodes, &n, c.get()), HIDP_STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(HidP_GetLinkCollectionNodes(nodes, &n, c.get()), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(nodes[0].LinkUsage, 0x02);
  EXPECT_EQ(nodes[0].CollectionType, 1u);
  EXPECT_EQ(nodes[0].NumberOfChildren, 1);
  EXPECT_EQ(nodes[0].FirstChild, 1);
  EXPECT_EQ(nodes[1].LinkUsage, 0x01);
  EXPECT_EQ(nodes[1].Parent, 0);
  EXPECT_EQ(nodes[1].CollectionType, 0u);

  std::vector<HIDP_VALUE_CAPS> values = c.Values(HidP_Input);
  ASSERT_EQ(values.size(), 3u);
  for (const HIDP_VALUE_CAPS& v : values) {
    EXPECT_EQ(v.LinkCollection, 1);
    EXPECT_EQ(v.LinkUsage, 0x01);
    EXPECT_FALSE(v.IsAbsolute);
    EXPECT_EQ(v.BitSize, 8);
    EXPECT_EQ(v.ReportCount, 1);
    EXPECT_EQ(v.LogicalMin, -127);
    EXPECT_EQ(v.LogicalMax, 127);
  }
  EXPECT_EQ(values[0].NotRange.Usage, 0x30);
  EXPECT_EQ(values[2].NotRange.Usage, 0x38);
  EXPECT_EQ(values[2].NotRange.DataIndex, 5);

  CHAR report[5] = {0, 0x05, 0x10, static_cast<CHAR>(0xF0), static_cast<CHAR>(0xFF)};
  USAGE buttons[3];
  ULONG count = 3;
  ASSERT_EQ(HidP_GetUsages(HidP_Input, 0x09, 0, buttons, &count, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<USAGE>(buttons, buttons + count), (std::vector<USAGE>{1, 3}));
  ULONG x = 0, wheel = 0;
  EXPECT_EQ(HidP_GetUsageValue(HidP_Input, 0x01, 0, 0x30, &x, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(HidP_GetUsageValue(HidP_Input, 0x01, 1, 0x38, &wheel, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(x, 0x10u);
  EXPECT_EQ(wheel, 0xFFu);
  EXPECT_EQ(HidP_GetUsageValue(HidP_Input, 0x01, HIDP_LINK_COLLECTION_ROOT, 0x30, &x, c.get(), report, sizeof report),
            HIDP_STATUS_USAGE_NOT_FOUND);
  EXPECT_EQ(HidP_GetUsageValue(HidP_Input, 0x01, 0, 0x30, &x, c.get(), report, 4), HIDP_STATUS_INVALID_REPORT_LENGTH);
}

TEST(HidParser, TouchContactsInTheirFingerCollections) {
  Collection c(hid_test::TwoContactTouchScreen());
  HIDP_LINK_COLLECTION_NODE nodes[3];
  ULONG n = 3;
  ASSERT_EQ(HidP_GetLinkCollectionNodes(nodes, &n, c.get()), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(nodes[0].NumberOfChildren, 2);
  EXPECT_EQ(nodes[0].FirstChild, 2);  // the newest child first
  EXPECT_EQ(nodes[2].NextSibling, 1);
  EXPECT_EQ(nodes[1].NextSibling, 0);
  EXPECT_EQ(nodes[1].LinkUsage, 0x22);
  EXPECT_EQ(nodes[1].CollectionType, 2u);

  std::vector<HIDP_VALUE_CAPS> x2 = c.Values(HidP_Input, 0x01, 2, 0x30);
  ASSERT_EQ(x2.size(), 1u);
  EXPECT_EQ(x2[0].ReportID, 1);
  EXPECT_EQ(x2[0].LinkUsage, 0x22);
  EXPECT_EQ(x2[0].LinkUsagePage, 0x0D);
  EXPECT_EQ(x2[0].BitSize, 16);
  EXPECT_EQ(x2[0].LogicalMax, 0x7FFF);
  EXPECT_EQ(x2[0].PhysicalMax, 0x1000);
  EXPECT_EQ(x2[0].UnitsExp, 0x0Eu);
  EXPECT_EQ(x2[0].Units, 0x13u);
  std::vector<HIDP_VALUE_CAPS> ids = c.Values(HidP_Input, 0x0D, 0, 0x51);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].LogicalMax, 10);
  std::vector<HIDP_VALUE_CAPS> count = c.Values(HidP_Input, 0x0D, HIDP_LINK_COLLECTION_ROOT, 0x54);
  ASSERT_EQ(count.size(), 1u);
  EXPECT_EQ(count[0].LinkCollection, 0);
  std::vector<HIDP_VALUE_CAPS> max = c.Values(HidP_Feature);
  ASSERT_EQ(max.size(), 1u);
  EXPECT_EQ(max[0].ReportID, 2);
  EXPECT_EQ(max[0].NotRange.Usage, 0x55);

  // A report built field by field, from a zeroed buffer that takes the report ID.
  CHAR report[14] = {};
  USAGE tip[] = {0x42};
  ULONG one = 1;
  ASSERT_EQ(HidP_SetUsages(HidP_Input, 0x0D, 2, tip, &one, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  ASSERT_EQ(HidP_SetUsageValue(HidP_Input, 0x01, 2, 0x30, 0x1234, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  ASSERT_EQ(HidP_SetUsageValue(HidP_Input, 0x0D, 2, 0x51, 7, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  ASSERT_EQ(HidP_SetUsageValue(HidP_Input, 0x0D, 0, 0x54, 1, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<CHAR>(report, report + 14),
            (std::vector<CHAR>{1, 0, 0, 0, 0, 0, 0, 0x01, 7, 0x34, 0x12, 0, 0, 1}));
  ULONG value = 0;
  EXPECT_EQ(HidP_GetUsageValue(HidP_Input, 0x01, 1, 0x30, &value, c.get(), report, sizeof report), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(value, 0u);
  // The probe a filter makes of the second finger's Y through its data index.
  std::vector<HIDP_VALUE_CAPS> y2 = c.Values(HidP_Input, 0x01, 2, 0x31);
  ASSERT_EQ(y2.size(), 1u);
  CHAR probe[14] = {};
  HIDP_DATA data{};
  data.DataIndex = y2[0].NotRange.DataIndex;
  data.RawValue = 1;
  ULONG entries = 1;
  ASSERT_EQ(HidP_SetData(HidP_Input, &data, &entries, c.get(), probe, sizeof probe), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(probe[0], 1);
  EXPECT_EQ(probe[11], 1);
  // A report of another ID is not this one's to write.
  CHAR other[14] = {5};
  EXPECT_EQ(HidP_SetUsageValue(HidP_Input, 0x01, 2, 0x30, 1, c.get(), other, sizeof other), HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
}

TEST(HidParser, VendorFeatureReportsWithIds) {
  Collection c(hid_test::VendorFeatures());
  std::vector<HIDP_VALUE_CAPS> values = c.Values(HidP_Feature);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].ReportID, 0x30);
  EXPECT_EQ(values[0].ReportCount, 260);
  EXPECT_EQ(values[1].ReportCount, 12);
  EXPECT_EQ(values[2].ReportCount, 4);
  EXPECT_EQ(values[2].LogicalMax, 255);

  std::vector<CHAR> report(261, 0x55);
  ASSERT_EQ(HidP_InitializeReportForID(HidP_Feature, 0x31, c.get(), report.data(), 261), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(report[0], 0x31);
  EXPECT_EQ(report[1], 0);
  EXPECT_EQ(HidP_InitializeReportForID(HidP_Feature, 0x40, c.get(), report.data(), 261), HIDP_STATUS_REPORT_DOES_NOT_EXIST);
  EXPECT_EQ(HidP_InitializeReportForID(HidP_Feature, 0x31, c.get(), report.data(), 13), HIDP_STATUS_INVALID_REPORT_LENGTH);
  EXPECT_EQ(HidP_InitializeReportForID(HidP_Input, 0x31, c.get(), report.data(), 261), HIDP_STATUS_INVALID_REPORT_LENGTH);

  CHAR twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_EQ(HidP_SetUsageValueArray(HidP_Feature, 0xFF20, 0, 1, twelve, 11, c.get(), report.data(), 261),
            HIDP_STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(HidP_SetUsageValueArray(HidP_Feature, 0xFF20, 0, 1, twelve, 12, c.get(), report.data(), 261), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(std::vector<CHAR>(report.begin() + 1, report.begin() + 13), std::vector<CHAR>(twelve, twelve + 12));
  HIDP_DATA data{};
  data.DataIndex = values[1].NotRange.DataIndex;
  ULONG entries = 1;
  EXPECT_EQ(HidP_SetData(HidP_Feature, &data, &entries, c.get(), report.data(), 261), HIDP_STATUS_IS_VALUE_ARRAY);
  EXPECT_EQ(entries, 0u);
  data.DataIndex = 9;
  entries = 1;
  EXPECT_EQ(HidP_SetData(HidP_Feature, &data, &entries, c.get(), report.data(), 261), HIDP_STATUS_DATA_INDEX_NOT_FOUND);
  report[0] = 0x33;  // an ID none of its reports has
  ULONG value;
  EXPECT_EQ(HidP_GetUsageValue(HidP_Feature, 0xFF20, 0, 1, &value, c.get(), report.data(), 261),
            HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
  EXPECT_EQ(HidP_GetUsageValue(HidP_Feature, 0xFF21, 0, 1, &value, c.get(), report.data(), 261), HIDP_STATUS_USAGE_NOT_FOUND);
}

TEST(HidParser, TwoTopLevelCollectionsShareOutTheReportIds) {
  const std::vector<UCHAR>& d = hid_test::KeyboardAndTouchScreen();
  DeviceDescription description;
  ASSERT_EQ(ParseReportDescriptor(d.data(), d.size(), &description), STATUS_SUCCESS);
  ASSERT_EQ(description.collections.size(), 2u);
  EXPECT_EQ(description.collections[0].collectionNumber, 1);
  EXPECT_EQ(description.collections[1].usagePage, 0x0D);
  ASSERT_EQ(description.reportIds.size(), 3u);
  EXPECT_EQ(description.reportIds[0].reportId, 1);
  EXPECT_EQ(description.reportIds[0].collectionNumber, 1);
  EXPECT_EQ(description.reportIds[0].reportLength[HidP_Input], 9);
  EXPECT_EQ(description.reportIds[0].reportLength[HidP_Output], 2);
  EXPECT_EQ(description.reportIds[1].reportId, 2);
  EXPECT_EQ(description.reportIds[1].collectionNumber, 2);
  EXPECT_EQ(description.reportIds[2].reportLength[HidP_Feature], 2);
  Collection keyboard(d, 0);
  CHAR report[9] = {1, 0, 0, 0x04};
  USAGE usages[14];
  ULONG n = 14;
  ASSERT_EQ(HidP_GetUsages(HidP_Input, 0x07, 0, usages, &n, keyboard.get(), report, 9), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(n, 1u);
  report[0] = 2;
  EXPECT_EQ(HidP_GetUsages(HidP_Input, 0x07, 0, usages, &n, keyboard.get(), report, 9), HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
}

TEST(HidParser, MalformedDescriptorsAreRefused) {
  struct Case {
    const char* name;
    std::vector<UCHAR> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"item cut short", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x26, 0xFF}},
      {"long item cut short", {0x05, 0x01, 0xFE, 0x05, 0x00, 0x01}},
      {"end collection with nothing open", {0x05, 0x01, 0xC0}},
      {"collection left open", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}},
      {"input outside a collection", {0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}},
      {"pop without push", {0xB4, 0xA1, 0x01, 0xC0}},
      {"report ID 0", {0xA1, 0x01, 0x85, 0x00, 0xC0}},
      {"element wider than 32 bits", {0xA1, 0x01, 0x75, 0x21, 0xC0}},
      {"reports with and without IDs",
       {0xA1, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0x85, 0x01, 0x09, 0x31, 0x81, 0x02, 0xC0}},
      {"one report ID in two collections",
       {0xA1, 0x01, 0x85, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0, 0xA1, 0x01, 0x09, 0x31, 0x81, 0x02, 0xC0}},
      {"report longer than 65535 bytes", {0xA1, 0x01, 0x09, 0x30, 0x75, 0x20, 0x97, 0x00, 0x40, 0x00, 0x00, 0x81, 0x02, 0xC0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceDescription d;
    EXPECT_EQ(ParseReportDescriptor(c.bytes.data(), c.bytes.size(), &d), STATUS_COULD_NOT_INTERPRET);
    EXPECT_TRUE(d.collections.empty());
  }
  std::vector<UCHAR> deep;
  for (int i = 0; i < 40; ++i) deep.insert(deep.end(), {0xA1, 0x02});
  DeviceDescription d;
  EXPECT_EQ(ParseReportDescriptor(deep.data(), deep.size(), &d), STATUS_COULD_NOT_INTERPRET);
}

TEST(HidParser, DataThatIsNoPreparsedDataIsRefused) {
  std::vector<UCHAR> junk(256, 0x11);
  auto* data = reinterpret_cast<PHIDP_PREPARSED_DATA>(junk.data());
  HIDP_CAPS caps;
  EXPECT_EQ(HidP_GetCaps(data, &caps), HIDP_STATUS_INVALID_PREPARSED_DATA);
  ULONG n = 4;
  EXPECT_EQ(HidP_GetLinkCollectionNodes(nullptr, &n, data), HIDP_STATUS_INVALID_PREPARSED_DATA);
  EXPECT_EQ(HidP_MaxUsageListLength(HidP_Input, 0, data), 0u);
  Collection c(hid_test::WheelMouse());
  USHORT length = 1;
  HIDP_VALUE_CAPS v;
  EXPECT_EQ(HidP_GetValueCaps(static_cast<HIDP_REPORT_TYPE>(7), &v, &length, c.get()), HIDP_STATUS_INVALID_REPORT_TYPE);
}

}  // namespace
