// The collection description a kernel caller gets of a whole report descriptor, in pool.
#include <gtest/gtest.h>

#include <hidpddi.h>

#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"

namespace {

TEST(HidCollectionDescription, CollectionsAndReportIdsOfACompositeDevice) {
  std::vector<UCHAR> d = hid_test::KeyboardAndTouchScreen();
  HIDP_DEVICE_DESC desc;
  ASSERT_EQ(HidP_GetCollectionDescription(d.data(), static_cast<ULONG>(d.size()), NonPagedPoolNx, &desc), STATUS_SUCCESS);
  ASSERT_EQ(desc.CollectionDescLength, 2u);
  EXPECT_EQ(desc.CollectionDesc[0].Usage, 0x06);
  EXPECT_EQ(desc.CollectionDesc[0].InputLength, 9);
  EXPECT_EQ(desc.CollectionDesc[1].UsagePage, 0x0D);
  EXPECT_EQ(desc.CollectionDesc[1].CollectionNumber, 2);
  HIDP_CAPS caps{};
  ASSERT_EQ(HidP_GetCaps(desc.CollectionDesc[1].PreparsedData, &caps), HIDP_STATUS_SUCCESS);
  EXPECT_EQ(caps.FeatureReportByteLength, 2);
  ASSERT_EQ(desc.ReportIDsLength, 3u);
  EXPECT_EQ(desc.ReportIDs[2].ReportID, 3);
  EXPECT_EQ(desc.ReportIDs[2].CollectionNumber, 2);
  EXPECT_EQ(desc.ReportIDs[2].FeatureLength, 2);
  HidP_FreeCollectionDescription(&desc);
  EXPECT_EQ(desc.CollectionDesc, nullptr);

  UCHAR cut[] = {0x05, 0x01, 0xA1};
  EXPECT_EQ(HidP_GetCollectionDescription(cut, sizeof cut, NonPagedPoolNx, &desc), STATUS_COULD_NOT_INTERPRET);
  EXPECT_EQ(desc.CollectionDescLength, 0u);
}

}  // namespace
