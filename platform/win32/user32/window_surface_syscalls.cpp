// The surface and layered-window calls (window_surface_calls.h) as the kernel runs them, and
// their adapters for callers in program processes, whose surface memory goes to them as a
// descriptor with the reply.
#include <fcntl.h>
#include <unistd.h>

#include "../../base/winerror.h"
#include "../../kernel/syscall_adapter.h"
#include "../../kernel/syscall_server.h"
#include "window_station.h"
#include "window_surface_calls.h"

using platform::win32::user32::SharedSurface;
using platform::win32::user32::WindowStation;

namespace {

NTSTATUS Result(DWORD error) { return static_cast<NTSTATUS>(error); }

}  // namespace

extern "C" {

NTSTATUS NtUserGetWindowSurface(HWND hwnd, ULONG windowOrigin, ULONGLONG knownGeneration,
                                USER_WINDOW_SURFACE* surface) {
  if (surface == nullptr) return Result(ERROR_INVALID_PARAMETER);
  WindowStation& station = WindowStation::OfComputer();
  std::shared_ptr<SharedSurface> memory;
  if (hwnd == nullptr) {
    *surface = USER_WINDOW_SURFACE{};
    memory = station.ComposeScreen(&surface->generation);
    if (memory == nullptr) return Result(ERROR_NOT_ENOUGH_MEMORY);
    surface->width = memory->Pixels().width;
    surface->height = memory->Pixels().height;
  } else {
    DWORD error = station.WindowSurface(hwnd, windowOrigin != 0, surface, &memory);
    if (error != ERROR_SUCCESS) return Result(error);
  }
  surface->descriptor = -1;
  if (surface->generation == knownGeneration) return Result(ERROR_SUCCESS);
  surface->descriptor = fcntl(memory->Descriptor(), F_DUPFD_CLOEXEC, 0);
  return Result(surface->descriptor >= 0 ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY);
}

NTSTATUS NtUserLayeredWindow(ULONG operation, HWND hwnd, const USER_LAYERED* in, USER_LAYERED* out) {
  if (operation == UserLayeredGet && out == nullptr) return Result(ERROR_INVALID_PARAMETER);
  return Result(WindowStation::OfComputer().Layered(operation, hwnd, in, out));
}

}  // extern "C"

namespace platform::win32::user32 {
namespace {

using kernel::ArgHandle;
using kernel::ArgUlong;
using kernel::CallerIn;
using kernel::CallerMemory;
using kernel::CallerOut;
using kernel::SyscallArguments;
using syscall_wire::Number;

HWND ArgWindow(uint64_t value) { return static_cast<HWND>(ArgHandle(value)); }

// The descriptor goes with the reply: the record the program gets says -1, and its ntdll puts in
// the descriptor that came.
NTSTATUS GetWindowSurface(const CallerMemory& caller, const SyscallArguments& a) {
  CallerOut<USER_WINDOW_SURFACE> surface(a[3]);
  if (surface.Get() == nullptr) return STATUS_ACCESS_VIOLATION;
  NTSTATUS status = surface.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  NTSTATUS result = NtUserGetWindowSurface(ArgWindow(a[0]), ArgUlong(a[1]), a[2], surface.Get());
  const int descriptor = surface.Get()->descriptor;
  surface.Get()->descriptor = -1;
  if (descriptor >= 0) {
    if (result == Result(ERROR_SUCCESS) && !NT_SUCCESS(kernel::GiveCallerDescriptor(descriptor)))
      result = Result(ERROR_NOT_ENOUGH_MEMORY);
    close(descriptor);
  }
  status = surface.StoreBack(caller);
  return NT_SUCCESS(status) ? result : status;
}

NTSTATUS LayeredWindow(const CallerMemory& caller, const SyscallArguments& a) {
  CallerIn<USER_LAYERED> in;
  CallerOut<USER_LAYERED> out(a[3]);
  NTSTATUS status = in.Load(caller, a[2]);
  if (NT_SUCCESS(status)) status = out.Probe(caller);
  if (!NT_SUCCESS(status)) return status;
  NTSTATUS result = NtUserLayeredWindow(ArgUlong(a[0]), ArgWindow(a[1]), in.Get(), out.Get());
  if (result != Result(ERROR_SUCCESS) || out.Get() == nullptr) return result;
  status = out.StoreBack(caller);
  return NT_SUCCESS(status) ? result : status;
}

void AddSurfaceSyscalls(kernel::SyscallTable& table) {
  table.Add(Number::NtUserGetWindowSurface, GetWindowSurface);
  table.Add(Number::NtUserLayeredWindow, LayeredWindow);
}

struct Registration {
  Registration() { kernel::AddSyscallFamily(AddSurfaceSyscalls); }
} registration;

}  // namespace
}  // namespace platform::win32::user32
