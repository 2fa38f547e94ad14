// Waiting for a Plug and Play driver to leave memory once its devices are gone, for the link
// drivers' test fixtures and the kernel's own unload tests.
#pragma once

#include <chrono>
#include <string_view>

namespace link_testing {

// A driver goes once its deleted device objects are freed. The last reference can be let go after
// the PnP manager is idle (a completion routine or work item of the driver still returning), so
// this waits for the manager again until the driver `service` is no longer loaded; false when it
// is still loaded after `deadline` (real time).
bool WaitUntilUnloaded(std::u16string_view service, std::chrono::microseconds deadline);

}  // namespace link_testing
