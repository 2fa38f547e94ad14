// Touch screens learnt from the preparsed data of report descriptors built here, and their input
// reports, written bit by bit in descriptor order, turned into touch frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivers/tditfltr/touch_translation.h"
#include "platform/classdrv/hidparse/hid_preparsed_data.h"

namespace {

using Bytes = std::vector<UCHAR>;

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Item(UCHAR prefix, LONG value) {
  return {static_cast<UCHAR>(prefix | 3), static_cast<UCHAR>(value), static_cast<UCHAR>(value >> 8),
          static_cast<UCHAR>(value >> 16), static_cast<UCHAR>(value >> 24)};
}

// One value of the Generic Desktop page with its logical range and bit size.
Bytes Axis(UCHAR usage, LONG min, LONG max, UCHAR bits) {
  return Join({{0x05, 0x01, 0x09, usage}, Item(0x14, min), Item(0x24, max), {0x75, bits, 0x95, 0x01, 0x81, 0x02}});
}

struct FingerShape {
  bool contactId = true;
  bool confidence = true;
  LONG xMin = 0, xMax = 4095;
  UCHAR axisBits = 16;
  bool idRange = false;  // the Contact Identifier as a usage range
};

// Tip Switch, In Range (and Confidence) bits padded to a byte, an 8-bit Contact Identifier, X, Y.
Bytes Finger(const FingerShape& f) {
  UCHAR states = f.confidence ? 3 : 2;
  Bytes finger = {0x05, 0x0D, 0x09, 0x22, 0xA1, 0x02, 0x09, 0x42, 0x09, 0x32};
  if (f.confidence) finger.insert(finger.end(), {0x09, 0x47});
  finger = Join({finger, {0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, states, 0x81, 0x02, 0x95,
                          static_cast<UCHAR>(8 - states), 0x81, 0x03}});
  if (f.idRange) finger = Join({finger, {0x19, 0x51, 0x29, 0x52, 0x15, 0x00, 0x25, 0x0F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02}});
  else if (f.contactId) finger = Join({finger, {0x09, 0x51, 0x15, 0x00, 0x25, 0x0F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}});
  return Join({finger, Axis(0x30, f.xMin, f.xMax, f.axisBits), Axis(0x31, 0, 4095, f.axisBits), {0xC0}});
}

// A Touch Screen collection of report ID 1 with `fingers` fingers and, when `countMax`, a Contact
// Count (8 bits) and a 16-bit Scan Time after them.
Bytes TouchScreen(int fingers, const FingerShape& shape, UCHAR countMax) {
  Bytes d = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x01};
  for (int i = 0; i < fingers; ++i) d = Join({d, Finger(shape)});
  if (countMax != 0) {
    d = Join({d, {0x05, 0x0D, 0x09, 0x54, 0x15, 0x00, 0x25, countMax, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}});
    d = Join({d, {0x09, 0x56, 0x15, 0x00}, Item(0x24, 0xFFFF), {0x75, 0x10, 0x95, 0x01, 0x81, 0x02}});
  }
  return Join({d, {0xC0}});
}

// A report written field by field, low bits first.
class ReportWriter {
 public:
  explicit ReportWriter(UCHAR id) { Put(id, 8); }
  ReportWriter& Put(ULONG64 value, int bits) {
    for (int i = 0; i < bits; ++i, ++bit_) {
      if (bit_ / 8 >= bytes_.size()) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_[bit_ / 8] |= static_cast<UCHAR>(1 << (bit_ % 8));
    }
    return *this;
  }
  // States tip, in range (, confidence) padded to 8 bits, then id, X, Y.
  ReportWriter& Contact(const FingerShape& f, int tip, int inRange, int confidence, UCHAR id, ULONG64 x, ULONG64 y) {
    Put(tip, 1).Put(inRange, 1);
    if (f.confidence) Put(confidence, 1);
    Put(0, f.confidence ? 5 : 6);
    if (f.contactId) Put(id, 8);
    return Put(x, f.axisBits).Put(y, f.axisBits);
  }
  Bytes Done(size_t length) {
    bytes_.resize(length, 0);
    return bytes_;
  }

 private:
  Bytes bytes_;
  size_t bit_ = 0;
};

class LearntScreen {
 public:
  explicit LearntScreen(const Bytes& descriptor) {
    platform::hid::DeviceDescription d;
    EXPECT_EQ(platform::hid::ParseReportDescriptor(descriptor.data(), descriptor.size(), &d), STATUS_SUCCESS);
    if (!d.collections.empty()) preparsed_ = platform::hid::BuildPreparsedData(d.collections[0]);
    screen.DeviceNumber = 3;
    status = TouchLearnLayout(reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed_.data()), &screen);
  }
  ~LearntScreen() { TouchFreeLayout(&screen); }

  // The frames sent for the buffer, as "count: id/state x y, ..."; `seen` whether it held a
  // touch report.
  std::vector<std::string> Translate(const Bytes& buffer, bool* seen = nullptr) {
    frames_.clear();
    BOOLEAN held = TouchTranslateBuffer(&screen, buffer.data(), static_cast<ULONG>(buffer.size()), Sink, this);
    if (seen != nullptr) *seen = held != FALSE;
    return frames_;
  }
  ULONG ReportLength() const { return screen.Caps.InputReportByteLength; }

  TOUCH_SCREEN screen{};
  NTSTATUS status;

 private:
  static NTSTATUS Sink(PVOID context, const UCHAR* frame, ULONG size) {
    auto self = static_cast<LearntScreen*>(context);
    std::string text = "device " + std::to_string(frame[0]) + ", " + std::to_string(frame[1]) + ":";
    for (ULONG c = 4; c + 5 <= size; c += 5) {
      text += " " + std::to_string(frame[c] >> 4) + "/" + std::to_string(frame[c] & 0xF) + " " +
              std::to_string(frame[c + 1] | frame[c + 2] << 8) + " " + std::to_string(frame[c + 3] | frame[c + 4] << 8);
    }
    self->frames_.push_back(text);
    return STATUS_SUCCESS;
  }
  Bytes preparsed_;
  std::vector<std::string> frames_;
};

