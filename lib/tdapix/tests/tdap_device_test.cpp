// The device object against a scripted link device: the factory's refusals, and a hostile peer
// whose crafted control messages the far end plays to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kq_unknown.h"
#include "lib/tdapix/tdap_display_descriptor.h"
#include "lib/tdapix/tdap_library.h"
#include "lib/tdapix/tdap_message.h"
#include "lib/tdapix/tdap_remote_display_message.h"
#include "lib/tdapix/tests/device_event_log.h"
#include "lib/tdapix/tests/library_on_link_device.h"
#include "lib/tdapix/tests/recording_graphic_children.h"
#include "lib/tdapix/tests/recording_input_library.h"
#include "lib/tdftapix/tests/link_test_device.h"
#include "platform/base/platform_clock.h"
#include "platform/win32/kernel32/module_loader_control.h"
#include "platform/win32/kernel32/private_profile.h"
#include "tdap_api.h"
#include "tdbus_guid.h"
#include "tdbus_ioctl.h"
#include "testkit/condition_poll.h"
#include "testkit/temp_drives.h"

namespace {

using tdap_test::DeviceEvent;
using tdap_test::DeviceEventLog;
using tdft_test::LinkTestDevice;

constexpr ULONGLONG kPeerInstance = 0x0000123400005678ull;

std::vector<BYTE> Bytes(const TdstMessage& message) {
  const BYTE* first = reinterpret_cast<const BYTE*>(&message);
  return std::vector<BYTE>(first, first + sizeof(message));
}

TdstHostInfo PeerHost(const char16_t* name = u"PEER") {
  TdstHostInfo host{};
  host.version = 1;
  host.side = 1;
  host.usbSpeed = 1;
  for (int i = 0; name[i] != 0 && i < 32; ++i) host.computerName[i] = name[i];
  host.instanceId = kPeerInstance;
  host.osClass = 14;
  host.flags = 3;
  host.disableTransferMask = 0x0F;
  host.brand = 7;
  return host;
}

TdstMessage Hello(const TdstHostInfo& host, bool answer = false) {
  TdstMessage message = MakeTdstMessage(answer ? TDST_CMD_HELLO | TDST_RESPONSE : TDST_CMD_HELLO, 0, sizeof(host));
  std::memcpy(message.payload, &host, sizeof(host));
  return message;
}

TdstMessage WithU32(BYTE command, BYTE status, ULONG value) {
  TdstMessage message = MakeTdstMessage(command, status, 8);
  std::memcpy(message.payload, &value, sizeof(value));
  return message;
}

class TdapDeviceTest : public tdap_test::LibraryOnLinkDevice {
 protected:
  void TearDown() override {
    if (m_device != nullptr) {
      m_device->Stop();
      m_device->Release();
    }
    m_link.reset();
    LibraryOnLinkDevice::TearDown();
  }

  HRESULT Create(const char16_t* path) {
    return CreateTandorDevice(&m_device, nullptr, &GUID_DEVINTERFACE_TDBUS, path, nullptr);
  }
  // A started device that has sent its own hello.
  void StartDevice() {
    ASSERT_EQ(Create(m_devicePath.c_str()), S_OK);
    ASSERT_EQ(m_device->Start(&DeviceEventLog::Post, m_log.get()), S_OK);
    ASSERT_TRUE(m_link->WaitForWrites(1));
  }
  // The device's status 2 with the good peer.
  void Introduce(BYTE peerFlags = 3) {
    StartDevice();
    TdstHostInfo peer = PeerHost();
    peer.flags = peerFlags;
    m_link->Sends(Bytes(Hello(peer)));
    ASSERT_TRUE(m_log->WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT}));
  }
  // The commands (answers with bit 7) of the device's writes, in order.
  std::vector<int> Commands() {
    std::vector<int> commands;
    for (const auto& write : m_link->Writes()) commands.push_back(write.size() >= 8 ? write[6] : -1);
    return commands;
  }
  // The write with this command, the last one.
  TdstMessage LastWritten(BYTE command) {
    TdstMessage found{};
    for (const auto& write : m_link->Writes()) {
      if (write.size() == sizeof(TdstMessage) && write[6] == command) std::memcpy(&found, write.data(), sizeof(found));
    }
    return found;
  }
  // Whether an alive value the peer sends now arrives: the device still reads in step.
  bool ReadsAliveValue(ULONGLONG value) {
    TdstMessage alive = MakeTdstMessage(TDST_CMD_ALIVE, 0, 8);
    std::memcpy(alive.payload, &value, sizeof(value));
    m_link->Sends(Bytes(alive));
    ITandorInstance* instance = nullptr;
    if (m_device->QueryInterface(IID_ITandorInstance, reinterpret_cast<void**>(&instance)) != S_OK) return false;
    const bool arrived = tdlink::testing::PollUntil([&] { return instance->GetRemoteAliveValue() == value; },
                                                    std::chrono::seconds(20));
    instance->Release();
    return arrived;
  }
  bool Written(BYTE command, size_t count = 1) {
    return tdlink::testing::PollUntil(
        [&] {
          size_t n = 0;
          for (int c : Commands()) n += c == command ? 1 : 0;
          return n >= count;
        },
        std::chrono::seconds(20));
  }

  ITandorDevice* m_device = nullptr;
  std::unique_ptr<DeviceEventLog> m_log = std::make_unique<DeviceEventLog>();
};

