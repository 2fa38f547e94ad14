#include "thread_identity.h"

#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
DWORD GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
}
