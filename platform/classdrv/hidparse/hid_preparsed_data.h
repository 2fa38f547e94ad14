// Preparsed data: one top-level collection's description as one flat block of bytes, which the
// class driver copies to its clients (kernel filters and user mode alike) and which every HidP_
// function reads. The block is a header, the link collection nodes and the fields; it carries no
// pointers, so a copy anywhere is as good as the original.
#pragma once

#include <vector>

#include "hid_report_descriptor.h"

namespace platform::hid {

struct PreparsedHeader {
  ULONG magic;
  ULONG size;  // of the whole block
  USAGE usage, usagePage;
  USHORT reportLength[3];
  USHORT nodeCount;
  USHORT fieldCount;
  USHORT reserved;
};

std::vector<UCHAR> BuildPreparsedData(const TopLevelCollection& collection);

// The parts of a block, when it is one (null otherwise).
struct PreparsedView {
  const PreparsedHeader* header = nullptr;
  const LinkNode* nodes = nullptr;
  const ReportField* fields = nullptr;
};
PreparsedView ViewPreparsedData(const void* block);

}  // namespace platform::hid