TEST_F(TdapDeviceTest, TheFactoryRefusesBadArgumentsAndDriversAndLeavesNothingOpen) {
  EXPECT_EQ(CreateTandorDevice(nullptr, nullptr, &GUID_DEVINTERFACE_TDBUS, m_devicePath.c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(Create(u""), E_INVALIDARG);
  const std::u16string tooLong(260, u'x');
  EXPECT_EQ(Create(tooLong.c_str()), E_INVALIDARG);
  EXPECT_EQ(Create((m_devicePath + u"x").c_str()), static_cast<HRESULT>(0x80040004));
  EXPECT_TRUE(m_link->Controls().empty());
  m_link->Behaviour().linkMode = 3;
  EXPECT_EQ(Create(m_devicePath.c_str()), E_FAIL);
  m_link->Behaviour().linkModeStatus = STATUS_UNSUCCESSFUL;
  EXPECT_NE(Create(m_devicePath.c_str()), S_OK);
  EXPECT_EQ(m_device, nullptr);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), m_baseline);
}

TEST_F(TdapDeviceTest, ADriverLeftInLinkModeOneOrTwoIsResetToZero) {
  for (ULONG mode : {1u, 2u}) {
    m_link->Behaviour().linkMode = mode;
    ASSERT_EQ(Create(m_devicePath.c_str()), S_OK) << mode;
    EXPECT_EQ(m_device->GetLinkMode(), 0);
    EXPECT_EQ(m_link->Behaviour().linkMode, 0u);
    EXPECT_EQ(m_device->GetLocalUsbSpeed(), 2);
    m_device->Release();
    m_device = nullptr;
  }
}

TEST_F(TdapDeviceTest, AGoodHelloIsAnsweredAndTheDeviceKnowsThePeer) {
  Introduce();
  ASSERT_TRUE(Written(TDST_CMD_HELLO | TDST_RESPONSE));
  EXPECT_EQ(LastWritten(TDST_CMD_HELLO | TDST_RESPONSE).status, TDST_STATUS_OK);
  EXPECT_EQ(std::u16string(m_device->GetRemoteComputerName()), u"PEER");
  EXPECT_EQ(m_device->GetRemoteUsbSpeed(), 1);
  int osClass = 0;
  EXPECT_EQ(m_device->GetRemoteOsClass(&osClass), S_OK);
  EXPECT_EQ(osClass, 14);
  ITandorBrandControl* brand = nullptr;
  ASSERT_EQ(m_device->QueryInterface(IID_ITandorBrandControl, reinterpret_cast<void**>(&brand)), S_OK);
  EXPECT_EQ(brand->GetBrandId(), 7u);
  brand->Release();
  EXPECT_EQ(m_log->Describe(), "2:1 2:2");
}

TEST_F(TdapDeviceTest, JpegIsSwitchedOnOnlyWhenThePeerCanTakeIt) {
  // This bus driver can send JPEG frames; the peer's hello says whether it takes them.
  for (BYTE peerTakesJpeg : {1, 0}) {
    SCOPED_TRACE(int(peerTakesJpeg));
    ASSERT_EQ(Create(m_devicePath.c_str()), S_OK);
    m_log = std::make_unique<DeviceEventLog>();
    ASSERT_EQ(m_device->Start(&DeviceEventLog::Post, m_log.get()), S_OK);
    TdstHostInfo peer = PeerHost();
    peer.jpegSupport = peerTakesJpeg;
    m_link->Sends(Bytes(Hello(peer)));
    ASSERT_TRUE(m_log->WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT}));
    const auto inputs = m_link->ControlInputs(IOCTL_TDBUS_SET_COMPRESSION);
    ASSERT_FALSE(inputs.empty());
    const std::vector<BYTE> enable{0, 0, 1, 0, 4, 0, 0, 0, 3, 75, 200, 0};
    const std::vector<BYTE> disable{2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(inputs.back(), peerTakesJpeg ? enable : disable);
    m_device->Stop();
    m_device->Release();
    m_device = nullptr;
    m_link.reset();
    m_link = std::make_unique<LinkTestDevice>();
  }
}

struct HelloCase {
  const char* name;
  void (*craft)(TdstHostInfo& host, const TdstHostInfo& own);
  DeviceEvent event;
  BYTE answerStatus;
};

