// What a WDM driver includes: the kernel services, types and constants drivers call.
#pragma once

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/fast_mutex.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/interlocked_list.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_event.h"
#include "platform/kernel/kernel_mutex.h"
#include "platform/kernel/kernel_types.h"
#include "platform/kernel/list_entry.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/spin_lock.h"
#include "platform/kernel/system_thread.h"
