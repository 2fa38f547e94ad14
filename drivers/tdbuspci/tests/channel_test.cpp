#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "drivers/common/channel_name.h"
#include "drivers/tdbuspci/device_control.h"
#include "drivers/tdbuspci/tests/pci_link_fixture.h"
#include "platform/kernel/access_token_control.h"
#include "platform/kernel/dispatcher_control.h"
#include "platform/kernel/syscall.h"

namespace tdbuspci::testing {
namespace {

using ::testing::ElementsAreArray;

class ChannelTest : public PciLinkTest {
 public:
  void SetUp() override {
    PciLinkTest::SetUp();
    if (!HasFatalFailure()) LinkUp();
  }
  // The channel tdbuspci gave the open file.
  static ULONG ChannelOf(HANDLE file) {
    PVOID object = nullptr;
    if (!NT_SUCCESS(ObReferenceObjectByHandle(file, 0, *IoFileObjectType, UserMode, &object, nullptr))) return ~0u;
    auto channel = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(static_cast<PFILE_OBJECT>(object)->FsContext));
    ObDereferenceObject(object);
    return channel;
  }
  HANDLE OpenChannel(int n) {
    HANDLE file = nullptr;
    EXPECT_EQ(Open(u"\\DmaSet" + std::u16string(1, static_cast<char16_t>(u'0' + n)), &file), STATUS_SUCCESS);
    return file;
  }
};

// ---- The endpoint map -----------------------------------------------------------------------------

TEST_F(ChannelTest, EachChannelReadsItsOutEndpointAndWritesItsInEndpoint) {
  struct Case {
    int channel;
    UCHAR readFrom, writeTo;
    size_t size;
  };
  const Case cases[] = {{0, 0x01, 0x82, 4096}, {1, 0x02, 0x81, 128}, {2, 0x03, 0x84, 4096}, {3, 0x04, 0x83, 128}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    HANDLE file = OpenChannel(c.channel);
    auto sent = Pattern(c.size, c.channel);
    auto read = StartRead(file, static_cast<ULONG>(c.size));
    ASSERT_EQ(read->submitted, STATUS_PENDING);
    EXPECT_TRUE(host->Out(c.readFrom, sent));
    ASSERT_TRUE(Wait(*read));
    EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
    EXPECT_EQ(read->status.Information, c.size);
    EXPECT_EQ(read->buffer, sent);

    auto back = Pattern(c.size, c.channel + 10);
    auto write = StartWrite(file, back);
    EXPECT_EQ(host->In(c.writeTo, c.size), back);
    ASSERT_TRUE(Wait(*write));
    EXPECT_EQ(write->status.Status, STATUS_SUCCESS);
    EXPECT_EQ(write->status.Information, c.size);
    NtClose(file);
  }
}

// A handle's channel is the one the link's channel-name routine gives its name, as on the other
// side of the link, odd display names included.
TEST_F(ChannelTest, EveryNameOpensTheChannelTheSharedRoutineGivesIt) {
  const std::u16string names[] = {u"\\DmaSet2", u"\\dmaset0", u"\\DMASET3", u"\\DmaSet4", u"\\DmaSet/",
                                  u"\\DISP03",  u"\\disp09",  u"\\DISP",    u"\\DISPab",  u"\\Foo",
                                  u"\\" + std::u16string(32, u'x')};
  for (const std::u16string& name : names) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.data());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(WCHAR));
    HANDLE file = nullptr;
    ASSERT_EQ(Open(name, &file), STATUS_SUCCESS);
    EXPECT_EQ(ChannelOf(file), HandleChannelOf(&text));
    NtClose(file);
  }
  HANDLE file = OpenChannel(2);
  EXPECT_EQ(ChannelOf(file), 3u);
  NtClose(file);
}