TEST(TouchLayout, LearnsFingersFromThePreparsedDataOrLeavesTheDeviceAlone) {
  FingerShape plain, noIds, range, flat;
  noIds.contactId = false;
  range.idRange = true;
  flat.xMin = flat.xMax = 100;
  const Bytes mouse = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x30, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x06, 0xC0};
  struct Case {
    const char* what;
    Bytes descriptor;
    NTSTATUS status;
    ULONG fingers;
  } cases[] = {
      {"two-finger hybrid", TouchScreen(2, plain, 4), STATUS_SUCCESS, 2},
      {"ten fingers", TouchScreen(10, plain, 10), STATUS_SUCCESS, 10},
      {"single touch without ids", TouchScreen(1, noIds, 0), STATUS_SUCCESS, 1},
      {"a range among the digitizer values", TouchScreen(1, range, 1), STATUS_NOT_SUPPORTED, 0},
      {"X minimum = maximum", TouchScreen(1, flat, 0), STATUS_NOT_SUPPORTED, 0},
      {"a mouse", mouse, STATUS_NOT_SUPPORTED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LearntScreen learnt(c.descriptor);
    EXPECT_EQ(learnt.status, c.status);
    EXPECT_EQ(learnt.screen.FingerCount, c.fingers);
    if (c.status != STATUS_SUCCESS) {
      EXPECT_EQ(learnt.screen.Report, nullptr);  // nothing stays allocated
      continue;
    }
    EXPECT_EQ(learnt.screen.ReportId, 1);
    EXPECT_EQ(learnt.screen.ReportBufferSize, 4096u);
  }
}

TEST(TouchTranslation, BuildsOneFrameOverTheReportsOfAHybridScreen) {
  FingerShape f;
  LearntScreen learnt(TouchScreen(2, f, 4));
  ASSERT_EQ(learnt.status, STATUS_SUCCESS);
  size_t length = learnt.ReportLength();
  // First report: count 4 and two fingers; second: count 0 and the other two.
  Bytes first = ReportWriter(1).Contact(f, 1, 1, 1, 1, 0, 0).Contact(f, 1, 1, 0, 2, 4095, 4095).Put(4, 8).Put(0x1234, 16).Done(length);
  Bytes second = ReportWriter(1).Contact(f, 0, 1, 0, 3, 2048, 0).Contact(f, 1, 0, 1, 4, 10, 10).Put(0, 8).Done(length);
  EXPECT_EQ(learnt.Translate(first), std::vector<std::string>{});
  EXPECT_EQ(learnt.Translate(second),
            std::vector<std::string>{"device 3, 4: 1/7 0 0 2/3 32767 32767 3/1 16387 0 4/0 80 80"});
  EXPECT_EQ(learnt.screen.LastFrame[2] | learnt.screen.LastFrame[3] << 8, 0x1234);  // scan time of the first

  // Another report id is left alone; two reports in one buffer give a frame each.
  bool seen = true;
  Bytes other = ReportWriter(2).Done(length);
  EXPECT_EQ(learnt.Translate(other, &seen), std::vector<std::string>{});
  EXPECT_FALSE(seen);
  Bytes one = ReportWriter(1).Contact(f, 1, 1, 1, 5, 0, 0).Contact(f, 0, 0, 0, 0, 0, 0).Put(1, 8).Done(length);
  EXPECT_EQ(learnt.Translate(Join({one, other, one}), &seen),
            (std::vector<std::string>{"device 3, 1: 5/7 0 0", "device 3, 1: 5/7 0 0"}));
  EXPECT_TRUE(seen);
  // Ids above 10 are skipped; a count above its logical maximum is cut to it.
  Bytes eleven = ReportWriter(1).Contact(f, 1, 1, 1, 11, 0, 0).Contact(f, 1, 1, 1, 6, 0, 0).Put(2, 8).Done(length);
  EXPECT_EQ(learnt.Translate(eleven), std::vector<std::string>{"device 3, 1: 6/7 0 0"});
}

// Without a Confidence field a touching contact has every state bit.
TEST(TouchTranslation, GivesSingleTouchContactsIdOneAndScalesOverTheLogicalRange) {
  struct Case {
    const char* what;
    LONG xMin, xMax;
    UCHAR bits;
    ULONG64 x;
    const char* frame;
  } cases[] = {
      {"minimum", 100, 4195, 16, 100, "device 3, 1: 1/7 0 0"},
      {"maximum", 100, 4195, 16, 4195, "device 3, 1: 1/7 32767 0"},
      {"midpoint", 100, 4195, 16, 2147, "device 3, 1: 1/7 16379 0"},
      {"below the minimum", 100, 4195, 16, 50, "device 3, 1: 1/7 0 0"},
      {"a 20-bit field", 0, 0xFFFFF, 20, 0xFFFFF, "device 3, 1: 1/7 32767 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FingerShape f;
    f.contactId = false;
    f.confidence = false;
    f.xMin = c.xMin;
    f.xMax = c.xMax;
    f.axisBits = c.bits;
    LearntScreen learnt(TouchScreen(1, f, 0));
    ASSERT_EQ(learnt.status, STATUS_SUCCESS);
    Bytes report = ReportWriter(1).Contact(f, 1, 1, 0, 0, c.x, 0).Done(learnt.ReportLength());
    EXPECT_EQ(learnt.Translate(report), std::vector<std::string>{c.frame});
  }
}

}  // namespace