TEST_F(TdapDeviceTest, HostileHellosAreRejectedWithTheirFinalEvent) {
  const HelloCase cases[] = {
      {"version 2", [](TdstHostInfo& h, const TdstHostInfo&) { h.version = 2; }, {TD_ERROR_PROTOCOL_VERSION, 2},
       TDST_STATUS_REJECTED},
      {"same side", [](TdstHostInfo& h, const TdstHostInfo&) { h.side = 0; }, {TD_ERROR_INVALID_SERVER, 0},
       TDST_STATUS_REJECTED},
      {"own hello echoed", [](TdstHostInfo& h, const TdstHostInfo& own) { h = own; h.side = 1; },
       {TD_ERROR_SELF_LINK, 0}, TDST_STATUS_REJECTED},
  };
  for (const HelloCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_log = std::make_unique<DeviceEventLog>();
    StartDevice();
    TdstMessage own{};
    std::memcpy(&own, m_link->Writes().front().data(), sizeof(own));
    TdstHostInfo ownHost{};
    std::memcpy(&ownHost, own.payload, sizeof(ownHost));
    TdstHostInfo host = PeerHost();
    c.craft(host, ownHost);
    m_link->Sends(Bytes(Hello(host)));
    EXPECT_TRUE(m_log->WaitFor(c.event));
    ASSERT_TRUE(Written(TDST_CMD_HELLO | TDST_RESPONSE));
    EXPECT_EQ(LastWritten(TDST_CMD_HELLO | TDST_RESPONSE).status, c.answerStatus);
    EXPECT_EQ(m_device->GetDeviceStatus(), TDST_DEVICE_STATUS_STARTED);
    m_device->Stop();
    m_device->Release();
    m_device = nullptr;
    m_link.reset();
    m_link = std::make_unique<LinkTestDevice>();
  }
}

TEST_F(TdapDeviceTest, ALongNameIsCutAndANewInstanceIsAnotherPeerWhoseNameStaysPut) {
  StartDevice();
  const char16_t longName[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";  // 32 characters, no terminator
  m_link->Sends(Bytes(Hello(PeerHost(longName))));
  ASSERT_TRUE(m_log->WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT}));
  EXPECT_EQ(std::u16string(m_device->GetRemoteComputerName()), std::u16string(longName).substr(0, 31));
  // The same peer's hello again changes nothing; one with a new instance id is another link.
  TdstHostInfo again = PeerHost(longName);
  m_link->Sends(Bytes(Hello(again)));
  ASSERT_TRUE(Written(TDST_CMD_HELLO | TDST_RESPONSE, 2));
  TdstHostInfo other = PeerHost(longName);
  other.instanceId += 1;
  m_link->Sends(Bytes(Hello(other)));
  std::vector<const WCHAR*> given;
  const auto namesGiven = [&](size_t count) {
    return tdlink::testing::PollUntil(
        [&] {
          given.clear();
          for (const DeviceEvent& e : m_log->Events()) {
            if (e.code == TD_MESSAGE_INCOMING_OTHER_LINK) given.push_back(reinterpret_cast<const WCHAR*>(e.param));
          }
          return given.size() >= count;
        },
        std::chrono::seconds(20));
  };
  ASSERT_TRUE(namesGiven(1));
  EXPECT_EQ(m_device->GetDeviceStatus(), TDST_DEVICE_STATUS_STARTED);
  const std::u16string first(given[0]);
  EXPECT_EQ(first, std::u16string(longName).substr(0, 31));
  // A later hello with another name is another peer again: a new copy, the first one untouched.
  m_link->Sends(Bytes(Hello(PeerHost(u"SOMEONE"))));
  ASSERT_TRUE(namesGiven(2));
  EXPECT_EQ(std::u16string(given[0]), first);
  EXPECT_EQ(std::u16string(given[1]), u"SOMEONE");
  EXPECT_EQ(std::u16string(m_device->GetRemoteComputerName()), u"SOMEONE");
  // Neither other peer's hello is answered.
  EXPECT_EQ(Commands(), (std::vector<int>{TDST_CMD_HELLO, TDST_CMD_HELLO | TDST_RESPONSE, TDST_CMD_HELLO | TDST_RESPONSE}));
  EXPECT_EQ(m_log->Count({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_SOFTWARE_CONNECT}), 1u);
}

