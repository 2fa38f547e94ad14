// The keyboard and mouse class devices over the i8042 port, read as a raw input thread reads them:
// the records the port makes of scan codes and mouse packets, the read queue (pending until
// records arrive, cancel, the file's cleanup), the query and set I/O controls, and the interface.
#include <gtest/gtest.h>
#include <kbdmou.h>
#include <wdm.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/classdrv/inputclass/input_driver_setup.h"
#include "platform/hw/ps2/ps2_devices.h"
#include <ntdd8042.h>

#include "platform/base/utf16_text.h"
#include "platform/kernel/driver_object_control.h"
#include "platform/kernel/pnp_driver_install.h"
#include "testkit/pass_through_filter.h"
#include "platform/kernel/named_kernel_event.h"
#include "platform/kernel/registry_hive.h"

namespace {

using platform::ps2::Ps2Keyboard;
using platform::ps2::Ps2Mouse;

// A class device opened through its interface, with one read or I/O control in flight at a time.
class ClassFile {
 public:
  explicit ClassFile(const GUID& interfaceClass) {
    PWSTR list = nullptr;
    EXPECT_EQ(IoGetDeviceInterfaces(&interfaceClass, nullptr, 0, &list), STATUS_SUCCESS);
    if (list == nullptr) return;
    link_ = list;
    ExFreePool(list);
    UNICODE_STRING name{static_cast<USHORT>(link_.size() * 2), static_cast<USHORT>(link_.size() * 2), link_.data()};
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_KERNEL_HANDLE, nullptr, nullptr);
    IO_STATUS_BLOCK opened{};
    EXPECT_EQ(ZwCreateFile(&file_, GENERIC_READ, &attributes, &opened, nullptr, 0, FILE_SHARE_READ, FILE_OPEN, 0,
                           nullptr, 0),
              STATUS_SUCCESS);
    EXPECT_EQ(ZwCreateEvent(&event_, EVENT_ALL_ACCESS, nullptr, NotificationEvent, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(ObReferenceObjectByHandle(event_, 0, *ExEventObjectType, KernelMode, &done_, nullptr), STATUS_SUCCESS);
  }
  ~ClassFile() {
    if (done_ != nullptr) ObDereferenceObject(done_);
    if (event_ != nullptr) ZwClose(event_);
    if (file_ != nullptr) ZwClose(file_);
  }

  NTSTATUS StartRead(ULONG length) {
    buffer_.assign(length, 0);
    status_ = IO_STATUS_BLOCK{};
    return ZwReadFile(file_, event_, nullptr, nullptr, &status_, buffer_.data(), length, nullptr, nullptr);
  }
  // The read's outcome once it completed (waiting up to a minute of real time).
  IO_STATUS_BLOCK Finish() {
    LARGE_INTEGER limit;
    limit.QuadPart = -600000000LL;
    EXPECT_EQ(KeWaitForSingleObject(done_, Executive, KernelMode, FALSE, &limit), STATUS_SUCCESS);
    return status_;
  }
  NTSTATUS Cancel() {
    IO_STATUS_BLOCK cancelled{};
    return ZwCancelIoFile(file_, &cancelled);
  }
  template <typename T>
  std::vector<T> Records() const {
    std::vector<T> records(status_.Information / sizeof(T));
    if (!records.empty()) std::memcpy(records.data(), buffer_.data(), records.size() * sizeof(T));
    return records;
  }
  IO_STATUS_BLOCK Control(ULONG code, const void* in, ULONG inLength, void* out, ULONG outLength) {
    IO_STATUS_BLOCK status{};
    NTSTATUS issued = ZwDeviceIoControlFile(file_, event_, nullptr, nullptr, &status, code, const_cast<void*>(in),
                                            inLength, out, outLength);
    if (issued == STATUS_PENDING) {
      status_ = IO_STATUS_BLOCK{};
      return Finish();
    }
    status.Status = issued;
    return status;
  }
  const std::u16string& Link() const { return link_; }

 private:
  std::u16string link_;
  HANDLE file_ = nullptr;
  HANDLE event_ = nullptr;
  PVOID done_ = nullptr;
  IO_STATUS_BLOCK status_{};
  std::vector<UCHAR> buffer_;
};

class ClassDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::kernel::registry::ResetHive();
    ASSERT_EQ(platform::classdrv::SetUpInputDrivers(), STATUS_SUCCESS);
  }
  void TearDown() override { platform::classdrv::TearDownInputDrivers(); }
};

