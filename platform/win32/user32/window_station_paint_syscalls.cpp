// The station's painting calls (window_station_calls.h, "painting"): as the kernel runs them on
// records in its own memory, and their adapters for calls from a program process, which copy the
// rectangles in and out. The family joins the kernel's table when this library loads.
#include <algorithm>

#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "window_station.h"
#include "window_station_calls.h"

using platform::win32::gdi32::RectRegion;
using platform::win32::user32::WindowStation;

namespace {

NTSTATUS Result(DWORD error) { return static_cast<NTSTATUS>(error); }

// Copies a region's rectangles out when they fit.
DWORD StoreRects(const RectRegion& region, RECT* rects, ULONG capacity, ULONG* count) {
  const std::vector<RECT>& all = region.Rects();
  *count = static_cast<ULONG>(all.size());
  if (all.size() > capacity || (rects == nullptr && !all.empty())) return ERROR_MORE_DATA;
  std::copy(all.begin(), all.end(), rects);
  return ERROR_SUCCESS;
}

}  // namespace

extern "C" {

NTSTATUS NtUserRedrawWindow(HWND hwnd, ULONG flags, ULONG hasArea, const RECT* rects, ULONG count) {
  if (hasArea != 0 && (count > kUserRegionRectLimit || (rects == nullptr && count != 0))) {
    return Result(ERROR_INVALID_PARAMETER);
  }
  RectRegion area;
  if (hasArea != 0) area = RectRegion::FromRects(std::vector<RECT>(rects, rects + count));
  return Result(WindowStation::OfComputer().Redraw(hwnd, hasArea != 0 ? &area : nullptr, flags));
}

NTSTATUS NtUserTakePaint(HWND hwnd, ULONG take, RECT* rects, ULONG capacity, ULONG* count, ULONG* state) {
  if (count == nullptr || state == nullptr) return Result(ERROR_INVALID_PARAMETER);
  WindowStation& station = WindowStation::OfComputer();
  RectRegion update;
  DWORD error = station.TakePaint(hwnd, 0, &update, state);
  if (error != ERROR_SUCCESS) return Result(error);
  error = StoreRects(update, rects, capacity, count);
  if (error != ERROR_SUCCESS || take == 0) return Result(error);
  // Taken only once the caller can hold the region; what it took is what it read, the window's
  // own thread (the caller) being the only one that takes.
  return Result(station.TakePaint(hwnd, take, &update, state));
}

NTSTATUS NtUserGetVisibleRegion(HWND hwnd, ULONG windowOrigin, RECT* rects, ULONG capacity, ULONG* count) {
  if (count == nullptr) return Result(ERROR_INVALID_PARAMETER);
  RectRegion visible;
  DWORD error = WindowStation::OfComputer().VisibleRegion(hwnd, windowOrigin != 0, &visible);
  if (error != ERROR_SUCCESS) return Result(error);
  return Result(StoreRects(visible, rects, capacity, count));
}
}

namespace platform::win32::user32 {
namespace {

using kernel::ArgHandle;
using kernel::ArgUlong;
using kernel::CallerBuffer;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::SyscallArguments;
using syscall_wire::Number;

HWND ArgWindow(uint64_t value) { return static_cast<HWND>(ArgHandle(value)); }

// The caller's rectangle buffer of `capacity` entries, which the call only writes.
NTSTATUS LoadRectsForOutput(const CallerMemory& caller, uint64_t address, ULONG capacity, CallerBuffer* buffer) {
  if (capacity > kUserRegionRectLimit) capacity = kUserRegionRectLimit;
  return buffer->LoadForOutput(caller, address, capacity * sizeof(RECT));
}

NTSTATUS StoreRectsBack(const CallerMemory& caller, const CallerBuffer& buffer, NTSTATUS result, ULONG count) {
  if (result != ERROR_SUCCESS || buffer.CallerAddress() == 0 || count == 0) return STATUS_SUCCESS;
  return buffer.StoreBack(caller, count * sizeof(RECT));
}

NTSTATUS RedrawWindow(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG count = ArgUlong(a[4]);
  if (count > kUserRegionRectLimit) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  CallerBuffer rects;
  NTSTATUS status = rects.Load(caller, a[3], count * sizeof(RECT));
  if (status != STATUS_SUCCESS) return status;
  return NtUserRedrawWindow(ArgWindow(a[0]), ArgUlong(a[1]), ArgUlong(a[2]), static_cast<const RECT*>(rects.Get()), count);
}

NTSTATUS TakePaint(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG capacity = std::min<ULONG>(ArgUlong(a[3]), kUserRegionRectLimit);
  CallerBuffer rects;
  CallerOut<ULONG> count(a[4]);
  CallerOut<ULONG> state(a[5]);
  NTSTATUS status = LoadRectsForOutput(caller, a[2], capacity, &rects);
  if (status == STATUS_SUCCESS) status = count.Probe(caller);
  if (status == STATUS_SUCCESS) status = state.Probe(caller);
  if (status != STATUS_SUCCESS) return status;
  if (count.Get() == nullptr || state.Get() == nullptr) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  NTSTATUS result = NtUserTakePaint(ArgWindow(a[0]), ArgUlong(a[1]), static_cast<RECT*>(rects.Get()),
                                    rects.Get() != nullptr ? capacity : 0, count.Get(), state.Get());
  status = StoreRectsBack(caller, rects, result, count.Value());
  if (status == STATUS_SUCCESS) status = count.StoreBack(caller);
  if (status == STATUS_SUCCESS) status = state.StoreBack(caller);
  return status != STATUS_SUCCESS ? status : result;
}

NTSTATUS GetVisibleRegion(const CallerMemory& caller, const SyscallArguments& a) {
  ULONG capacity = std::min<ULONG>(ArgUlong(a[3]), kUserRegionRectLimit);
  CallerBuffer rects;
  CallerOut<ULONG> count(a[4]);
  NTSTATUS status = LoadRectsForOutput(caller, a[2], capacity, &rects);
  if (status == STATUS_SUCCESS) status = count.Probe(caller);
  if (status != STATUS_SUCCESS) return status;
  if (count.Get() == nullptr) return static_cast<NTSTATUS>(ERROR_INVALID_PARAMETER);
  NTSTATUS result = NtUserGetVisibleRegion(ArgWindow(a[0]), ArgUlong(a[1]), static_cast<RECT*>(rects.Get()),
                                           rects.Get() != nullptr ? capacity : 0, count.Get());
  status = StoreRectsBack(caller, rects, result, count.Value());
  if (status == STATUS_SUCCESS) status = count.StoreBack(caller);
  return status != STATUS_SUCCESS ? status : result;
}

void AddPaintSyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtUserRedrawWindow, RedrawWindow);
  table.Add(Number::NtUserTakePaint, TakePaint);
  table.Add(Number::NtUserGetVisibleRegion, GetVisibleRegion);
}

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddPaintSyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
