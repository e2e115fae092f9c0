#include "engine/platform/thread_priority.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace norvex::platform {

namespace {

// How far below the process a helper thread runs.
constexpr int kNiceStep = 10;

}  // namespace

void yieldToOtherThreads(const char* name) {
#if defined(__linux__)
    ::pthread_setname_np(::pthread_self(), name);
    // Each thread has a nice value of its own, set through its thread ID.
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0) {
        return;
    }
    ::setpriority(PRIO_PROCESS, thread, current + kNiceStep > 19 ? 19 : current + kNiceStep);
#else
    (void)name;
#endif
}

}  // namespace norvex::platform
