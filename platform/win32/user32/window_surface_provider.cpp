#include "window_surface_provider.h"

#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "../../base/winerror.h"
#include "shared_surface.h"
#include "window_surface_calls.h"

namespace platform::win32::user32 {
namespace {

struct MappedSurface {
  ULONGLONG generation = 0;
  std::unique_ptr<SharedSurface> memory;
};

// This process's mappings by top-level window (null: the screen), and which top-level window
// each window asked for last had, so that the station hands a descriptor over only for new memory.
struct MappedSurfaces {
  std::mutex lock;
  std::map<HWND, MappedSurface> byTopLevel;
  std::map<HWND, HWND> topLevelOf;
};

MappedSurfaces& Mapped() {
  static MappedSurfaces* mapped = new MappedSurfaces();
  return *mapped;
}

ULONGLONG KnownGenerationLocked(MappedSurfaces& mapped, HWND window) {
  auto top = mapped.topLevelOf.find(window);
  HWND topLevel = top != mapped.topLevelOf.end() ? top->second : window;
  auto it = mapped.byTopLevel.find(topLevel);
  return it != mapped.byTopLevel.end() ? it->second.generation : 0;
}

// The mapping the reply names: the one kept, or a new one of the descriptor that came with it.
const SharedSurface* SurfaceOfReplyLocked(MappedSurfaces& mapped, const USER_WINDOW_SURFACE& reply) {
  MappedSurface& slot = mapped.byTopLevel[reply.topLevel];
  if (reply.descriptor >= 0) {
    std::unique_ptr<SharedSurface> memory = SharedSurface::Map(reply.descriptor, reply.width, reply.height);
    if (memory == nullptr) return nullptr;
    slot = MappedSurface{reply.generation, std::move(memory)};
  }
  if (slot.memory == nullptr || slot.generation != reply.generation) return nullptr;
  return slot.memory.get();
}

bool AskStation(MappedSurfaces& mapped, HWND window, gdi32::DcOrigin origin, ULONGLONG known,
                USER_WINDOW_SURFACE* reply, const SharedSurface** surface) {
  *reply = USER_WINDOW_SURFACE{};
  if (NtUserGetWindowSurface(window, origin == gdi32::DcOrigin::Window ? 1 : 0, known, reply) != ERROR_SUCCESS)
    return false;
  if (window != nullptr) mapped.topLevelOf[window] = reply->topLevel;
  *surface = SurfaceOfReplyLocked(mapped, *reply);
  return true;
}

}  // namespace

bool ProvideWindowSurface(HWND window, gdi32::DcOrigin origin, gdi32::SurfaceView* view) {
  MappedSurfaces& mapped = Mapped();
  std::lock_guard<std::mutex> guard(mapped.lock);
  USER_WINDOW_SURFACE reply{};
  const SharedSurface* surface = nullptr;
  if (!AskStation(mapped, window, origin, KnownGenerationLocked(mapped, window), &reply, &surface)) return false;
  // A generation this process no longer has (its window's top-level window changed): ask afresh.
  if (surface == nullptr && reply.descriptor < 0 && !AskStation(mapped, window, origin, 0, &reply, &surface))
    return false;
  if (surface == nullptr) return false;
  view->surface = surface->Pixels();
  view->offset = reply.offset;
  return true;
}

void ForgetWindowSurface(HWND topLevel) {
  std::lock_guard<std::mutex> drawing(gdi32::GdiObjectTable::OfProcess().ContentLock());
  MappedSurfaces& mapped = Mapped();
  std::lock_guard<std::mutex> guard(mapped.lock);
  mapped.byTopLevel.erase(topLevel);
  std::erase_if(mapped.topLevelOf, [topLevel](const auto& entry) { return entry.first == topLevel || entry.second == topLevel; });
}

namespace {
struct Registration {
  Registration() { gdi32::SetWindowSurfaceProvider(ProvideWindowSurface); }
} registration;
}  // namespace

}  // namespace platform::win32::user32
