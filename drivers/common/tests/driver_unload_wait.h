// Waiting for a link driver to leave memory once its devices are gone, for both link drivers'
// test fixtures.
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
