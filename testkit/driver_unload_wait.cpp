#include "testkit/driver_unload_wait.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/kernel/driver_loader.h"
#include "platform/kernel/pnp_manager_control.h"
#include "testkit/condition_poll.h"

namespace link_testing {

bool WaitUntilUnloaded(std::u16string_view service, std::chrono::microseconds deadline) {
  return tdlink::testing::PollUntil(
      [service] {
        platform::kernel::pnp::WaitForPnpIdle();
        std::vector<std::u16string> loaded = platform::kernel::LoadedServiceDrivers();
        return std::find(loaded.begin(), loaded.end(), service) == loaded.end();
      },
      deadline);
}

}  // namespace link_testing