struct KeyRecord {
  USHORT make;
  USHORT flags;
};

std::vector<KeyRecord> KeysOf(const std::vector<KEYBOARD_INPUT_DATA>& records) {
  std::vector<KeyRecord> keys;
  for (const KEYBOARD_INPUT_DATA& r : records) keys.push_back({r.MakeCode, r.Flags});
  return keys;
}

bool operator==(const KeyRecord& a, const KeyRecord& b) { return a.make == b.make && a.flags == b.flags; }
std::ostream& operator<<(std::ostream& out, const KeyRecord& r) { return out << "{" << r.make << "," << r.flags << "}"; }

TEST_F(ClassDeviceTest, AReadPendsUntilTheKeyboardSendsAndGetsItsRecordsWithPrefixFlags) {
  Ps2Keyboard keyboard;
  ClassFile file(GUID_DEVINTERFACE_KEYBOARD);
  EXPECT_NE(file.Link().find(u"ACPI#PNP0303#"), std::u16string::npos) << "the interface is the keyboard's";
  EXPECT_EQ(file.StartRead(sizeof(KEYBOARD_INPUT_DATA) * 16), STATUS_PENDING);
  ASSERT_TRUE(keyboard.Tap(0xE048));  // Up arrow
  IO_STATUS_BLOCK done = file.Finish();
  ASSERT_EQ(done.Status, STATUS_SUCCESS);
  // The pending read completes with the records there are when the first arrives; the break may
  // come after it, for the next read.
  std::vector<KeyRecord> arrow = KeysOf(file.Records<KEYBOARD_INPUT_DATA>());
  while (arrow.size() < 2) {
    NTSTATUS issued = file.StartRead(sizeof(KEYBOARD_INPUT_DATA) * 16);
    ASSERT_TRUE(issued == STATUS_SUCCESS || issued == STATUS_PENDING) << std::hex << issued;
    ASSERT_EQ(file.Finish().Status, STATUS_SUCCESS);
    for (const KeyRecord& k : KeysOf(file.Records<KEYBOARD_INPUT_DATA>())) arrow.push_back(k);
  }
  std::vector<KeyRecord> expected{{0x48, KEY_E0}, {0x48, KEY_E0 | KEY_BREAK}};
  EXPECT_EQ(arrow, expected);

  // Records that come while no read waits are buffered for the next one; Pause is E1-prefixed.
  ASSERT_TRUE(keyboard.Pause());
  ASSERT_TRUE(keyboard.Tap(0x1E));
  std::vector<KeyRecord> queued{{0x1D, KEY_E1}, {0x45, KEY_MAKE}, {0x1D, KEY_E1 | KEY_BREAK}, {0x45, KEY_BREAK},
                                {0x1E, KEY_MAKE}, {0x1E, KEY_BREAK}};
  std::vector<KeyRecord> got;
  while (got.size() < queued.size()) {
    NTSTATUS issued = file.StartRead(sizeof(KEYBOARD_INPUT_DATA) * 4);
    ASSERT_TRUE(issued == STATUS_SUCCESS || issued == STATUS_PENDING) << std::hex << issued;
    ASSERT_EQ(file.Finish().Status, STATUS_SUCCESS);
    for (const KeyRecord& k : KeysOf(file.Records<KEYBOARD_INPUT_DATA>())) got.push_back(k);
  }
  EXPECT_EQ(got, queued);
}

