// The service control manager's database side, in the computer's kernel process: the services'
// registry keys, the handles each process holds on the manager and its services (per process: a
// process's handles go when it ends), the rights each handle was granted against the caller's
// token, and kernel-driver services. The programs of services are service_processes.h's. Programs
// reach this through the manager's system calls (service_calls.h).
#pragma once

#include <string>
#include <vector>

#include "../../kernel/user_process.h"

namespace platform::win32::services {

// What the computer's boot starts after its drivers: the programs of the own-process services
// with Start SERVICE_AUTO_START, in the registry's key order. Returns "name: error N" for each
// that did not start.
std::vector<std::string> StartAutoStartServices();

// Drops every handle `process` holds (it is ending).
void CloseHandlesOf(PEPROCESS process);

}  // namespace platform::win32::services
