#include "hid_preparsed_data.h"

#include <cstring>

namespace platform::hid {
namespace {

constexpr ULONG kMagic = 0x50444948;  // "HIDP"

}  // namespace

std::vector<UCHAR> BuildPreparsedData(const TopLevelCollection& collection) {
  PreparsedHeader header{};
  header.magic = kMagic;
  header.usage = collection.usage;
  header.usagePage = collection.usagePage;
  std::memcpy(header.reportLength, collection.reportLength, sizeof header.reportLength);
  header.nodeCount = static_cast<USHORT>(collection.nodes.size());
  header.fieldCount = static_cast<USHORT>(collection.fields.size());
  size_t nodeBytes = collection.nodes.size() * sizeof(LinkNode);
  size_t fieldBytes = collection.fields.size() * sizeof(ReportField);
  header.size = static_cast<ULONG>(sizeof header + nodeBytes + fieldBytes);
  std::vector<UCHAR> block(header.size);
  std::memcpy(block.data(), &header, sizeof header);
  if (nodeBytes != 0) std::memcpy(block.data() + sizeof header, collection.nodes.data(), nodeBytes);
  if (fieldBytes != 0) std::memcpy(block.data() + sizeof header + nodeBytes, collection.fields.data(), fieldBytes);
  return block;
}

PreparsedView ViewPreparsedData(const void* block) {
  if (block == nullptr) return {};
  auto* header = static_cast<const PreparsedHeader*>(block);
  if (header->magic != kMagic) return {};
  size_t expected = sizeof *header + header->nodeCount * sizeof(LinkNode) + header->fieldCount * sizeof(ReportField);
  if (header->size != expected || header->nodeCount == 0) return {};
  auto* bytes = static_cast<const UCHAR*>(block);
  PreparsedView view;
  view.header = header;
  view.nodes = reinterpret_cast<const LinkNode*>(bytes + sizeof *header);
  view.fields = reinterpret_cast<const ReportField*>(bytes + sizeof *header + header->nodeCount * sizeof(LinkNode));
  return view;
}

}  // namespace platform::hid
