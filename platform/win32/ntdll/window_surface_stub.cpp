// NtUserGetWindowSurface in a program process: the surface's memory file comes with the reply as
// a descriptor, which goes into the record for user32 to map.
#include "../user32/window_surface_calls.h"
#include "syscall_client.h"

extern "C" NTSTATUS NtUserGetWindowSurface(HWND hwnd, ULONG windowOrigin, ULONGLONG knownGeneration,
                                           USER_WINDOW_SURFACE* surface) {
  platform::syscall_wire::Request request{};
  request.number = platform::syscall_wire::Number::NtUserGetWindowSurface;
  request.args[0] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  request.args[1] = windowOrigin;
  request.args[2] = knownGeneration;
  request.args[3] = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(surface));
  return platform::ntdll::ExchangeForDescriptor(request, surface == nullptr ? nullptr : &surface->descriptor);
}
