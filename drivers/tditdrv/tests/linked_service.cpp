#include "drivers/tditdrv/tests/linked_service.h"

#include <cstdio>
#include <cstring>

#include "include/tdit_client_interface.h"
#include "platform/kernel/driver_loader.h"
#include "platform/kernel/file_io_control.h"
#include "platform/kernel/registry_key_control.h"
#include "platform/win32/user32/input_calls.h"
#include "platform/win32/user32/keyboard_input.h"
#include "testkit/condition_poll.h"

namespace tdit_test {
namespace {

using tdlink::system_testing::Channel;
using tdlink::system_testing::LinkedComputer;
using tdlink::system_testing::Transfer;

const std::u16string kServiceKey = std::u16string(platform::kernel::kServicesKeyPath) + u"tditdrv";

}  // namespace

bool Eventually(const std::function<bool()>& condition) { return tdlink::testing::PollUntil(condition, kPatience); }

NTSTATUS WriteServiceParameter(const std::u16string& service, const char16_t* name, ULONG value) {
  HANDLE key = nullptr;
  NTSTATUS status = platform::kernel::OpenKeyByPath(std::u16string(platform::kernel::kServicesKeyPath) + service + u"\\Parameters",
                                                    KEY_ALL_ACCESS, platform::kernel::KeyPathCreation::kCreateAll, &key);
  if (!NT_SUCCESS(status)) return status;
  UNICODE_STRING valueName;
  RtlInitUnicodeString(&valueName, name);
  status = ZwSetValueKey(key, &valueName, 0, REG_DWORD, &value, sizeof value);
  ZwClose(key);
  return status;
}

bool LoadService(ULONG filterTypes) {
  WriteServiceParameter(u"tditdrv", u"FilterTypes", filterTypes);
  return NT_SUCCESS(platform::kernel::LoadServiceDriver(kServiceKey, nullptr));
}

NTSTATUS UnloadService() { return platform::kernel::UnloadServiceDriver(kServiceKey); }

std::string Hex(NTSTATUS status) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(status));
  return text;
}

ControlFile::ControlFile(const char16_t* path) {
  platform::kernel::OpenRequest open;
  open.shareAccess = FILE_SHARE_READ | FILE_SHARE_WRITE;
  open.disposition = FILE_OPEN_IF;
  IO_STATUS_BLOCK io{};
  opened = platform::kernel::OpenDeviceFile(path, open, KernelMode, &handle_, &io);
}

ControlFile::~ControlFile() {
  if (handle_ != nullptr) ZwClose(handle_);
}

NTSTATUS ControlFile::Control(ULONG code, std::vector<UCHAR>* buffer) {
  IO_STATUS_BLOCK io{};
  NTSTATUS status = platform::kernel::ControlFile(KernelMode, handle_, nullptr, nullptr, &io, code, buffer->data(),
                                                  static_cast<ULONG>(buffer->size()), buffer->data(),
                                                  static_cast<ULONG>(buffer->size()));
  return status == STATUS_PENDING ? io.Status : status;
}

std::vector<UCHAR> SetU32(ULONG value, size_t size) {
  std::vector<UCHAR> request(size, 0);
  request[0] = 1;
  std::memcpy(request.data() + 4, &value, sizeof value);
  return request;
}

std::string InputChannelPath(const LinkedComputer& link) {
  return std::string(link.devicePath.begin(), link.devicePath.end()) + "\\DmaSet3";
}

std::vector<UCHAR> LinkPath(const LinkedComputer& link) {
  std::vector<UCHAR> request(264, 0);
  request[0] = 1;
  std::string path = InputChannelPath(link);
  std::memcpy(request.data() + 4, path.data(), path.size());
  return request;
}

bool Meet(LinkedComputer& link) {
  Channel channel(link.devicePath, 2);
  std::unique_ptr<Transfer> theirs = channel.StartRead(1);
  std::unique_ptr<Transfer> mine = channel.StartWrite({0x5A});
  return theirs->Wait() && theirs->Bytes() == 1 && mine->Wait() && mine->Bytes() == 1;
}

bool PressedLocally(ULONG vk) {
  SHORT state = 0;
  return NT_SUCCESS(NtUserKeyState(1, vk, &state)) && (state & 1) != 0;
}

bool Down(ULONG vk) { return (GetAsyncKeyState(static_cast<INT>(vk)) & 0x8000) != 0; }

bool Type(platform::ps2::Ps2Keyboard* keyboard, const std::vector<Stroke>& strokes) {
  bool typed = true;
  for (const Stroke& s : strokes) {
    if (s.shifted) typed = keyboard->Press(kLeftShiftScanCode) && typed;
    typed = keyboard->Tap(s.code) && typed;
    if (s.shifted) typed = keyboard->Release(kLeftShiftScanCode) && typed;
  }
  return typed;
}

const std::vector<std::pair<LONG, LONG>> kMoves = {{250, 0}, {7, 3}, {-200, 180}, {130, -255}, {-1, 1}};

bool MoveBy(platform::ps2::Ps2Mouse* mouse, const std::vector<std::pair<LONG, LONG>>& moves) {
  bool moved = true;
  for (auto [dx, dy] : moves) moved = mouse->Move(dx, dy) && moved;
  return moved;
}

bool CycleTheInputThreadsReads(platform::ps2::Ps2Keyboard* keyboard, platform::ps2::Ps2Mouse* mouse) {
  PressedLocally(VK_SHIFT);
  PressedLocally(VK_LBUTTON);
  if (!keyboard->Tap(kLeftShiftScanCode) || !mouse->SetButtons(platform::ps2::Ps2Mouse::kLeft) || !mouse->SetButtons(0)) return false;
  bool shift = false, button = false;
  return Eventually([&] {
    shift = shift || PressedLocally(VK_SHIFT);
    button = button || PressedLocally(VK_LBUTTON);
    return shift && button;
  });
}

}  // namespace tdit_test
