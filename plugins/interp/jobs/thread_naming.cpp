#include "jobs/thread_naming.h"

#include <pthread.h>

#include <cstring>

namespace jobs {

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

}  // namespace jobs