TEST_F(TdapDeviceTest, JunkAndDescriptorsInModeZeroAreConsumedAndTheNextMessageIsReadRight) {
  Introduce();
  TdstMessage badMagic = Hello(PeerHost());
  badMagic.magic[0] = 'X';
  m_link->Sends(Bytes(badMagic));
  for (BYTE unknown : {3, 6, 10, 14, 0x7F}) m_link->Sends(Bytes(MakeTdstMessage(unknown, 0, 0)));
  m_link->Sends(Bytes(MakeTdstMessage(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE, 0, 0)));  // asked for by nobody
  for (USHORT length : {0, 1, 100, 128, 65535}) {
    TdstMessage attach = MakeTdstMessage(TDST_CMD_REMOTE_DISPLAY, 0, 17);
    attach.payload[0] = 1;
    std::memcpy(attach.payload + 1, &length, sizeof(length));
    m_link->Sends(Bytes(attach));
    if (length != 0) m_link->Sends(std::vector<BYTE>(length, 0x54));
  }
  // The mode the peer asks of it with command 13 is no mode: refused, the link stays.
  m_link->Sends(Bytes(WithU32(TDST_CMD_LINK_MODE_CHANGE, 0, 7)));
  ASSERT_TRUE(Written(TDST_CMD_LINK_MODE_CHANGE | TDST_RESPONSE));
  EXPECT_EQ(LastWritten(TDST_CMD_LINK_MODE_CHANGE | TDST_RESPONSE).status, TDST_STATUS_FAILED);
  // Still reading in step: the alive value after it all arrives.
  EXPECT_TRUE(ReadsAliveValue(0xA11CE));
  EXPECT_EQ(m_device->GetDeviceStatus(), TDST_DEVICE_STATUS_SOFTWARE_CONNECT);
  EXPECT_EQ(m_log->Describe(), "2:1 2:2");
}

// A descriptor of the peer as the device object reads it off the control channel in mode 1, with
// the attach that goes before it.
struct PeerDescriptor {
  const char* name;
  std::function<void(std::vector<BYTE>&)> spoil;
};

std::vector<BYTE> AttachOf(std::vector<BYTE>& descriptor) {
  TdRemoteDisplayAttach payload{1, static_cast<USHORT>(descriptor.size()), 0, 1024, 768, 32, 60, 2, 0, 0};
  TdstMessage attach = tdap::MakeRemoteDisplayAttach(payload);
  return Bytes(attach);
}

void SetU32(std::vector<BYTE>& bytes, size_t offset, ULONG value) { std::memcpy(bytes.data() + offset, &value, 4); }

TEST_F(TdapDeviceTest, BadDescriptorsOfThePeerAreDroppedInModeOneAndTheNextMessageIsReadRight) {
  Introduce();
  m_link->Sends(Bytes(WithU32(TDST_CMD_LINK_MODE_REQUEST, 0, 1)));
  ASSERT_TRUE(Written(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE));
  ASSERT_EQ(m_device->GetLinkMode(), 1);
  const std::vector<BYTE> edid(128, 0x11);
  const std::vector<BYTE> good = tdap::BuildDisplayDescriptor(3, {{1024, 768, 32, 60}}, edid.data(), 128);
  const PeerDescriptor bad[] = {
      {"display id 32", [](std::vector<BYTE>& d) { SetU32(d, 0, 32); }},
      {"EDID of 513 bytes", [](std::vector<BYTE>& d) { SetU32(d, 8, 513); }},
      {"not whole units", [](std::vector<BYTE>& d) { d.resize(600); }},
      {"too short for its modes", [](std::vector<BYTE>& d) { d.resize(512); }},
      {"more modes than bytes", [](std::vector<BYTE>& d) { SetU32(d, 4, 20); }},
  };
  for (const PeerDescriptor& c : bad) {
    std::vector<BYTE> descriptor = good;
    c.spoil(descriptor);
    m_link->Sends(AttachOf(descriptor));
    m_link->Sends(descriptor);
  }
  std::vector<BYTE> descriptor = good;
  m_link->Sends(AttachOf(descriptor));
  m_link->Sends(descriptor);
  EXPECT_TRUE(ReadsAliveValue(0xD15C));
  // Only the good descriptor reached the bus driver, as it came.
  EXPECT_EQ(m_link->ControlInputs(IOCTL_TDBUS_ATTACH_DISPLAY), std::vector<std::vector<BYTE>>{good});
  EXPECT_EQ(m_device->GetDeviceStatus(), TDST_DEVICE_STATUS_SOFTWARE_CONNECT);
}

TEST_F(TdapDeviceTest, ARefusalInTheModeChangeAnswerEndsTheLink) {
  Introduce();
  m_link->Sends(Bytes(WithU32(TDST_CMD_LINK_MODE_CHANGE | TDST_RESPONSE, TDST_STATUS_FAILED, 1)));
  EXPECT_TRUE(m_log->WaitFor({TD_ERROR_REMOTE_LINK_MODE, 1}));
  EXPECT_TRUE(m_log->WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_ERROR}));
}

