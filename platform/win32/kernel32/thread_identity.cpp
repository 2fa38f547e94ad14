#include "thread_identity.h"

#include <sys/syscall.h>
#include <unistd.h>

extern "C" {
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
}
