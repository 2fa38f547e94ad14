// The link's I/O controls on a started link device: every code against the device states, the
// handle kinds, the minimum sizes and the alternate display model; the link mode, the JPEG
// settings and their limits, and the controls only kernel callers may use.
#include <gtest/gtest.h>

#include "tdbus_ioctl.h"
#include "drivers/tdbus/tests/link_device_fixture.h"
#include "platform/base/utf16_text.h"
#include "platform/kernel/registry_hive.h"
#include "platform/kernel/syscall.h"

namespace tdbus::testing {
namespace {

using namespace platform::kernel;

std::vector<uint8_t> U32(ULONG value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

class LinkControlTest : public LinkDeviceTest {
 protected:
  HANDLE OpenChannel(const std::u16string& name) {
    HANDLE file = nullptr;
    EXPECT_EQ(Open(name, &file), STATUS_SUCCESS) << platform::NarrowUtf16(name);
    return file;
  }
  void TearDown() override {
    for (HANDLE file : opened_) NtClose(file);
    LinkDeviceTest::TearDown();
  }
  HANDLE Keep(HANDLE file) {
    opened_.push_back(file);
    return file;
  }
  // A REG_BINARY value of the service key's "Parameters"; empty when missing.
  std::vector<UCHAR> ParameterValue(std::u16string_view name) {
    registry::Key key;
    registry::Value value;
    if (registry::OpenKey(registry::RootKey(), u"Machine\\System\\CurrentControlSet\\Services\\tdbus\\Parameters",
                          &key) != STATUS_SUCCESS ||
        registry::QueryValue(key, name, &value) != STATUS_SUCCESS || value.type != REG_BINARY)
      return {};
    return value.data;
  }
  std::vector<HANDLE> opened_;
};

// ---- Every code x state x handle x size x DriverModel -------------------------------------------

enum HandleKind { NoChannel, DataChannel, DisplayChannel, OutOfRangeDisplay, kHandleKinds };
const char* const kHandleNames[] = {"device-wide", "data channel", "display channel", "display 10"};

struct CodeCase {
  const char* name;
  ULONG code;
  std::vector<uint8_t> input;  // at its minimum length
  ULONG output;                // minimum output length
  bool anyState;               // answered outside Working
  bool displayChannel;         // needs a display channel handle
  bool displayModel;           // refused while DriverModel is nonzero
  NTSTATUS status;             // on a display channel in Working with exact sizes
  std::vector<uint8_t> answer;  // the output then
};

std::vector<CodeCase> CodeCases() {
  const std::vector<uint8_t> none;
  const std::vector<uint8_t> zero4 = U32(0);
  return {
      {"QUERY_PRIMARY_CLIENT", IOCTL_TDBUS_QUERY_PRIMARY_CLIENT, none, 4, true, true, false, STATUS_SUCCESS, U32(0)},
      {"SET_DISPLAY_PARAM", IOCTL_TDBUS_SET_DISPLAY_PARAM, zero4, 0, false, true, false, STATUS_SUCCESS, none},
      {"QUERY_SECONDARY_CLIENT", IOCTL_TDBUS_QUERY_SECONDARY_CLIENT, none, 4, true, true, false, STATUS_SUCCESS, U32(0)},
      {"GET_CLIENT_CONTEXT", IOCTL_TDBUS_GET_CLIENT_CONTEXT, U32(0xF003), sizeof(PVOID), false, false, false,
       STATUS_ACCESS_DENIED, none},
      {"SET_ROTATION", IOCTL_TDBUS_SET_ROTATION, zero4, 0, false, true, false, STATUS_SUCCESS, none},
      {"GET_DEVICE_INFO", IOCTL_TDBUS_GET_DEVICE_INFO, none, 16, false, false, false, STATUS_SUCCESS,
       std::vector<uint8_t>(16, 0)},
      {"GET_DISPLAY_PARAM", IOCTL_TDBUS_GET_DISPLAY_PARAM, none, 4, false, true, false, STATUS_SUCCESS, U32(0)},
      {"GET_ROTATION", IOCTL_TDBUS_GET_ROTATION, none, 4, false, true, false, STATUS_SUCCESS, U32(0)},
      {"NOP", IOCTL_TDBUS_NOP, zero4, 0, false, false, false, STATUS_SUCCESS, none},
      {"GET_DISPLAY_INTERFACE", IOCTL_TDBUS_GET_DISPLAY_INTERFACE, Words({0, 0, 0xF003, 0, 0, 0, 0, 0, 0}),
       sizeof(TDBUS_DISPLAY_INTERFACE), false,
       false, true, STATUS_ACCESS_DENIED, none},
      {"GET_LINK_INFO", IOCTL_P2USBDDI_GET_LINK_INFO, none, 16, false, true, false, STATUS_SUCCESS,
       Words({0, 0xFFFFFFFF, 0, 1})},
      // Clearing an association that was never made.
      {"ASSOCIATE_DISP", IOCTL_P2USBDDI_ASSOCIATE_DISP, Words({0xFFFFFFFF, 0, 1, 0}), 16, false, true, true,
       STATUS_UNSUCCESSFUL, none},
      {"GET_LINK_MODE", IOCTL_TDBUS_GET_LINK_MODE, none, 4, false, false, true, STATUS_SUCCESS, U32(0)},
      {"SET_LINK_MODE", IOCTL_TDBUS_SET_LINK_MODE, zero4, 0, false, false, true, STATUS_SUCCESS, none},
      // Outside link mode 1.
      {"ATTACH_DISPLAY", IOCTL_TDBUS_ATTACH_DISPLAY, Words({0, 0, 0}), 0, false, false, true, STATUS_UNSUCCESSFUL,
       none},
      {"DETACH_DISPLAY", IOCTL_TDBUS_DETACH_DISPLAY, zero4, 0, false, false, true, STATUS_UNSUCCESSFUL, none},
      {"GET_USB_SPEED", IOCTL_TDBUS_GET_USB_SPEED, none, 4, false, false, false, STATUS_SUCCESS, U32(2)},
      {"GET_REVISION", IOCTL_TDBUS_GET_REVISION, none, 4, false, false, false, STATUS_SUCCESS, U32(3)},
      {"GET_DEVICE_FLAGS", IOCTL_TDBUS_GET_DEVICE_FLAGS, none, 4, false, false, false, STATUS_SUCCESS, U32(0x10007)},
      {"QUERY_COMPRESSION", IOCTL_TDBUS_QUERY_COMPRESSION, none, 8, false, false, false, STATUS_SUCCESS,
       std::vector<uint8_t>(8, 0)},
      {"SET_COMPRESSION", IOCTL_TDBUS_SET_COMPRESSION, Words({0, 0}), 0, false, false, true, STATUS_SUCCESS, none},
      {"NOP_NEITHER", IOCTL_TDBUS_NOP_NEITHER, none, 0, false, false, false, STATUS_SUCCESS, none},
      // No slot holds display id 5.
      {"GET_DISPLAY_NUMBER", IOCTL_TDBUS_GET_DISPLAY_NUMBER, U32(5), 4, false, false, false, STATUS_SUCCESS,
       U32(0xFFFFFFFF)},
      {"GET_VERSION", IOCTL_TDBUS_GET_VERSION, none, 8, false, false, false, STATUS_SUCCESS, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"0x2221A0", 0x2221A0, none, 0, true, false, false, STATUS_INVALID_PARAMETER, none},
      {"controller-side 0x22260C", 0x22260C, none, 0, false, false, false, STATUS_INVALID_PARAMETER, none},
      {"controller-side 0x222AB4", 0x222AB4, none, 0, false, false, false, STATUS_INVALID_PARAMETER, none},
  };
}

struct Expected {
  NTSTATUS status;
  std::vector<uint8_t> answer;
};

Expected ExpectedReply(const CodeCase& c, ULONG state, HandleKind handle, bool sized, bool driverModel) {
  if (state != Working && !c.anyState) return {STATUS_INVALID_DEVICE_STATE, {}};
  if (c.code == IOCTL_TDBUS_QUERY_READY) {
    if (!sized) return {STATUS_BUFFER_TOO_SMALL, {}};
    if (state == SurpriseRemoved) return {STATUS_SUCCESS, U32(0)};
    if (handle == NoChannel) return {STATUS_SUCCESS, U32(1)};
    if (handle == DisplayChannel) return {STATUS_SUCCESS, U32(0)};  // its slot holds no display
    return {STATUS_INVALID_PARAMETER, {}};
  }
  if (!sized) return {STATUS_BUFFER_TOO_SMALL, {}};
  if (c.displayModel && driverModel) return {STATUS_UNSUCCESSFUL, {}};
  if (c.displayChannel && handle != DisplayChannel) return {STATUS_INVALID_PARAMETER, {}};
  return {c.status, NT_SUCCESS(c.status) ? c.answer : std::vector<uint8_t>{}};
}

TEST_F(LinkControlTest, EveryCodeAnswersByStateHandleSizeAndDisplayModel) {
  HANDLE handles[kHandleKinds] = {Keep(OpenChannel(u"")), Keep(OpenChannel(u"\\DmaSet1")),
                                  Keep(OpenChannel(u"\\DISP03")), Keep(OpenChannel(u"\\DISP10"))};
  std::vector<CodeCase> cases = CodeCases();
  cases.push_back({"QUERY_READY", IOCTL_TDBUS_QUERY_READY, {}, 4, true, false, false, STATUS_SUCCESS, {}});
  for (ULONG state : {ULONG{Working}, ULONG{Stopped}, ULONG{SurpriseRemoved}}) {
    for (bool driverModel : {false, true}) {
      Extension()->DeviceState = state;
      Extension()->DriverModel = driverModel ? 1 : 0;
      for (const CodeCase& c : cases) {
        // Exact sizes, then the input and the output one byte short.
        struct Size {
          size_t input;
          ULONG output;
        };
        std::vector<Size> sizes = {{c.input.size(), c.output}};
        if (!c.input.empty()) sizes.push_back({c.input.size() - 1, c.output});
        if (c.output != 0) sizes.push_back({c.input.size(), c.output - 1});
        for (int handle = 0; handle < kHandleKinds; ++handle) {
          for (const Size& size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " state " + std::to_string(state) + " DriverModel " +
                         std::to_string(driverModel) + " on " + kHandleNames[handle] + " in " +
                         std::to_string(size.input) + " out " + std::to_string(size.output));
            bool sized = size.input == c.input.size() && size.output == c.output;
            Expected expected = ExpectedReply(c, state, static_cast<HandleKind>(handle), sized, driverModel);
            Reply reply = Control(handles[handle], c.code,
                                  std::vector<uint8_t>(c.input.begin(), c.input.begin() + size.input), size.output);
            EXPECT_EQ(reply.status, expected.status);
            ASSERT_EQ(reply.information, expected.answer.size());
            EXPECT_TRUE(std::equal(expected.answer.begin(), expected.answer.end(), reply.output.begin()));
            EXPECT_TRUE(std::all_of(reply.output.begin() + reply.information, reply.output.end(),
                                    [](uint8_t b) { return b == 0xEE; }))
                << "nothing is written beyond Information";
          }
        }
      }
    }
  }
  Extension()->DeviceState = Working;
  Extension()->DriverModel = 0;
  EXPECT_TRUE(WaitForIdle());
}

// ---- Link mode, speed and JPEG settings ---------------------------------------------------------

TEST_F(LinkControlTest, TheLinkModeIsStoredAsGivenAndSaved) {
  HANDLE file = Keep(OpenChannel(u"\\DmaSet1"));
  for (ULONG mode : {1u, 2u, 7u, 0u}) {
    SCOPED_TRACE(mode);
    Reply set = Control(file, IOCTL_TDBUS_SET_LINK_MODE, U32(mode), 0);
    EXPECT_EQ(set.status, STATUS_SUCCESS);
    EXPECT_EQ(set.information, 0u);
    Reply get = Control(file, IOCTL_TDBUS_GET_LINK_MODE, {}, 4);
    EXPECT_EQ(get.status, STATUS_SUCCESS);
    EXPECT_EQ(get.output, U32(mode));
    EXPECT_EQ(ParameterValue(u"LinkMode"), U32(mode));
  }
}

TEST_F(LinkControlTest, CompressionSettingsTakeOnlyValuesWithinTheirLimits) {
  struct Settings {
    UCHAR enable, quality, sampling;
    ULONG throughPut;
    bool operator==(const Settings&) const = default;
  };
  auto input = [](UCHAR flags, ULONG extension, UCHAR sampling, UCHAR quality, USHORT throughPut, size_t length) {
    std::vector<uint8_t> bytes = {0, 0, flags, 0};
    std::vector<uint8_t> size = U32(extension);
    bytes.insert(bytes.end(), size.begin(), size.end());
    bytes.insert(bytes.end(), {sampling, quality, static_cast<uint8_t>(throughPut), static_cast<uint8_t>(throughPut >> 8)});
    bytes.resize(length);
    return bytes;
  };
  const Settings defaults{0, 75, 3, 0xFFFF};
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
    Settings after;
  } cases[] = {
      {"8 bytes, bit 0 set: on with the current values", input(1, 4, 0, 10, 500, 8), {1, 75, 3, 0xFFFF}},
      {"bit 0 clear: off, nothing else read", input(0, 4, 0, 10, 500, 12), {0, 75, 3, 0xFFFF}},
      {"all taken", input(1, 4, 0, 100, 500, 12), {1, 100, 0, 500}},
      {"sampling 4 and quality 101 refused", input(1, 4, 4, 101, 500, 12), {1, 75, 3, 500}},
      {"throughput 0 turns it off", input(1, 4, 2, 50, 0, 12), {0, 50, 2, 0}},
      {"an extension under 4 bytes is not read", input(1, 3, 0, 10, 500, 12), {1, 75, 3, 0xFFFF}},
      {"an announced extension the input lacks is not read", input(1, 4, 0, 10, 500, 11), {1, 75, 3, 0xFFFF}},
  };
  HANDLE file = Keep(OpenChannel(u""));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Extension()->EnableJpeg = defaults.enable;
    Extension()->Quality = defaults.quality;
    Extension()->Sampling = defaults.sampling;
    Extension()->ThroughPut = defaults.throughPut;
    Reply reply = Control(file, IOCTL_TDBUS_SET_COMPRESSION, c.input, 0);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 0u);
    Settings now{Extension()->EnableJpeg, Extension()->Quality, Extension()->Sampling, Extension()->ThroughPut};
    EXPECT_TRUE(now == c.after) << "on " << int(now.enable) << " quality " << int(now.quality) << " sampling "
                                << int(now.sampling) << " throughput " << now.throughPut;
  }
}