TEST_F(TdapDeviceTest, ThePeersSideSiteAndAutoSharingArriveMirrored) {
  Introduce();
  struct Announcement {
    BYTE command;
    ULONG value;
    DeviceEvent event;
  };
  const Announcement announcements[] = {
      {TDST_CMD_EXTENDED_POSITION, 1, {TD_MESSAGE_EXTENDED_POSITION_CHANGED, 3}},
      {TDST_CMD_EXTENDED_POSITION, 2, {TD_MESSAGE_EXTENDED_POSITION_CHANGED, 4}},
      {TDST_CMD_EXTENDED_POSITION, 9, {TD_MESSAGE_EXTENDED_POSITION_CHANGED, 0}},
      {TDST_CMD_MAIN_DISPLAY_SITE, 1, {TD_MESSAGE_MAIN_DISPLAY_SITE_CHANGED, 2}},
      {TDST_CMD_MAIN_DISPLAY_SITE, 3, {TD_MESSAGE_MAIN_DISPLAY_SITE_CHANGED, 3}},
      {TDST_CMD_MAIN_DISPLAY_SITE, 7, {TD_MESSAGE_MAIN_DISPLAY_SITE_CHANGED, 0}},
      {TDST_CMD_AUTO_SHARING, 1, {TD_MESSAGE_AUTO_SHARING_INPUT_CHANGED, 1}},
  };
  for (const Announcement& a : announcements) {
    const size_t before = m_log->Count(a.event);
    m_link->Sends(Bytes(WithU32(a.command, 0, a.value)));
    EXPECT_TRUE(m_log->WaitFor(a.event, before + 1)) << int(a.command) << " " << a.value;
  }
  EXPECT_EQ(m_device->GetExtendedPosition(), 0);
  ITandorInput* input = nullptr;
  ASSERT_EQ(m_device->QueryInterface(IID_ITandorInput, reinterpret_cast<void**>(&input)), S_OK);
  EXPECT_EQ(input->GetAutoSharing(), 1);
  const TditKeyRecord key{2, 0, 0, 0x41, 0};
  EXPECT_EQ(input->SendKeys(1, &key), E_FAIL);  // no input library
  // Setting the side sends it once; the same side again sends nothing.
  EXPECT_EQ(m_device->SetExtendedPosition(5), E_INVALIDARG);
  EXPECT_EQ(m_device->SetExtendedPosition(3), S_OK);
  EXPECT_EQ(m_device->SetExtendedPosition(3), S_OK);
  ASSERT_TRUE(Written(TDST_CMD_EXTENDED_POSITION));
  EXPECT_EQ(input->SetAutoSharing(0), S_OK);
  input->Release();
  ASSERT_TRUE(Written(TDST_CMD_AUTO_SHARING));
  size_t sides = 0;
  for (int c : Commands()) sides += c == TDST_CMD_EXTENDED_POSITION ? 1 : 0;
  EXPECT_EQ(sides, 1u);
}

// A synchronous write the driver holds fails within its limit, also when the setting gives none,
// and the failure closes the device: (2, 0), mode -1.
TEST_F(TdapDeviceTest, AHeldAliveWriteFailsInTimeAndClosesTheDevice) {
  for (const char16_t* timeout : {u"1000", u"-1"}) {
    SCOPED_TRACE(std::u16string(timeout).size());
    ASSERT_TRUE(WritePrivateProfileStringW(u"socket", u"WaitBulkTimeout", timeout, tdap::SettingsPath()));
    m_log = std::make_unique<DeviceEventLog>();
    Introduce();
    // A write the device still had to queue may be held first: the alive value's write then waits
    // behind it, within its limit too.
    m_link->Behaviour().holdWrites = true;
    ITandorGraphic* graphic = nullptr;
    ASSERT_EQ(m_device->QueryInterface(IID_ITandorGraphic, reinterpret_cast<void**>(&graphic)), S_OK);
    graphic->Release();
    ITandorInstance* instance = nullptr;
    ASSERT_EQ(m_device->QueryInterface(IID_ITandorInstance, reinterpret_cast<void**>(&instance)), S_OK);
    EXPECT_EQ(instance->SendAliveValue(42), E_FAIL);
    instance->Release();
    EXPECT_TRUE(m_log->WaitFor({TD_MESSAGE_DEVICE_STATUS, TDST_DEVICE_STATUS_STOPPED}));
    // The closed device has let its graphic object go.
    EXPECT_EQ(m_device->QueryInterface(IID_ITandorGraphic, reinterpret_cast<void**>(&graphic)), E_NOINTERFACE);
    EXPECT_EQ(graphic, nullptr);
    EXPECT_EQ(m_device->GetLinkMode(), -1);
    EXPECT_EQ(m_device->GetDeviceStatus(), TDST_DEVICE_STATUS_STOPPED);
    EXPECT_EQ(m_device->SetLinkMode(1), E_FAIL);
    m_device->Stop();
    m_device->Release();
    m_device = nullptr;
    m_link.reset();
    m_link = std::make_unique<LinkTestDevice>();
  }
}