TEST_F(ChannelTest, HandlesWithoutADataChannelMoveNothing) {
  for (const std::u16string& name : {std::u16string(), std::u16string(u"\\DISP03"), std::u16string(u"\\DmaSet4")}) {
    HANDLE file = nullptr;
    ASSERT_EQ(Open(name, &file), STATUS_SUCCESS);
    auto read = StartRead(file, 64);
    EXPECT_EQ(read->submitted, STATUS_INVALID_HANDLE);
    NtClose(file);
  }
}

// ---- Chunks ---------------------------------------------------------------------------------------

TEST_F(ChannelTest, AFourMebibyteReadRunsAsEightChunksByDma) {
  HANDLE file = OpenChannel(2);
  constexpr size_t kSize = 4 << 20;
  auto sent = Pattern(kSize, 7);
  ULONG before = Extension()->OutChannels[2].ChunkSerial;
  int chainsBefore = slot->DmaChainsStarted();
  auto read = StartRead(file, kSize);
  ASSERT_EQ(read->submitted, STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x03, sent));
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(read->status.Information, kSize);
  EXPECT_TRUE(read->buffer == sent);
  EXPECT_EQ(Extension()->OutChannels[2].ChunkSerial - before, 8u);
  EXPECT_EQ(slot->DmaChainsStarted() - chainsBefore, 8);
  NtClose(file);
}

TEST_F(ChannelTest, AFourMebibyteWriteRunsAsEightChunksByDma) {
  HANDLE file = OpenChannel(2);
  constexpr size_t kSize = 4 << 20;
  auto sent = Pattern(kSize, 8);
  ULONG before = Extension()->InChannels[3].ChunkSerial;
  int chainsBefore = slot->DmaChainsStarted();
  auto write = StartWrite(file, sent);
  ASSERT_EQ(write->submitted, STATUS_PENDING);
  EXPECT_TRUE(host->In(0x84, kSize) == sent);
  ASSERT_TRUE(Wait(*write));
  EXPECT_EQ(write->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(write->status.Information, kSize);
  EXPECT_EQ(Extension()->InChannels[3].ChunkSerial - before, 8u);
  EXPECT_EQ(slot->DmaChainsStarted() - chainsBefore, 8);
  NtClose(file);
}

TEST_F(ChannelTest, AShortChunkEndsTheReadWithTheBytesThatArrived) {
  HANDLE file = OpenChannel(2);
  // A full read first leaves its bytes in the endpoint's bounce buffer.
  auto full = StartRead(file, 4096);
  ASSERT_EQ(full->submitted, STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x03, Pattern(4096, 4)));
  ASSERT_TRUE(Wait(*full));
  auto sent = Pattern(100, 3);
  auto read = StartRead(file, 4096);
  ASSERT_EQ(read->submitted, STATUS_PENDING);
  EXPECT_TRUE(host->Out(0x03, sent));
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(read->status.Information, 100u);
  EXPECT_TRUE(std::equal(sent.begin(), sent.end(), read->buffer.begin()));
  EXPECT_TRUE(std::all_of(read->buffer.begin() + 100, read->buffer.end(), [](uint8_t b) { return b == 0xEE; }))
      << "nothing past what arrived is written";
  NtClose(file);
}

// ---- One request per endpoint, cancel ---------------------------------------------------------------

