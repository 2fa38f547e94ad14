// Parses arbitrary bytes as a report descriptor; for each collection it describes, the HidP_
// functions run over reports of the collection's lengths filled from the same bytes. Nothing may
// read or write outside the descriptor or the reports (the sanitizers watch), and every report
// length stays within its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/classdrv/hidparse/hid_preparsed_data.h"

using namespace platform::hid;

namespace {

void Exercise(PHIDP_PREPARSED_DATA data, const uint8_t* bytes, size_t size) {
  HIDP_CAPS caps;
  if (HidP_GetCaps(data, &caps) != HIDP_STATUS_SUCCESS) std::abort();
  ULONG nodes = caps.NumberLinkCollectionNodes;
  std::vector<HIDP_LINK_COLLECTION_NODE> links(nodes);
  if (HidP_GetLinkCollectionNodes(links.data(), &nodes, data) != HIDP_STATUS_SUCCESS) std::abort();
  USHORT lengths[3] = {caps.InputReportByteLength, caps.OutputReportByteLength, caps.FeatureReportByteLength};
  for (int t = 0; t < 3; ++t) {
    auto type = static_cast<HIDP_REPORT_TYPE>(t);
    if (lengths[t] == 0) continue;
    std::vector<CHAR> report(lengths[t]);
    for (size_t i = 0; i < report.size(); ++i) report[i] = static_cast<CHAR>(size ? bytes[i % size] : 0);
    std::vector<HIDP_BUTTON_CAPS> buttons(64);
    USHORT nb = 64;
    HidP_GetButtonCaps(type, buttons.data(), &nb, data);
    std::vector<HIDP_VALUE_CAPS> values(64);
    USHORT nv = 64;
    HidP_GetValueCaps(type, values.data(), &nv, data);
    ULONG room = HidP_MaxUsageListLength(type, 0, data);
    std::vector<USAGE> usages(room + 1);
    for (USHORT i = 0; i < nb; ++i) {
      ULONG n = room;
      HidP_GetUsages(type, buttons[i].UsagePage, 0, usages.data(), &n, data, report.data(), lengths[t]);
      if (n > room) std::abort();
      USAGE one = buttons[i].IsRange ? buttons[i].Range.UsageMax : buttons[i].NotRange.Usage;
      ULONG k = 1;
      HidP_SetUsages(type, buttons[i].UsagePage, 0, &one, &k, data, report.data(), lengths[t]);
    }
    for (USHORT i = 0; i < nv; ++i) {
      USAGE usage = values[i].IsRange ? values[i].Range.UsageMax : values[i].NotRange.Usage;
      ULONG value = 0;
      HidP_GetUsageValue(type, values[i].UsagePage, values[i].LinkCollection, usage, &value, data, report.data(), lengths[t]);
      HidP_SetUsageValue(type, values[i].UsagePage, values[i].LinkCollection, usage, value + 1, data, report.data(),
                         lengths[t]);
      std::vector<CHAR> array(1024);
      HidP_SetUsageValueArray(type, values[i].UsagePage, 0, usage, array.data(), 1024, data, report.data(), lengths[t]);
      HIDP_DATA d{};
      d.DataIndex = values[i].IsRange ? values[i].Range.DataIndexMax : values[i].NotRange.DataIndex;
      d.RawValue = value;
      ULONG n = 1;
      HidP_SetData(type, &d, &n, data, report.data(), lengths[t]);
    }
    HidP_InitializeReportForID(type, static_cast<UCHAR>(report[0]), data, report.data(), lengths[t]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The descriptor is copied to a block of its own size, so that a read past it is seen.
  std::vector<UCHAR> descriptor(data, data + size);
  DeviceDescription description;
  if (!NT_SUCCESS(ParseReportDescriptor(descriptor.data(), descriptor.size(), &description))) return 0;
  for (const TopLevelCollection& c : description.collections) {
    for (int t = 0; t < 3; ++t)
      if (c.reportLength[t] > 0xFFFF) std::abort();
    std::vector<UCHAR> block = BuildPreparsedData(c);
    Exercise(reinterpret_cast<PHIDP_PREPARSED_DATA>(block.data()), data, size);
  }
  return 0;
}