// The link-mode requests (command 2) the device wrote: mode and silent flag.
std::vector<std::pair<ULONG, BYTE>> ModeRequests(const std::vector<std::vector<BYTE>>& writes) {
  std::vector<std::pair<ULONG, BYTE>> requests;
  for (const auto& w : writes) {
    if (w.size() != sizeof(TdstMessage) || w[6] != TDST_CMD_LINK_MODE_REQUEST) continue;
    ULONG mode = 0;
    std::memcpy(&mode, w.data() + kTdstPayloadOffset, sizeof(mode));
    requests.emplace_back(mode, w[kTdstPayloadOffset + 4]);
  }
  return requests;
}

TEST_F(TdapDeviceTest, AnswersPairWithRequestsAndAnUnansweredChangeAsksThePeerBackToZero) {
  Introduce(1);  // a peer that does not drive: this side changes the mode itself
  ASSERT_EQ(m_device->SetLinkMode(2), S_OK);
  ASSERT_TRUE(m_log->WaitFor({TD_ERROR_REMOTE_LINK_MODE, 2}));
  // Told mode 1 and never answering, the peer may hold it: it is asked back to 0, silently. The
  // request is queued before the event is raised, and may be written after it.
  EXPECT_TRUE(tdlink::testing::PollUntil([&] { return ModeRequests(m_link->Writes()).size() >= 2; },
                                         std::chrono::seconds(20)));
  EXPECT_EQ(ModeRequests(m_link->Writes()), (std::vector<std::pair<ULONG, BYTE>>{{1, 0}, {0, 1}}));
  EXPECT_EQ(m_device->GetLinkMode(), 0);
  EXPECT_EQ(m_link->Behaviour().linkMode, 0u);
  // Next request: the two late answers come in first and belong to the requests given up; the
  // refusal after them is this request's own.
  platform::PlatformClock::SetTimeScale(1.0);
  ASSERT_EQ(m_device->SetLinkMode(2), S_OK);
  ASSERT_TRUE(tdlink::testing::PollUntil([&] { return ModeRequests(m_link->Writes()).size() == 3; },
                                         std::chrono::seconds(20)));
  const auto answer = [](BYTE status) { return Bytes(MakeTdstMessage(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE, status, 0)); };
  m_link->Sends(answer(TDST_STATUS_OK));
  m_link->Sends(answer(TDST_STATUS_OK));
  m_link->Sends(answer(TDST_STATUS_FAILED));
  EXPECT_TRUE(m_log->WaitFor({TD_ERROR_MAINTENANCE_RPCODE, TDST_STATUS_FAILED}));
  EXPECT_TRUE(m_log->WaitFor({TD_ERROR_REMOTE_LINK_MODE, 2}, 2));
  EXPECT_EQ(m_log->Count({TD_MESSAGE_LINK_MODE_CHANGED, 2}), 0u);
  EXPECT_EQ(m_device->GetLinkMode(), 0);
  platform::PlatformClock::SetTimeScale(20);
}

TEST_F(TdapDeviceTest, EachRequestOfThePeerIsAnsweredOnceInOrder) {
  Introduce();
  for (ULONG mode : {1u, 0u, 7u}) {
    TdstMessage request = WithU32(TDST_CMD_LINK_MODE_REQUEST, 0, mode);
    m_link->Sends(Bytes(request));
  }
  ASSERT_TRUE(Written(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE, 3));
  std::vector<BYTE> statuses;
  for (const auto& w : m_link->Writes()) {
    if (w[6] == (TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE)) statuses.push_back(w[7]);
  }
  EXPECT_EQ(statuses, (std::vector<BYTE>{TDST_STATUS_OK, TDST_STATUS_OK, TDST_STATUS_FAILED}));
  EXPECT_TRUE(m_log->WaitFor({TD_MESSAGE_LINK_MODE_CHANGED, 0}));
  EXPECT_EQ(m_log->Count({TD_MESSAGE_LINK_MODE_CHANGED, 1}), 1u);
}

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST_F(TdapDeviceTest, TheInputLibraryIsBoundAtInitAndTornDownInItsOrderAtStop) {
  tdap_test::RecordingInputLibrary input(C("TD"));
  ASSERT_EQ(Create(m_devicePath.c_str()), S_OK);
  EXPECT_EQ(input.Take(), (std::vector<std::string>{"CreateTditLink 3", "SetCallback on",
                                                    "SetLinkPath " + Narrow(m_devicePath) + " DmaSet3"}));
  EXPECT_EQ(m_device->Stop(), S_OK);
  EXPECT_EQ(input.Take(),
            (std::vector<std::string>{"SetCallback off", "SetPeerSide 0", "Switch 0", "Enable 0", "SetSharingState 0",
                                      "SetLinkPath null null", "Release keyboard", "Release touch", "Release sharing",
                                      "Release link", "Release sharing", "Release keyboard", "Release touch"}));
  // Released, the device has nothing of the input library left to let go.
  m_device->Release();
  m_device = nullptr;
  EXPECT_TRUE(input.Take().empty());
}