TEST_F(ClassDeviceTest, ReadsThatCannotHoldARecordFailAndPendingReadsCancel) {
  Ps2Keyboard keyboard;
  ClassFile file(GUID_DEVINTERFACE_KEYBOARD);
  EXPECT_EQ(file.StartRead(sizeof(KEYBOARD_INPUT_DATA) - 1), STATUS_BUFFER_TOO_SMALL);
  EXPECT_EQ(file.StartRead(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
  EXPECT_EQ(file.Cancel(), STATUS_SUCCESS);
  EXPECT_EQ(file.Finish().Status, STATUS_CANCELLED);
  // Nothing was lost to the cancelled read.
  ASSERT_TRUE(keyboard.Press(0x10));
  file.StartRead(sizeof(KEYBOARD_INPUT_DATA));
  ASSERT_EQ(file.Finish().Status, STATUS_SUCCESS);
  ASSERT_EQ(file.Records<KEYBOARD_INPUT_DATA>().size(), 1u);
  EXPECT_EQ(file.Records<KEYBOARD_INPUT_DATA>()[0].MakeCode, 0x10);
}

TEST_F(ClassDeviceTest, TheKeyboardsQueriesAndSettingsGoToThePort) {
  Ps2Keyboard keyboard;
  ClassFile file(GUID_DEVINTERFACE_KEYBOARD);
  KEYBOARD_ATTRIBUTES attributes{};
  IO_STATUS_BLOCK s = file.Control(IOCTL_KEYBOARD_QUERY_ATTRIBUTES, nullptr, 0, &attributes, sizeof attributes);
  EXPECT_EQ(s.Status, STATUS_SUCCESS);
  EXPECT_EQ(s.Information, sizeof attributes);
  EXPECT_EQ(attributes.NumberOfIndicators, 3);
  EXPECT_EQ(file.Control(IOCTL_KEYBOARD_QUERY_ATTRIBUTES, nullptr, 0, &attributes, sizeof attributes - 1).Status,
            STATUS_BUFFER_TOO_SMALL);

  KEYBOARD_INDICATOR_PARAMETERS leds{0, KEYBOARD_CAPS_LOCK_ON | KEYBOARD_NUM_LOCK_ON};
  EXPECT_EQ(file.Control(IOCTL_KEYBOARD_SET_INDICATORS, &leds, sizeof leds, nullptr, 0).Status, STATUS_SUCCESS);
  EXPECT_EQ(keyboard.Leds(), KEYBOARD_CAPS_LOCK_ON | KEYBOARD_NUM_LOCK_ON);
  KEYBOARD_INDICATOR_PARAMETERS now{};
  EXPECT_EQ(file.Control(IOCTL_KEYBOARD_QUERY_INDICATORS, nullptr, 0, &now, sizeof now).Status, STATUS_SUCCESS);
  EXPECT_EQ(now.LedFlags, leds.LedFlags);
  EXPECT_EQ(file.Control(IOCTL_KEYBOARD_SET_INDICATORS, &leds, sizeof leds - 1, nullptr, 0).Status,
            STATUS_BUFFER_TOO_SMALL);
  KEYBOARD_TYPEMATIC_PARAMETERS typematic{};
  EXPECT_EQ(file.Control(IOCTL_KEYBOARD_QUERY_TYPEMATIC, nullptr, 0, &typematic, sizeof typematic).Status,
            STATUS_SUCCESS);
  EXPECT_EQ(typematic.Rate, 30);
  EXPECT_EQ(file.Control(IOCTL_MOUSE_QUERY_ATTRIBUTES, nullptr, 0, &attributes, sizeof attributes).Status,
            STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(ClassDeviceTest, MousePacketsBecomeRelativeRecordsWithButtonTransitionsAndTheWheel) {
  Ps2Mouse mouse;
  ClassFile file(GUID_DEVINTERFACE_MOUSE);
  MOUSE_ATTRIBUTES attributes{};
  EXPECT_EQ(file.Control(IOCTL_MOUSE_QUERY_ATTRIBUTES, nullptr, 0, &attributes, sizeof attributes).Status,
            STATUS_SUCCESS);
  EXPECT_EQ(attributes.MouseIdentifier, WHEELMOUSE_I8042_HARDWARE);
  ASSERT_TRUE(mouse.Move(-300, 7));  // beyond a packet's range: clamped
  ASSERT_TRUE(mouse.SetButtons(Ps2Mouse::kLeft | Ps2Mouse::kRight));
  ASSERT_TRUE(mouse.SetButtons(Ps2Mouse::kRight));
  ASSERT_TRUE(mouse.Wheel(-2));
  std::vector<MOUSE_INPUT_DATA> got;
  while (got.size() < 4) {
    file.StartRead(sizeof(MOUSE_INPUT_DATA) * 8);
    ASSERT_EQ(file.Finish().Status, STATUS_SUCCESS);
    for (const MOUSE_INPUT_DATA& r : file.Records<MOUSE_INPUT_DATA>()) got.push_back(r);
  }
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].LastX, -255);
  EXPECT_EQ(got[0].LastY, 7);
  EXPECT_EQ(got[0].Flags, MOUSE_MOVE_RELATIVE);
  EXPECT_EQ(got[1].ButtonFlags, MOUSE_LEFT_BUTTON_DOWN | MOUSE_RIGHT_BUTTON_DOWN);
  EXPECT_EQ(got[2].ButtonFlags, MOUSE_LEFT_BUTTON_UP);
  EXPECT_EQ(got[3].ButtonFlags, MOUSE_WHEEL | 0);
  EXPECT_EQ(static_cast<SHORT>(got[3].ButtonData), -240);
}

TEST_F(ClassDeviceTest, EachDeviceHasItsNumberedClassDeviceAndTheInterfaceGoesWithIt) {
  {
    auto first = std::make_unique<Ps2Keyboard>(0);
    Ps2Keyboard second(1);
    PDEVICE_OBJECT device = nullptr;
    PFILE_OBJECT file = nullptr;
    for (const char16_t* name : {u"\\Device\\KeyboardClass0", u"\\Device\\KeyboardClass1"}) {
      UNICODE_STRING n;
      RtlInitUnicodeString(&n, name);
      EXPECT_EQ(IoGetDeviceObjectPointer(&n, FILE_READ_DATA, &file, &device), STATUS_SUCCESS) << platform::NarrowUtf16(name);
      if (file != nullptr) ObDereferenceObject(file);
      file = nullptr;
    }
    // The first keyboard goes with a read pending on it: the read ends, and so does its interface.
    ClassFile reader(GUID_DEVINTERFACE_KEYBOARD);
    EXPECT_EQ(reader.StartRead(sizeof(KEYBOARD_INPUT_DATA)), STATUS_PENDING);
    first.reset();
    EXPECT_EQ(reader.Finish().Status, STATUS_DEVICE_NOT_CONNECTED);
  }
  PWSTR list = nullptr;
  ASSERT_EQ(IoGetDeviceInterfaces(&GUID_DEVINTERFACE_KEYBOARD, nullptr, 0, &list), STATUS_SUCCESS);
  EXPECT_EQ(list[0], 0) << "no keyboard interface is left enabled";
  ExFreePool(list);
}

// A filter between the port and the class device that hooks the port's interrupt routine and
// drops the byte 0x10 (Q's make code) there, as keyboard filters of the i8042 port do.
BOOLEAN NTAPI DropQ(PVOID, PKEYBOARD_INPUT_DATA, POUTPUT_PACKET, UCHAR, PUCHAR byte, PBOOLEAN, PKEYBOARD_SCAN_STATE) {
  return *byte != 0x10;
}

NTSTATUS NTAPI HookInternalControl(PDEVICE_OBJECT device, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_I8042_HOOK_KEYBOARD) {
    auto* hook = static_cast<PINTERNAL_I8042_HOOK_KEYBOARD>(stack->Parameters.DeviceIoControl.Type3InputBuffer);
    EXPECT_NE(hook->QueueKeyboardPacket, nullptr) << "the port hands its routines up";
    hook->IsrRoutine = DropQ;
  }
  return tdlink::testing::PassDown(device, irp);
}

NTSTATUS NTAPI HookFilterEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  tdlink::testing::InitializePassThroughFilter(driver);
  driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = HookInternalControl;
  return STATUS_SUCCESS;
}