TEST_F(LinkControlTest, QueryCompressionReturnsTheCallersFirstBytesAndZerosForTheRest) {
  HANDLE file = Keep(OpenChannel(u""));
  struct Case {
    std::vector<uint8_t> input;
    std::vector<uint8_t> answer;
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {{0x11, 0x22}, {0x11, 0x22, 0, 0, 0, 0, 0, 0}},
      {{0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}},
      {{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    Reply reply = Control(file, IOCTL_TDBUS_QUERY_COMPRESSION, c.input, 8);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 8u);
    EXPECT_EQ(reply.output, c.answer);
  }
}

// ---- Controls for kernel callers ----------------------------------------------------------------

TEST_F(LinkControlTest, ClientContextAndDisplayInterfaceServeKernelCallersOnly) {
  int client = 0;
  Extension()->DisplaySlots[3].PrimaryContext = &client;
  HANDLE display = Keep(OpenChannel(u"\\DISP03"));
  std::vector<uint8_t> address(sizeof(PVOID));
  PVOID context = &client;
  std::memcpy(address.data(), &context, sizeof context);
  const std::vector<uint8_t> interfaceRequest = Words({0, 0, 0xF003, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* what;
    bool kernel;
    ULONG code;
    std::vector<uint8_t> input;
    ULONG output;
    NTSTATUS status;
    std::vector<uint8_t> answer;
  } cases[] = {
      {"context of slot 3", true, IOCTL_TDBUS_GET_CLIENT_CONTEXT, U32(0xF003), sizeof(PVOID), STATUS_SUCCESS, address},
      {"context from user mode", false, IOCTL_TDBUS_GET_CLIENT_CONTEXT, U32(0xF003), sizeof(PVOID),
       STATUS_ACCESS_DENIED, {}},
      {"context of a slot without client", true, IOCTL_TDBUS_GET_CLIENT_CONTEXT, U32(0xF004), sizeof(PVOID),
       STATUS_UNSUCCESSFUL, {}},
      {"context of display 10", true, IOCTL_TDBUS_GET_CLIENT_CONTEXT, U32(0xF00A), sizeof(PVOID),
       STATUS_INVALID_PARAMETER, {}},
      {"context without the channel id", true, IOCTL_TDBUS_GET_CLIENT_CONTEXT, {3, 0xF0, 0}, sizeof(PVOID),
       STATUS_BUFFER_TOO_SMALL, {}},
      {"context into a short output", true, IOCTL_TDBUS_GET_CLIENT_CONTEXT, U32(0xF003), sizeof(PVOID) - 1,
       STATUS_BUFFER_TOO_SMALL, {}},
      {"display interface from user mode", false, IOCTL_TDBUS_GET_DISPLAY_INTERFACE, interfaceRequest,
       sizeof(TDBUS_DISPLAY_INTERFACE), STATUS_ACCESS_DENIED, {}},
      {"display interface of display 10", true, IOCTL_TDBUS_GET_DISPLAY_INTERFACE,
       Words({0, 0, 0xF00A, 0, 0, 0, 0, 0, 0}), sizeof(TDBUS_DISPLAY_INTERFACE), STATUS_INVALID_PARAMETER, {}},
#ifdef _WIN64
      {"display interface into the x86 record's size", true, IOCTL_TDBUS_GET_DISPLAY_INTERFACE, interfaceRequest,
       164, STATUS_BUFFER_TOO_SMALL, {}},
#else
      {"display interface one byte short of the x86 record", true, IOCTL_TDBUS_GET_DISPLAY_INTERFACE,
       interfaceRequest, 163, STATUS_BUFFER_TOO_SMALL, {}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reply reply = c.kernel ? KernelControl(c.code, c.input, c.output) : Control(display, c.code, c.input, c.output);
    EXPECT_EQ(reply.status, c.status);
    ASSERT_EQ(reply.information, c.answer.size());
    EXPECT_TRUE(std::equal(c.answer.begin(), c.answer.end(), reply.output.begin()));
  }
  Extension()->DisplaySlots[3].PrimaryContext = nullptr;
}

}  // namespace
}  // namespace tdbus::testing