struct SharingCase {
  const char* name;
  std::function<void()> act;
  std::vector<std::string> heard;
};

TEST_F(TdapDeviceTest, SharingCallsOfTheClientAndThePeerReachTheInputLibrary) {
  tdap_test::RecordingInputLibrary input(C("TD"));
  input.Offer(7, static_cast<HRESULT>(0x80070015));
  Introduce();
  input.Take();
  ITandorInput* in = nullptr;
  ASSERT_EQ(m_device->QueryInterface(IID_ITandorInput, reinterpret_cast<void**>(&in)), S_OK);
  const TditKeyRecord key{2, 0, 0, 0x41, 0};
  const auto peer = [&](BYTE command, ULONG value) { m_link->Sends(Bytes(WithU32(command, 0, value))); };
  const SharingCase cases[] = {
      {"auto sharing on, no side yet", [&] { EXPECT_EQ(in->SetAutoSharing(1), S_OK); }, {"Enable 1", "SetPeerSide 0"}},
      {"the side set here", [&] { m_device->SetExtendedPosition(3); }, {"SetPeerSide 3"}},
      {"the peer's side, mirrored", [&] { peer(TDST_CMD_EXTENDED_POSITION, 2); }, {"SetPeerSide 4"}},
      {"the peer turns auto sharing off in mode 0", [&] { peer(TDST_CMD_AUTO_SHARING, 0); }, {"Enable 0", "Switch 0"}},
      {"the same flag again changes nothing",
       [&] {
         peer(TDST_CMD_AUTO_SHARING, 0);
         EXPECT_TRUE(m_log->WaitFor({TD_MESSAGE_AUTO_SHARING_INPUT_CHANGED, 0}, 2));
       },
       {}},
      {"a side while auto sharing is off", [&] { m_device->SetExtendedPosition(1); }, {"SetPeerSide 0"}},
      {"switching", [&] { EXPECT_EQ(in->SwitchSharing(1), S_OK); }, {"Switch 1"}},
      {"keys, with the keyboard control's result",
       [&] { EXPECT_EQ(in->SendKeys(1, &key), static_cast<HRESULT>(0x80070015)); }, {"SendKeys 2:0:41"}},
      {"the peer's keyboard indicators, low 16 bits", [&] { peer(TDST_CMD_INPUT_LINK_VALUE, 0x12345); },
       {"SetKeyboardIndicators 9029"}},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    EXPECT_EQ(input.TakeUntil(c.heard), c.heard);
  }
  in->Release();
}

TEST_F(TdapDeviceTest, TheInputLinksKeyboardIndicatorsGoToThePeerEachInAMessageOfItsOwn) {
  tdap_test::RecordingInputLibrary input(C("TD"));
  StartDevice();  // no hello exchange needed
  ASSERT_TRUE(input.CallBack(TDIT_EVENT_KEYBOARD_INDICATORS, 5));
  ASSERT_TRUE(input.CallBack(TDIT_EVENT_PEER_SIDE, 3));  // not for the peer
  ASSERT_TRUE(input.CallBack(TDIT_EVENT_KEYBOARD_INDICATORS, 6));
  ASSERT_TRUE(Written(TDST_CMD_INPUT_LINK_VALUE, 2));
  std::vector<ULONG> values;
  for (const auto& write : m_link->Writes()) {
    if (write[6] != TDST_CMD_INPUT_LINK_VALUE) continue;
    ULONG value = 0;
    std::memcpy(&value, write.data() + kTdstPayloadOffset, sizeof(value));
    values.push_back(value);
  }
  EXPECT_EQ(values, (std::vector<ULONG>{5, 6}));
}

TEST_F(TdapDeviceTest, EachLinkModeSetsItsInputSharingState) {
  tdap_test::RecordingInputLibrary input(C("TD"));
  Introduce();
  for (ULONG mode : {2u, 0u, 1u}) m_link->Sends(Bytes(WithU32(TDST_CMD_LINK_MODE_REQUEST, 0, mode)));
  ASSERT_TRUE(Written(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE, 3));
  std::vector<std::string> states;
  for (const std::string& call : input.Take()) {
    if (call.rfind("SetSharingState", 0) == 0) states.push_back(call);
  }
  // Mode 2 sends this computer's input; leaving it takes sharing off before and after the driver
  // changes; mode 1 injects the peer's input.
  EXPECT_EQ(states, (std::vector<std::string>{"SetSharingState 2", "SetSharingState 0", "SetSharingState 0",
                                              "SetSharingState 4"}));
}

