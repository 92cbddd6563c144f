#include "jobs/thread_naming.h"

#include <pthread.h>
#include <time.h>

#include <cstring>

namespace vyx::interp::jobs {

namespace {

constexpr size_t kMaxNameLength = 15;

void name_native(pthread_t handle, const char* name) {
    if (!name) return;
    char cut[kMaxNameLength + 1];
    std::strncpy(cut, name, kMaxNameLength);
    cut[kMaxNameLength] = '\0';
    pthread_setname_np(handle, cut);  // failure only loses the name
}

}  // namespace

void set_thread_name(std::thread& thread, const char* name) {
    if (thread.joinable()) name_native(thread.native_handle(), name);
}

void set_current_thread_name(const char* name) { name_native(pthread_self(), name); }

// The CPU-time clock of a thread carries the thread's system id: the kernel makes it as
// (~tid << 3) | 6 (a per-thread clock that counts scheduled time), and the C library hands that
// clock out for the thread's handle.
uint32_t thread_id_number(std::thread& thread) {
    if (!thread.joinable()) return 0;
    clockid_t clock = 0;
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0) return 0;
    constexpr clockid_t kPerThreadSchedulingClock = 6;
    if ((clock & 7) != kPerThreadSchedulingClock) return 0;
    return static_cast<uint32_t>(~(clock >> 3));
}

}  // namespace vyx::interp::jobs
