#include "touch_report_decoder.h"

#include <algorithm>

namespace platform::win32::user32 {
namespace {

bool HasButton(PHIDP_PREPARSED_DATA p, USHORT link, USAGE usage) {
  HIDP_BUTTON_CAPS caps;
  USHORT n = 1;
  NTSTATUS s = HidP_GetSpecificButtonCaps(HidP_Input, HID_USAGE_PAGE_DIGITIZER, link, usage, &caps, &n, p);
  return (s == HIDP_STATUS_SUCCESS || s == HIDP_STATUS_BUFFER_TOO_SMALL) && n > 0;
}

bool ValueCap(PHIDP_PREPARSED_DATA p, USAGE page, USHORT link, USAGE usage, HIDP_VALUE_CAPS* cap) {
  USHORT n = 1;
  NTSTATUS s = HidP_GetSpecificValueCaps(HidP_Input, page, link, usage, cap, &n, p);
  return (s == HIDP_STATUS_SUCCESS || s == HIDP_STATUS_BUFFER_TOO_SMALL) && n > 0;
}

bool ButtonOn(PHIDP_PREPARSED_DATA p, USHORT link, USAGE usage, PCHAR report, ULONG length) {
  USAGE on[16];
  ULONG n = 16;
  if (HidP_GetUsages(HidP_Input, HID_USAGE_PAGE_DIGITIZER, link, on, &n, p, report, length) != HIDP_STATUS_SUCCESS)
    return false;
  return std::find(on, on + n, usage) != on + n;
}

}  // namespace

bool TouchReportDecoder::Learn(PHIDP_PREPARSED_DATA preparsed) {
  HIDP_CAPS caps{};
  if (HidP_GetCaps(preparsed, &caps) != HIDP_STATUS_SUCCESS) return false;
  if (caps.UsagePage != HID_USAGE_PAGE_DIGITIZER || caps.Usage != HID_USAGE_DIGITIZER_TOUCH_SCREEN) return false;
  preparsed_ = preparsed;
  inputLength_ = caps.InputReportByteLength;
  fingers_.clear();
  for (USHORT node = 0; node < caps.NumberLinkCollectionNodes; ++node) {
    // Link collection 0 as a filter means any; the root is asked for by its own name.
    USHORT link = node == 0 ? HIDP_LINK_COLLECTION_ROOT : node;
    HIDP_VALUE_CAPS x, y, id;
    if (!HasButton(preparsed, link, HID_USAGE_DIGITIZER_TIP_SWITCH) ||
        !ValueCap(preparsed, HID_USAGE_PAGE_GENERIC, link, HID_USAGE_GENERIC_X, &x) ||
        !ValueCap(preparsed, HID_USAGE_PAGE_GENERIC, link, HID_USAGE_GENERIC_Y, &y))
      continue;
    ranges_ = TouchRanges{x.LogicalMin, x.LogicalMax, y.LogicalMin, y.LogicalMax};
    fingers_.push_back(Finger{link, ValueCap(preparsed, HID_USAGE_PAGE_DIGITIZER, link, HID_USAGE_DIGITIZER_CONTACT_ID, &id),
                              HasButton(preparsed, link, HID_USAGE_DIGITIZER_IN_RANGE)});
  }
  HIDP_VALUE_CAPS count;
  hasCount_ = ValueCap(preparsed, HID_USAGE_PAGE_DIGITIZER, HIDP_LINK_COLLECTION_ROOT, HID_USAGE_DIGITIZER_CONTACT_COUNT, &count);
  maxContacts_ = hasCount_ && count.LogicalMax > 0 ? static_cast<ULONG>(count.LogicalMax) : static_cast<ULONG>(fingers_.size());
  return !fingers_.empty() && inputLength_ != 0;
}

bool TouchReportDecoder::ReadFinger(const Finger& f, PCHAR report, ULONG length, TouchContact* contact) const {
  ULONG x = 0, y = 0, id = 1;
  if (HidP_GetUsageValue(HidP_Input, HID_USAGE_PAGE_GENERIC, f.link, HID_USAGE_GENERIC_X, &x, preparsed_, report, length) !=
          HIDP_STATUS_SUCCESS ||
      HidP_GetUsageValue(HidP_Input, HID_USAGE_PAGE_GENERIC, f.link, HID_USAGE_GENERIC_Y, &y, preparsed_, report, length) !=
          HIDP_STATUS_SUCCESS)
    return false;
  if (f.hasId)
    HidP_GetUsageValue(HidP_Input, HID_USAGE_PAGE_DIGITIZER, f.link, HID_USAGE_DIGITIZER_CONTACT_ID, &id, preparsed_, report,
                       length);
  contact->id = id;
  contact->tip = ButtonOn(preparsed_, f.link, HID_USAGE_DIGITIZER_TIP_SWITCH, report, length);
  contact->x = static_cast<LONG>(x);
  contact->y = static_cast<LONG>(y);
  return true;
}

bool TouchReportDecoder::Decode(const UCHAR* data, ULONG length, std::vector<TouchContact>* frame) {
  if (preparsed_ == nullptr || length < inputLength_) return false;
  std::vector<CHAR> report(data, data + inputLength_);
  PCHAR r = report.data();
  ULONG count = 0;
  if (hasCount_) {
    if (HidP_GetUsageValue(HidP_Input, HID_USAGE_PAGE_DIGITIZER, HIDP_LINK_COLLECTION_ROOT, HID_USAGE_DIGITIZER_CONTACT_COUNT,
                           &count, preparsed_, r,
                           inputLength_) != HIDP_STATUS_SUCCESS)
      return false;  // a report of another ID
    if (count != 0) {
      pending_.clear();
      expected_ = count;
    }
  }
  for (const Finger& f : fingers_) {
    if (hasCount_ && expected_ == 0) break;
    TouchContact contact;
    if (!ReadFinger(f, r, inputLength_, &contact)) continue;
    if (hasCount_) {
      pending_.push_back(contact);
      --expected_;
    } else if (contact.tip || (f.hasInRange && ButtonOn(preparsed_, f.link, HID_USAGE_DIGITIZER_IN_RANGE, r, inputLength_))) {
      pending_.push_back(contact);
    }
  }
  if (hasCount_ && (expected_ != 0 || pending_.empty())) return false;
  *frame = std::move(pending_);
  pending_.clear();
  return true;
}

}  // namespace platform::win32::user32