// The device object's display half, with recording children in its container.
class TdapDeviceGraphicTest : public TdapDeviceTest {
 protected:
  void SetUp() override {
    tdap_test::ChildRecord::Current() = &m_children;
    m_libraryChildren = TdapLibraryGraphicChildren();
    TdapLibraryGraphicChildren() = tdap_test::RecordingChild::Children();
    TdapDeviceTest::SetUp();
  }
  void TearDown() override {
    TdapDeviceTest::TearDown();
    TdapLibraryGraphicChildren() = m_libraryChildren;
    tdap_test::ChildRecord::Current() = nullptr;
  }
  void Request(ULONG mode, size_t answers) {
    m_link->Sends(Bytes(WithU32(TDST_CMD_LINK_MODE_REQUEST, 0, mode)));
    ASSERT_TRUE(Written(TDST_CMD_LINK_MODE_REQUEST | TDST_RESPONSE, answers));
  }
  std::vector<std::string> TakeUntil(const std::string& last) {
    std::vector<std::string> calls;
    tdlink::testing::PollUntil(
        [&] {
          for (const std::string& call : m_children.Take()) calls.push_back(call);
          return !calls.empty() && calls.back() == last;
        },
        std::chrono::seconds(20));
    return calls;
  }

  tdap_test::ChildRecord m_children;
  TdapGraphicChildren m_libraryChildren;
};

TEST_F(TdapDeviceGraphicTest, WithoutAMasterGraphicNoDeviceIsMade) {
  TdapLibraryGraphicChildren().createMaster = nullptr;
  EXPECT_EQ(Create(m_devicePath.c_str()), E_NOINTERFACE);
  EXPECT_EQ(m_device, nullptr);
  EXPECT_EQ(KQC_Unknown::LiveObjects(), m_baseline);
}

TEST_F(TdapDeviceGraphicTest, ModesAnnouncementsAndRemoteDisplaysReachTheMasterAndSlaveInTheirOrder) {
  Introduce();
  Request(1, 1);
  EXPECT_EQ(m_device->GetLinkMode(), 1);
  // In mode 1 the peer's announcements and remote displays go to the master.
  TdstMessage attach = MakeTdstMessage(TDST_CMD_REMOTE_DISPLAY, 0, 17);
  attach.payload[0] = 1;
  const USHORT length = 128;
  std::memcpy(attach.payload + 1, &length, sizeof(length));
  m_link->Sends(Bytes(attach));
  std::vector<BYTE> descriptor(length, 0);
  descriptor[0] = 7;
  m_link->Sends(descriptor);
  m_link->Sends(Bytes(WithU32(TDST_CMD_MAIN_DISPLAY_SITE, 0, 1)));
  m_link->Sends(Bytes(WithU32(TDST_CMD_EXTENDED_POSITION, 0, 1)));
  TdstMessage detach = MakeTdstMessage(TDST_CMD_REMOTE_DISPLAY, 0, 17);
  const ULONG displayId = 9;
  std::memcpy(detach.payload + 1, &displayId, sizeof(displayId));
  m_link->Sends(Bytes(detach));
  EXPECT_EQ(TakeUntil("master DetachRemoteDisplay 9"),
            (std::vector<std::string>{"master SetLinkMode 1", "slave SetLinkMode 1", "master AttachRemoteDisplay 7 1",
                                      "master ApplyPeerMainDisplaySite 2", "master SetExtendedPosition 3",
                                      "master DetachRemoteDisplay 9"}));
  // Leaving mode 1: the saved arrangement back before the displays are detached, then mode 0 as
  // the driver leaves mode 1 and again as mode 0 is entered.
  Request(0, 2);
  EXPECT_EQ(TakeUntil("slave SetLinkMode 0"),
            (std::vector<std::string>{"master RestoreTopology", "master SetLinkMode 0", "slave SetLinkMode 0",
                                      "master SetLinkMode 0", "slave SetLinkMode 0"}));
  const std::vector<ULONG> controls = m_link->Controls();
  EXPECT_NE(std::find(controls.begin(), controls.end(), IOCTL_TDBUS_DETACH_DISPLAY), controls.end());
  EXPECT_EQ(m_device->Stop(), S_OK);
  EXPECT_EQ(TakeUntil("slave Shutdown"), (std::vector<std::string>{"master Shutdown", "slave Shutdown"}));
}

// A peer that never answers the request to leave mode 2: this side is in mode 0 all the same, so
// its graphics leave mode 2 too (viewers released, the cursor back) rather than stay behind.
TEST_F(TdapDeviceGraphicTest, LeavingModeTwoWithoutThePeersAnswerStillTakesTheGraphicsToZero) {
  Introduce(1);
  Request(2, 1);
  TakeUntil("slave SetLinkMode 2");
  ASSERT_EQ(m_device->SetLinkMode(0), S_OK);
  ASSERT_TRUE(m_log->WaitFor({TD_ERROR_REMOTE_LINK_MODE, 0}));
  EXPECT_EQ(m_device->GetLinkMode(), 0);
  EXPECT_EQ(TakeUntil("slave SetLinkMode 0"),
            (std::vector<std::string>{"master SetLinkMode 0", "slave SetLinkMode 0"}));
}

}  // namespace