TEST_F(ClassDeviceTest, AFilterBelowTheClassDeviceHooksThePortsInterruptRoutine) {
  PDRIVER_OBJECT filter = nullptr;
  ASSERT_EQ(tdlink::testing::LoadFilterDriver(u"tdhookflt", HookFilterEntry, &filter), STATUS_SUCCESS);
  ASSERT_EQ(platform::kernel::pnp::SetClassFilters(platform::classdrv::kKeyboardClassGuid, true, {u"tdhookflt", u"kbdclass"}),
            STATUS_SUCCESS);
  {
    Ps2Keyboard keyboard;
    ClassFile file(GUID_DEVINTERFACE_KEYBOARD);
    ASSERT_TRUE(keyboard.Tap(0x10));
    ASSERT_TRUE(keyboard.Tap(0x1E));
    std::vector<KeyRecord> got;
    while (got.size() < 3) {
      file.StartRead(sizeof(KEYBOARD_INPUT_DATA) * 4);
      ASSERT_EQ(file.Finish().Status, STATUS_SUCCESS);
      for (const KeyRecord& k : KeysOf(file.Records<KEYBOARD_INPUT_DATA>())) got.push_back(k);
    }
    std::vector<KeyRecord> expected{{0x10, KEY_BREAK}, {0x1E, KEY_MAKE}, {0x1E, KEY_BREAK}};
    EXPECT_EQ(got, expected) << "Q's make byte never reached the port's own work";
  }
  EXPECT_EQ(platform::kernel::UnloadDriver(filter), STATUS_SUCCESS);
}

}  // namespace
