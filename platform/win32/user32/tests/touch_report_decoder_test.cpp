// Frames of contacts from the reports of touch screens of the shapes devices have.
#include <gtest/gtest.h>

#include <vector>

#include "platform/classdrv/hidparse/hid_preparsed_data.h"
#include "platform/classdrv/hidparse/tests/hid_test_descriptors.h"
#include "platform/win32/user32/touch_report_decoder.h"

namespace {

using platform::win32::user32::TouchContact;
using platform::win32::user32::TouchReportDecoder;

std::vector<UCHAR> Preparsed(const std::vector<UCHAR>& descriptor) {
  platform::hid::DeviceDescription d;
  EXPECT_EQ(platform::hid::ParseReportDescriptor(descriptor.data(), descriptor.size(), &d), STATUS_SUCCESS);
  return d.collections.empty() ? std::vector<UCHAR>{} : platform::hid::BuildPreparsedData(d.collections[0]);
}

// A finger of the multi-touch shapes: state bits (tip 1, in range 2), id, X, Y.
std::vector<UCHAR> FingerReport(UCHAR state, UCHAR id, USHORT x, USHORT y) {
  return {state, id, static_cast<UCHAR>(x), static_cast<UCHAR>(x >> 8), static_cast<UCHAR>(y), static_cast<UCHAR>(y >> 8)};
}

std::vector<UCHAR> Report(UCHAR id, std::initializer_list<std::vector<UCHAR>> fingers, UCHAR count) {
  std::vector<UCHAR> r = {id};
  for (const auto& f : fingers) r.insert(r.end(), f.begin(), f.end());
  r.push_back(count);
  return r;
}

class Decoder {
 public:
  explicit Decoder(const std::vector<UCHAR>& descriptor) : preparsed_(Preparsed(descriptor)) {
    learned_ = decoder_.Learn(reinterpret_cast<PHIDP_PREPARSED_DATA>(preparsed_.data()));
  }
  bool learned() const { return learned_; }
  bool Take(const std::vector<UCHAR>& report, std::vector<TouchContact>* frame) {
    return decoder_.Decode(report.data(), static_cast<ULONG>(report.size()), frame);
  }
  TouchReportDecoder& get() { return decoder_; }

 private:
  std::vector<UCHAR> preparsed_;
  TouchReportDecoder decoder_;
  bool learned_ = false;
};

TEST(TouchReportDecoder, TwoContactsInOneReport) {
  Decoder d(hid_test::TwoContactTouchScreen());
  ASSERT_TRUE(d.learned());
  EXPECT_EQ(d.get().Ranges().xMax, 0x7FFF);
  std::vector<TouchContact> frame;
  ASSERT_TRUE(d.Take(Report(1, {FingerReport(3, 4, 0x100, 0x200), FingerReport(3, 7, 0x7FFF, 0)}, 2), &frame));
  ASSERT_EQ(frame.size(), 2u);
  EXPECT_EQ(frame[0].id, 4u);
  EXPECT_TRUE(frame[0].tip);
  EXPECT_EQ(frame[0].x, 0x100);
  EXPECT_EQ(frame[0].y, 0x200);
  EXPECT_EQ(frame[1].id, 7u);
  EXPECT_EQ(frame[1].x, 0x7FFF);
  // A lifted contact is still in its frame, with its tip up.
  ASSERT_TRUE(d.Take(Report(1, {FingerReport(0, 4, 0x100, 0x200), FingerReport(3, 7, 0x7FFF, 0)}, 2), &frame));
  EXPECT_FALSE(frame[0].tip);
}

TEST(TouchReportDecoder, HybridFramesSpanReports) {
  Decoder d(hid_test::HybridTouchScreen());
  ASSERT_TRUE(d.learned());
  std::vector<TouchContact> frame;
  EXPECT_FALSE(d.Take(Report(1, {FingerReport(3, 1, 10, 10)}, 3), &frame)) << "the first of three contacts";
  EXPECT_FALSE(d.Take(Report(1, {FingerReport(3, 2, 20, 20)}, 0), &frame));
  ASSERT_TRUE(d.Take(Report(1, {FingerReport(1, 3, 30, 30)}, 0), &frame));
  ASSERT_EQ(frame.size(), 3u);
  EXPECT_EQ(frame[2].id, 3u);
  EXPECT_TRUE(frame[2].tip);
  // A report that comes with no frame open and a count of 0 makes none.
  EXPECT_FALSE(d.Take(Report(1, {FingerReport(3, 9, 0, 0)}, 0), &frame));
  // A new count starts the frame again, forgetting one left unfinished.
  EXPECT_FALSE(d.Take(Report(1, {FingerReport(3, 1, 0, 0)}, 2), &frame));
  ASSERT_TRUE(d.Take(Report(1, {FingerReport(3, 5, 0, 0)}, 1), &frame));
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].id, 5u);
}

TEST(TouchReportDecoder, SingleTouchContactsHaveIdOne) {
  Decoder d(hid_test::SingleTouchScreen());
  ASSERT_TRUE(d.learned());
  EXPECT_EQ(d.get().Ranges().xMax, 0x0FFF);
  std::vector<TouchContact> frame;
  ASSERT_TRUE(d.Take({0, 0x03, 0x34, 0x02, 0x00, 0x01}, &frame));
  ASSERT_EQ(frame.size(), 1u);
  EXPECT_EQ(frame[0].id, 1u);
  EXPECT_EQ(frame[0].x, 0x234);
  EXPECT_EQ(frame[0].y, 0x100);
  ASSERT_TRUE(d.Take({0, 0x00, 0x34, 0x02, 0x00, 0x01}, &frame));
  EXPECT_TRUE(frame.empty()) << "out of range: no contact";
}

TEST(TouchReportDecoder, OtherCollectionsAndReportsAreNotTouch) {
  Decoder keyboard(hid_test::BootKeyboard());
  EXPECT_FALSE(keyboard.learned());
  Decoder d(hid_test::KeyboardAndTouchScreen());  // its first collection is the keyboard
  EXPECT_FALSE(d.learned());
  Decoder touch(hid_test::TwoContactTouchScreen());
  std::vector<TouchContact> frame;
  EXPECT_FALSE(touch.Take(Report(2, {FingerReport(3, 4, 1, 1), FingerReport(3, 5, 1, 1)}, 2), &frame)) << "report ID 2 is not its";
  EXPECT_FALSE(touch.Take({1, 3}, &frame)) << "a short report";
}

}  // namespace
