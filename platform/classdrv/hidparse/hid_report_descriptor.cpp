#include "hid_report_descriptor.h"

#include <algorithm>
#include <map>
#include <utility>

namespace platform::hid {
namespace {

constexpr size_t kMaxNesting = 32;      // collections open at once
constexpr size_t kMaxPushes = 32;       // global states pushed at once
constexpr size_t kMaxFields = 0x4000;   // caps of one collection
constexpr ULONG kMaxReportBits = 0xFFFEu * 8;  // a report's data bits after its ID byte

enum ItemType : UCHAR { kMain = 0, kGlobal = 1, kLocal = 2, kLong = 3 };

// Main item tags.
constexpr UCHAR kInput = 0x8, kOutput = 0x9, kFeature = 0xB, kCollection = 0xA, kEndCollection = 0xC;
// Global item tags.
constexpr UCHAR kUsagePage = 0x0, kLogicalMin = 0x1, kLogicalMax = 0x2, kPhysicalMin = 0x3, kPhysicalMax = 0x4,
                kUnitExponent = 0x5, kUnit = 0x6, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9,
                kPush = 0xA, kPop = 0xB;
// Local item tags.
constexpr UCHAR kUsage = 0x0, kUsageMin = 0x1, kUsageMax = 0x2, kDesignatorIndex = 0x3, kStringIndex = 0x7;

// Main item flags.
constexpr ULONG kConstant = 0x1, kVariable = 0x2, kRelative = 0x4, kNullState = 0x40;

struct GlobalState {
  USAGE usagePage = 0;
  LONG logicalMin = 0, logicalMax = 0, physicalMin = 0, physicalMax = 0;
  ULONG unitExponent = 0, unit = 0;
  ULONG reportSize = 0, reportCount = 0;
  UCHAR reportId = 0;
};

// A usage or a range of them; the page comes from the item when it was given in 4 bytes.
struct UsageEntry {
  USAGE page;
  bool explicitPage;
  USAGE min, max;
};

struct LocalState {
  std::vector<UsageEntry> usages;
  bool haveMin = false;
  ULONG pendingMin = 0;
  ULONG stringIndex = 0, designatorIndex = 0;
};

struct Item {
  UCHAR type, tag;
  ULONG data;   // unsigned, as given
  LONG signedData;
};

class Parser {
 public:
  NTSTATUS Run(const UCHAR* d, size_t length, DeviceDescription* out);

 private:
  NTSTATUS ReadItem(const UCHAR* d, size_t length, size_t* at, Item* item, bool* isLong);
  NTSTATUS Global(const Item& item);
  void Local(const Item& item);
  NTSTATUS Main(const Item& item);
  NTSTATUS OpenCollection(const Item& item);
  NTSTATUS CloseCollection();
  NTSTATUS DataItem(HIDP_REPORT_TYPE type, ULONG flags);
  NTSTATUS AddFields(HIDP_REPORT_TYPE type, ULONG flags, ULONG bitOffset);
  NTSTATUS Finish(DeviceDescription* out);

