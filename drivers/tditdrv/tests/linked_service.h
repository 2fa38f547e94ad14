// The input service on a computer of a two-computer test or benchmark: loaded from the
// installation image with the capture FilterTypes an installation writes, a kernel-mode file of
// its control device for its I/O controls, and the steps both sides of such a run take.
#pragma once

#include <wdm.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "include/tdit_ioctl.h"
#include "platform/hw/ps2/ps2_devices.h"
#include "testkit/link_computers.h"

namespace tdit_test {

// How long a step may take: a deadline, never a pace.
constexpr auto kPatience = std::chrono::seconds(60);

// Whether `condition` holds within kPatience.
bool Eventually(const std::function<bool()>& condition);

// Writes the DWORD value `name` into the Parameters key of the service `service`: its status.
NTSTATUS WriteServiceParameter(const std::u16string& service, const char16_t* name, ULONG value);
// Loads tditdrv.sys with `filterTypes` in its Parameters key; false when it did not load.
bool LoadService(ULONG filterTypes);
// Unloads it: its status.
NTSTATUS UnloadService();

std::string Hex(NTSTATUS status);

// A kernel-mode client file of the service's control device, or of another device that serves
// its controls (the x86 filter's "\Device\tditfltr\Tandor").
class ControlFile {
 public:
  explicit ControlFile(const char16_t* path = TDIT_KERNEL_CLIENT_PATH);
  ~ControlFile();
  ControlFile(const ControlFile&) = delete;
  ControlFile& operator=(const ControlFile&) = delete;

  // The control with `*buffer` as input and output; a pending control's final status.
  NTSTATUS Control(ULONG code, std::vector<UCHAR>* buffer);
  NTSTATUS Set(ULONG code, std::vector<UCHAR> request) { return Control(code, &request); }
  NTSTATUS opened;

 private:
  HANDLE handle_ = nullptr;
};

// A set request of one u32 value: {1, 0, 0, 0, value}, `size` bytes.
std::vector<UCHAR> SetU32(ULONG value, size_t size = 8);
// The link's input channel, "<link interface>\DmaSet3".
std::string InputChannelPath(const tdlink::system_testing::LinkedComputer& link);
// The LINK_PATH request naming it.
std::vector<UCHAR> LinkPath(const tdlink::system_testing::LinkedComputer& link);

// One byte each way on DmaSet2: both sides are then at the same step.
bool Meet(tdlink::system_testing::LinkedComputer& link);

// Whether the local system saw the key (or button) pressed since it was last asked.
bool PressedLocally(ULONG vk);
// Whether the key (or button) is down on the local system now.
bool Down(ULONG vk);

// A set-1 scan code (an extended key's with its 0xE0 in the high byte) typed on a PS/2 keyboard,
// with Shift held around it when `shifted`.
struct Stroke {
  WORD code;
  bool shifted;
};
constexpr WORD kLeftShiftScanCode = 0x2A;
bool Type(platform::ps2::Ps2Keyboard* keyboard, const std::vector<Stroke>& strokes);

// Mouse motion beyond what one report carries, and slow; its sum, (186, -71), keeps a pointer
// that starts at (500, 500) on the screen.
extern const std::vector<std::pair<LONG, LONG>> kMoves;
constexpr POINT kMovesSum{186, -71};
bool MoveBy(platform::ps2::Ps2Mouse* mouse, const std::vector<std::pair<LONG, LONG>>& moves = kMoves);
// The input thread's reads that were waiting before the filters came never pass them: a key and a
// click, still local, end those reads; the reads after them are captured.
bool CycleTheInputThreadsReads(platform::ps2::Ps2Keyboard* keyboard, platform::ps2::Ps2Mouse* mouse);

}  // namespace tdit_test
