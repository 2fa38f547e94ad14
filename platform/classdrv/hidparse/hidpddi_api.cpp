#include "hidpddi_api.h"

#include <cstring>

#include "hid_preparsed_data.h"

namespace {

constexpr ULONG kDescriptionTag = TD_POOL_TAG('H', 'i', 'd', 'P');

}  // namespace

extern "C" {

NTSTATUS HidP_GetCollectionDescription(PHIDP_REPORT_DESCRIPTOR ReportDesc, ULONG DescLength, POOL_TYPE PoolType,
                                       PHIDP_DEVICE_DESC DeviceDescription) {
  std::memset(DeviceDescription, 0, sizeof *DeviceDescription);
  platform::hid::DeviceDescription parsed;
  NTSTATUS status = platform::hid::ParseReportDescriptor(ReportDesc, DescLength, &parsed);
  if (!NT_SUCCESS(status)) return status;
  size_t count = parsed.collections.size();
  auto* collections = static_cast<PHIDP_COLLECTION_DESC>(
      ExAllocatePoolWithTag(PoolType, count * sizeof(HIDP_COLLECTION_DESC), kDescriptionTag));
  auto* ids = static_cast<PHIDP_REPORT_IDS>(
      ExAllocatePoolWithTag(PoolType, parsed.reportIds.size() * sizeof(HIDP_REPORT_IDS), kDescriptionTag));
  if (collections == nullptr || ids == nullptr) {
    if (collections != nullptr) ExFreePool(collections);
    if (ids != nullptr) ExFreePool(ids);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  std::memset(collections, 0, count * sizeof(HIDP_COLLECTION_DESC));
  DeviceDescription->CollectionDesc = collections;
  DeviceDescription->ReportIDs = ids;
  for (size_t i = 0; i < count; ++i) {
    const platform::hid::TopLevelCollection& top = parsed.collections[i];
    std::vector<UCHAR> block = platform::hid::BuildPreparsedData(top);
    HIDP_COLLECTION_DESC& c = collections[i];
    c.UsagePage = top.usagePage;
    c.Usage = top.usage;
    c.CollectionNumber = top.collectionNumber;
    c.InputLength = top.reportLength[HidP_Input];
    c.OutputLength = top.reportLength[HidP_Output];
    c.FeatureLength = top.reportLength[HidP_Feature];
    c.PreparsedDataLength = static_cast<USHORT>(block.size());
    c.PreparsedData = static_cast<PHIDP_PREPARSED_DATA>(ExAllocatePoolWithTag(PoolType, block.size(), kDescriptionTag));
    DeviceDescription->CollectionDescLength = static_cast<ULONG>(i + 1);
    if (c.PreparsedData == nullptr) {
      HidP_FreeCollectionDescription(DeviceDescription);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    std::memcpy(c.PreparsedData, block.data(), block.size());
  }
  for (size_t i = 0; i < parsed.reportIds.size(); ++i) {
    const platform::hid::ReportIdInfo& r = parsed.reportIds[i];
    ids[i] = HIDP_REPORT_IDS{r.reportId, r.collectionNumber, r.reportLength[HidP_Input], r.reportLength[HidP_Output],
                             r.reportLength[HidP_Feature]};
  }
  DeviceDescription->ReportIDsLength = static_cast<ULONG>(parsed.reportIds.size());
  return STATUS_SUCCESS;
}

VOID HidP_FreeCollectionDescription(PHIDP_DEVICE_DESC DeviceDescription) {
  for (ULONG i = 0; i < DeviceDescription->CollectionDescLength; ++i) {
    PHIDP_PREPARSED_DATA preparsed = DeviceDescription->CollectionDesc[i].PreparsedData;
    if (preparsed != nullptr) ExFreePool(preparsed);
  }
  if (DeviceDescription->CollectionDesc != nullptr) ExFreePool(DeviceDescription->CollectionDesc);
  if (DeviceDescription->ReportIDs != nullptr) ExFreePool(DeviceDescription->ReportIDs);
  std::memset(DeviceDescription, 0, sizeof *DeviceDescription);
}

}  // extern "C"