TEST_F(ChannelTest, ASecondReadIsBusyAndLeavesTheFirstAlone) {
  HANDLE file = OpenChannel(0);
  auto first = StartRead(file, 1024);
  ASSERT_EQ(first->submitted, STATUS_PENDING);
  auto second = StartRead(file, 1024);
  EXPECT_EQ(second->submitted, STATUS_DEVICE_BUSY);
  EXPECT_EQ(second->status.Information, 0u);
  auto sent = Pattern(1024, 1);
  EXPECT_TRUE(host->Out(0x01, sent));
  ASSERT_TRUE(Wait(*first));
  EXPECT_EQ(first->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(first->buffer, sent);
  NtClose(file);
}

TEST_F(ChannelTest, ACancelledReadEndsAndTheChannelGoesOn) {
  HANDLE file = OpenChannel(2);
  auto read = StartRead(file, 4096);
  ASSERT_EQ(read->submitted, STATUS_PENDING);
  IO_STATUS_BLOCK io{};
  EXPECT_EQ(NtCancelIoFile(file, &io), STATUS_SUCCESS);
  ASSERT_TRUE(Wait(*read));
  EXPECT_EQ(read->status.Status, STATUS_CANCELLED);
  EXPECT_EQ(read->status.Information, 0u);

  auto next = StartRead(file, 4096);
  ASSERT_EQ(next->submitted, STATUS_PENDING);
  auto sent = Pattern(4096, 9);
  EXPECT_TRUE(host->Out(0x03, sent));
  ASSERT_TRUE(Wait(*next));
  EXPECT_EQ(next->status.Status, STATUS_SUCCESS);
  EXPECT_EQ(next->buffer, sent);
  NtClose(file);
}

TEST_F(ChannelTest, AWriteAfterABusResetFailsAtOnce) {
  HANDLE file = OpenChannel(2);
  PDEVICE_EXTENSION extension = Extension();
  chip->BusReset(UsbSpeed::kSuper);
  ASSERT_TRUE(WaitUntil([&] { return extension->LinkState == PciLinkDown; }));
  auto write = StartWrite(file, Pattern(512, 2));
  ASSERT_TRUE(Wait(*write));
  EXPECT_FALSE(NT_SUCCESS(write->status.Status));
  EXPECT_NE(write->status.Status, STATUS_PENDING);
  NtClose(file);
}

// ---- I/O controls -----------------------------------------------------------------------------------

TEST_F(ChannelTest, IoControlsAnswerAsTheControllerSide) {
  struct Case {
    const char* name;
    ULONG code;
    std::vector<UCHAR> in;
    ULONG out;
    NTSTATUS status;
    std::vector<UCHAR> answer;
  };
  const std::vector<Case> cases = {
      {"ready", IOCTL_TDBUS_QUERY_READY, {}, 4, STATUS_SUCCESS, {1, 0, 0, 0}},
      {"ready, short output", IOCTL_TDBUS_QUERY_READY, {}, 3, STATUS_BUFFER_TOO_SMALL, {}},
      {"speed", IOCTL_TDBUS_GET_USB_SPEED, {}, 4, STATUS_SUCCESS, {2, 0, 0, 0}},
      {"revision", IOCTL_TDBUS_GET_REVISION, {}, 4, STATUS_SUCCESS, {3, 0, 0, 0}},
      {"flags", IOCTL_TDBUS_GET_DEVICE_FLAGS, {}, 4, STATUS_SUCCESS, {7, 0, 0, 0}},
      {"version", IOCTL_TDBUS_GET_VERSION, {}, 8, STATUS_SUCCESS, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"brand", IOCTL_TDBUS_GET_BRAND_ID, {}, 4, STATUS_SUCCESS, {0, 0, 0, 0}},
      {"compression", IOCTL_TDBUS_QUERY_COMPRESSION, {}, 8, STATUS_SUCCESS, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"compression keeps the caller's bytes", IOCTL_TDBUS_QUERY_COMPRESSION, {5, 6, 7, 8}, 8, STATUS_SUCCESS,
       {5, 6, 7, 8, 0, 0, 0, 0}},
      {"set compression", IOCTL_TDBUS_SET_COMPRESSION, std::vector<UCHAR>(8), 0, STATUS_SUCCESS, {}},
      {"set compression, short input", IOCTL_TDBUS_SET_COMPRESSION, std::vector<UCHAR>(7), 0, STATUS_BUFFER_TOO_SMALL,
       {}},
      {"display code", CTL_CODE(FILE_DEVICE_UNKNOWN, 0xAB0, METHOD_BUFFERED, FILE_ANY_ACCESS), {}, 4,
       STATUS_INVALID_PARAMETER, {}},
      {"link mode 0", IOCTL_TDBUS_GET_LINK_MODE, {}, 4, STATUS_SUCCESS, {0, 0, 0, 0}},
      {"set link mode 2", IOCTL_TDBUS_SET_LINK_MODE, {2, 0, 0, 0}, 0, STATUS_SUCCESS, {}},
      {"set link mode 1", IOCTL_TDBUS_SET_LINK_MODE, {1, 0, 0, 0}, 0, STATUS_INVALID_PARAMETER, {}},
      {"set link mode 3", IOCTL_TDBUS_SET_LINK_MODE, {3, 0, 0, 0}, 0, STATUS_INVALID_PARAMETER, {}},
      {"link mode stays 2", IOCTL_TDBUS_GET_LINK_MODE, {}, 4, STATUS_SUCCESS, {2, 0, 0, 0}},
  };
  HANDLE file = nullptr;
  ASSERT_EQ(Open(u"", &file), STATUS_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UCHAR> out(c.out, 0xAB);
    ULONG_PTR information = 99;
    EXPECT_EQ(Control(file, c.code, c.in.data(), static_cast<ULONG>(c.in.size()), out.data(), c.out, &information),
              c.status);
    EXPECT_EQ(information, c.answer.size());
    if (NT_SUCCESS(c.status)) { EXPECT_TRUE(std::equal(c.answer.begin(), c.answer.end(), out.begin())); }
  }
  NtClose(file);
}

// ---- The serial EEPROM ------------------------------------------------------------------------------

struct EepromCase {
  const char* name;
  bool threeByte;
};

class EepromTest : public ChannelTest, public ::testing::WithParamInterface<EepromCase> {
 public:
  BridgeOptions Options() const override {
    BridgeOptions o;
    o.threeByteEeprom = GetParam().threeByte;
    return o;
  }
  NTSTATUS ReadDword(ULONG address, ULONG* value) {
    ULONG_PTR information = 0;
    return KernelControl(IOCTL_TDBUS_READ_EEPROM, &address, sizeof address, value, sizeof *value, &information);
  }
  NTSTATUS WriteDword(HANDLE file, USHORT address, ULONG value) {
    struct {
      USHORT address, unused;
      ULONG value;
    } request{address, 0, value};
    return Control(file, IOCTL_TDBUS_WRITE_EEPROM, &request, sizeof request, nullptr, 0, nullptr);
  }
};

TEST_P(EepromTest, DwordsAreWrittenAndReadBack) {
  HANDLE file = nullptr;
  ASSERT_EQ(Open(u"", &file), STATUS_SUCCESS);
  for (USHORT address : {USHORT{200}, USHORT{201}, USHORT{0x2001}}) {
    SCOPED_TRACE(address);
    ULONG value = 0x11223344u + address;
    EXPECT_EQ(WriteDword(file, address, value), STATUS_SUCCESS);
    std::vector<UCHAR> contents = chip->EepromContents();
    ULONG stored = 0;
    std::memcpy(&stored, contents.data() + address * 4, 4);
    EXPECT_EQ(stored, value);
    ULONG read = 0;
    EXPECT_EQ(ReadDword(address, &read), STATUS_SUCCESS);
    EXPECT_EQ(read, value);
  }
  NtClose(file);
}

TEST_P(EepromTest, ACommandThatNeverEndsIsATimeOut) {
  chip->SetEepromCommandsHang(true);
  ULONG value = 0x5A5A5A5A;
  EXPECT_EQ(ReadDword(4, &value), STATUS_IO_TIMEOUT);
  chip->SetEepromCommandsHang(false);
  EXPECT_EQ(ReadDword(4, &value), STATUS_SUCCESS);
}

TEST_P(EepromTest, OnlyAdministratorsAndTheKernelWriteTheEeprom) {
  HANDLE file = nullptr;
  ASSERT_EQ(Open(u"", &file), STATUS_SUCCESS);
  std::vector<UCHAR> before = chip->EepromContents();
  {
    platform::kernel::ScopedThreadToken standardUser(false);
    EXPECT_EQ(WriteDword(file, 200, 0x01020304), STATUS_ACCESS_DENIED);
  }
  EXPECT_EQ(chip->EepromContents(), before);
  struct {
    USHORT address, unused;
    ULONG value;
  } request{200, 0, 0x01020304};
  EXPECT_EQ(KernelControl(IOCTL_TDBUS_WRITE_EEPROM, &request, sizeof request, nullptr, 0, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(WriteDword(file, 201, 0x05060708), STATUS_SUCCESS) << "the process's user is an administrator";
  NtClose(file);
}

// The writer is held inside its command sequence, its value in the data register, until the
// reader has either touched the EEPROM registers or is seen waiting for the driver's EEPROM lock.
TEST_P(EepromTest, TwoCallersNeverInterleaveTheirCommandSequences) {
  constexpr USHORT kAddress = 0x40;
  constexpr ULONG kValue = 0x600DF00D;
  std::mutex m;
  std::condition_variable changed;
  std::vector<std::thread::id> accesses;  // the thread of every EEPROM register access, in order
  bool writerHeld = false, releaseWriter = false;
  slot->WatchEeprom([&](ULONG offset, bool write) {
    std::unique_lock lock(m);
    accesses.push_back(std::this_thread::get_id());
    if (!write || offset != 0x264 || writerHeld) return;
    writerHeld = true;
    changed.notify_all();
    changed.wait(lock, [&] { return releaseWriter; });
  });
  auto otherThreadTouched = [&] {
    std::lock_guard lock(m);
    return !accesses.empty() &&
           std::any_of(accesses.begin(), accesses.end(), [&](std::thread::id id) { return id != accesses.front(); });
  };
  auto readerWaitsForTheLock = [this] {
    auto dispatcher = platform::kernel::LockDispatcher();
    const LIST_ENTRY* waiters = &Extension()->EepromLock.Header.WaitListHead;
    return waiters->Flink != waiters;
  };

  NTSTATUS written = STATUS_PENDING, read = STATUS_PENDING;
  ULONG value = 0;
  std::thread writer([&] {
    struct {
      USHORT address, unused;
      ULONG value;
    } request{kAddress, 0, kValue};
    written = KernelControl(IOCTL_TDBUS_WRITE_EEPROM, &request, sizeof request, nullptr, 0, nullptr);
  });
  {
    std::unique_lock lock(m);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return writerHeld; }));
  }
  std::thread reader([&] { read = ReadDword(kAddress, &value); });
  EXPECT_TRUE(WaitUntil([&] { return otherThreadTouched() || readerWaitsForTheLock(); }));
  {
    std::lock_guard lock(m);
    releaseWriter = true;
  }
  changed.notify_all();
  writer.join();
  reader.join();
  slot->WatchEeprom(nullptr);

  EXPECT_EQ(written, STATUS_SUCCESS);
  EXPECT_EQ(read, STATUS_SUCCESS);
  EXPECT_EQ(value, kValue) << "the read ran after the whole write";
  std::vector<UCHAR> contents = chip->EepromContents();
  ULONG stored = 0;
  std::memcpy(&stored, contents.data() + kAddress * 4, 4);
  EXPECT_EQ(stored, kValue);
  ASSERT_FALSE(accesses.empty());
  auto firstOfReader = std::find_if(accesses.begin(), accesses.end(), [&](auto id) { return id != accesses.front(); });
  EXPECT_TRUE(std::all_of(firstOfReader, accesses.end(), [&](auto id) { return id != accesses.front(); }))
      << "the writer's sequence was interleaved with the reader's";
}

INSTANTIATE_TEST_SUITE_P(Addressing, EepromTest,
                         ::testing::Values(EepromCase{"TwoBytes", false}, EepromCase{"ThreeBytes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tdbuspci::testing