  GlobalState global_;
  std::vector<GlobalState> pushed_;
  LocalState local_;
  std::vector<TopLevelCollection> collections_;
  std::vector<USHORT> open_;  // node indices in the current top-level collection
  // Bits used so far per report type and ID, and the collection each ID belongs to.
  std::map<std::pair<int, UCHAR>, ULONG> bits_;
  std::map<UCHAR, UCHAR> idOwner_;
  bool usedIdZero_ = false, usedIds_ = false;
};

NTSTATUS Parser::ReadItem(const UCHAR* d, size_t length, size_t* at, Item* item, bool* isLong) {
  UCHAR prefix = d[*at];
  if (prefix == 0xFE) {  // a long item: size, tag, data; nothing the parser uses
    if (length - *at < 3) return STATUS_COULD_NOT_INTERPRET;
    size_t size = d[*at + 1];
    if (length - *at - 3 < size) return STATUS_COULD_NOT_INTERPRET;
    *at += 3 + size;
    *isLong = true;
    return STATUS_SUCCESS;
  }
  static constexpr size_t kSizes[4] = {0, 1, 2, 4};
  size_t size = kSizes[prefix & 3];
  if (length - *at - 1 < size) return STATUS_COULD_NOT_INTERPRET;
  ULONG data = 0;
  for (size_t i = 0; i < size; ++i) data |= static_cast<ULONG>(d[*at + 1 + i]) << (8 * i);
  LONG signedData = static_cast<LONG>(data);
  if (size == 1) signedData = static_cast<int8_t>(data);
  if (size == 2) signedData = static_cast<int16_t>(data);
  *item = Item{static_cast<UCHAR>((prefix >> 2) & 3), static_cast<UCHAR>(prefix >> 4), data, signedData};
  *at += 1 + size;
  *isLong = false;
  return STATUS_SUCCESS;
}

NTSTATUS Parser::Global(const Item& item) {
  switch (item.tag) {
    case kUsagePage: global_.usagePage = static_cast<USAGE>(item.data); break;
    case kLogicalMin: global_.logicalMin = item.signedData; break;
    case kLogicalMax: global_.logicalMax = item.signedData; break;
    case kPhysicalMin: global_.physicalMin = item.signedData; break;
    case kPhysicalMax: global_.physicalMax = item.signedData; break;
    case kUnitExponent: global_.unitExponent = item.data; break;
    case kUnit: global_.unit = item.data; break;
    case kReportSize:
      if (item.data > 32) return STATUS_COULD_NOT_INTERPRET;
      global_.reportSize = item.data;
      break;
    case kReportId:
      if (item.data == 0 || item.data > 0xFF) return STATUS_COULD_NOT_INTERPRET;
      global_.reportId = static_cast<UCHAR>(item.data);
      break;
    case kReportCount: global_.reportCount = item.data; break;
    case kPush:
      if (pushed_.size() == kMaxPushes) return STATUS_COULD_NOT_INTERPRET;
      pushed_.push_back(global_);
      break;
    case kPop:
      if (pushed_.empty()) return STATUS_COULD_NOT_INTERPRET;
      global_ = pushed_.back();
      pushed_.pop_back();
      break;
    default: break;
  }
  return STATUS_SUCCESS;
}

void Parser::Local(const Item& item) {
  bool explicitPage = item.data > 0xFFFF;
  USAGE page = static_cast<USAGE>(item.data >> 16);
  USAGE usage = static_cast<USAGE>(item.data);
  switch (item.tag) {
    case kUsage: local_.usages.push_back({page, explicitPage, usage, usage}); break;
    case kUsageMin:
      local_.haveMin = true;
      local_.pendingMin = item.data;
      break;
    case kUsageMax:
      if (local_.haveMin) {
        USAGE min = static_cast<USAGE>(local_.pendingMin);
        local_.usages.push_back({page, explicitPage, std::min(min, usage), std::max(min, usage)});
        local_.haveMin = false;
      }
      break;
    case kDesignatorIndex: local_.designatorIndex = item.data; break;
    case kStringIndex: local_.stringIndex = item.data; break;
    default: break;
  }
}

NTSTATUS Parser::OpenCollection(const Item& item) {
  if (open_.size() == kMaxNesting) return STATUS_COULD_NOT_INTERPRET;
  USAGE usage = 0, page = global_.usagePage;
  if (!local_.usages.empty()) {
    usage = local_.usages.front().min;
    if (local_.usages.front().explicitPage) page = local_.usages.front().page;
  }
  LinkNode node{usage, page, 0, 0, 0, 0, static_cast<UCHAR>(item.data), {}};
  if (open_.empty()) {
    if (collections_.size() == 0xFF) return STATUS_COULD_NOT_INTERPRET;
    TopLevelCollection top;
    top.usage = usage;
    top.usagePage = page;
    top.collectionNumber = static_cast<UCHAR>(collections_.size() + 1);
    top.nodes.push_back(node);
    collections_.push_back(std::move(top));
    open_.push_back(0);
    return STATUS_SUCCESS;
  }
  std::vector<LinkNode>& nodes = collections_.back().nodes;
  if (nodes.size() == 0xFFFF) return STATUS_COULD_NOT_INTERPRET;
  USHORT index = static_cast<USHORT>(nodes.size());
  LinkNode& parent = nodes[open_.back()];
  // The newest child comes first; its siblings follow it.
  node.parent = open_.back();
  node.nextSibling = parent.firstChild;
  parent.firstChild = index;
  ++parent.numberOfChildren;
  nodes.push_back(node);
  open_.push_back(index);
  return STATUS_SUCCESS;
}

NTSTATUS Parser::CloseCollection() {
  if (open_.empty()) return STATUS_COULD_NOT_INTERPRET;
  open_.pop_back();
  return STATUS_SUCCESS;
}

NTSTATUS Parser::DataItem(HIDP_REPORT_TYPE type, ULONG flags) {
  if (open_.empty()) return STATUS_COULD_NOT_INTERPRET;
  ULONG bits = global_.reportSize * global_.reportCount;
  if (global_.reportCount > kMaxReportBits || bits > kMaxReportBits) return STATUS_COULD_NOT_INTERPRET;
  UCHAR id = global_.reportId;
  (id == 0 ? usedIdZero_ : usedIds_) = true;
  if (usedIdZero_ && usedIds_) return STATUS_COULD_NOT_INTERPRET;
  auto owner = idOwner_.emplace(id, collections_.back().collectionNumber).first;
  if (owner->second != collections_.back().collectionNumber) return STATUS_COULD_NOT_INTERPRET;
  ULONG& used = bits_[{type, id}];
  if (used + bits > kMaxReportBits) return STATUS_COULD_NOT_INTERPRET;
  ULONG offset = 8 + used;
  used += bits;
  if (bits == 0 || (flags & kConstant) != 0 || local_.usages.empty()) return STATUS_SUCCESS;
  return AddFields(type, flags, offset);
}

NTSTATUS Parser::AddFields(HIDP_REPORT_TYPE type, ULONG flags, ULONG bitOffset) {
  TopLevelCollection& top = collections_.back();
  const bool isArray = (flags & kVariable) == 0;
  const bool isButton = isArray || global_.reportSize == 1;
  const ULONG count = global_.reportCount;
  if (top.fields.size() + local_.usages.size() > kMaxFields) return STATUS_COULD_NOT_INTERPRET;
  ULONG element = 0;        // the first element the next field takes (variable items)
  ULONG arrayIndex = 0;     // the index of the next usage in the array's list
  for (size_t i = 0; i < local_.usages.size(); ++i) {
    const UsageEntry& u = local_.usages[i];
    const bool last = i + 1 == local_.usages.size();
    ULONG span = static_cast<ULONG>(u.max - u.min) + 1;
    ReportField f{};
    f.reportType = static_cast<UCHAR>(type);
    f.reportId = global_.reportId;
    f.isButton = isButton;
    f.isArray = isArray;
    f.isAbsolute = (flags & kRelative) == 0;
    f.hasNull = (flags & kNullState) != 0;
    f.bitField = static_cast<USHORT>(flags);
    f.bitSize = static_cast<USHORT>(global_.reportSize);
    f.linkCollection = open_.back();
    f.usagePage = u.explicitPage ? u.page : global_.usagePage;
    f.usageMin = u.min;
    f.usageMax = u.max;
    f.isRange = u.min != u.max;
    f.stringIndex = static_cast<USHORT>(local_.stringIndex);
    f.designatorIndex = static_cast<USHORT>(local_.designatorIndex);
    f.logicalMin = global_.logicalMin;
    f.logicalMax = global_.logicalMax;
    f.physicalMin = global_.physicalMin;
    f.physicalMax = global_.physicalMax;
    f.unitsExp = global_.unitExponent;
    f.units = global_.unit;
    if (isArray) {
      // Every field of the array names the whole storage.
      if (arrayIndex > 0xFFFF) return STATUS_COULD_NOT_INTERPRET;
      f.bitOffset = static_cast<USHORT>(bitOffset);
      f.reportCount = static_cast<USHORT>(count);
      f.arrayFirstIndex = static_cast<USHORT>(arrayIndex);
      arrayIndex += span;
    } else {
      if (element >= count) break;  // more usages than elements: the rest name nothing
      ULONG take = last ? count - element : std::min(f.isRange ? span : 1u, count - element);
      if (f.isRange && take < span) f.usageMax = static_cast<USAGE>(f.usageMin + take - 1);
      f.isRange = f.usageMin != f.usageMax;
      f.bitOffset = static_cast<USHORT>(bitOffset + element * global_.reportSize);
      f.reportCount = static_cast<USHORT>(take);
      element += take;
    }
    top.fields.push_back(f);
  }
  return STATUS_SUCCESS;
}

NTSTATUS Parser::Main(const Item& item) {
  NTSTATUS status = STATUS_SUCCESS;
  switch (item.tag) {
    case kInput: status = DataItem(HidP_Input, item.data); break;
    case kOutput: status = DataItem(HidP_Output, item.data); break;
    case kFeature: status = DataItem(HidP_Feature, item.data); break;
    case kCollection: status = OpenCollection(item); break;
    case kEndCollection: status = CloseCollection(); break;
    default: break;
  }
  local_ = LocalState{};
  return status;
}

// Data indices in cap order per report type, report lengths, and the report ID table.
NTSTATUS Parser::Finish(DeviceDescription* out) {
  if (!open_.empty() || collections_.empty()) return STATUS_COULD_NOT_INTERPRET;
  for (TopLevelCollection& top : collections_) {
    ULONG next[3] = {};
    for (ReportField& f : top.fields) {
      ULONG& index = next[f.reportType];
      ULONG indices = f.isRange ? static_cast<ULONG>(f.usageMax - f.usageMin) + 1 : 1;
      if (index + indices > 0xFFFF) return STATUS_COULD_NOT_INTERPRET;
      f.dataIndexMin = static_cast<USHORT>(index);
      f.dataIndexMax = static_cast<USHORT>(index + indices - 1);
      index += indices;
    }
  }
  for (const auto& [key, bits] : bits_) {
    UCHAR id = key.second;
    USHORT bytes = static_cast<USHORT>(1 + (bits + 7) / 8);
    UCHAR number = idOwner_[id];
    TopLevelCollection& top = collections_[number - 1];
    top.reportLength[key.first] = std::max(top.reportLength[key.first], bytes);
    auto info = std::find_if(out->reportIds.begin(), out->reportIds.end(),
                             [id](const ReportIdInfo& r) { return r.reportId == id; });
    if (info == out->reportIds.end()) {
      out->reportIds.push_back(ReportIdInfo{id, number, {}});
      info = out->reportIds.end() - 1;
    }
    info->reportLength[key.first] = bytes;
  }
  out->collections = std::move(collections_);
  return STATUS_SUCCESS;
}

NTSTATUS Parser::Run(const UCHAR* d, size_t length, DeviceDescription* out) {
  size_t at = 0;
  while (at < length) {
    Item item{};
    bool isLong = false;
    NTSTATUS status = ReadItem(d, length, &at, &item, &isLong);
    if (!NT_SUCCESS(status)) return status;
    if (isLong) continue;
    switch (item.type) {
      case kMain: status = Main(item); break;
      case kGlobal: status = Global(item); break;
      case kLocal: Local(item); break;
      default: break;
    }
    if (!NT_SUCCESS(status)) return status;
  }
  return Finish(out);
}

}  // namespace

NTSTATUS ParseReportDescriptor(const UCHAR* descriptor, size_t length, DeviceDescription* description) {
  *description = DeviceDescription{};
  Parser parser;
  NTSTATUS status = parser.Run(descriptor, length, description);
  if (!NT_SUCCESS(status)) *description = DeviceDescription{};
  return status;
}

}  // namespace platform::hid
