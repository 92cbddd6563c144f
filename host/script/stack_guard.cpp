#include "script/stack_guard.hpp"

#include <pthread.h>

#include <cstdint>

namespace vyx::script {

namespace {

// Lowest usable stack address of the calling thread plus a safety margin; 0 when unknown.
uintptr_t compute_limit() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* addr = nullptr;
    size_t size = 0;
    uintptr_t limit = 0;
    if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size) {
        // Keep a quarter of the stack (at least 128 KiB, at most 1 MiB) for plug-in code.
        size_t margin = size / 4;
        if (margin < (128u << 10)) margin = 128u << 10;
        if (margin > (1u << 20)) margin = 1u << 20;
        if (margin < size) limit = reinterpret_cast<uintptr_t>(addr) + margin;
    }
    pthread_attr_destroy(&attr);
    return limit;
}

}  // namespace

uintptr_t thread_stack_limit() {
    // Constant-initialised, so that reading it needs no initialisation test; 1 marks "unknown".
    thread_local uintptr_t limit = 0;
    if (limit == 0) {
        limit = compute_limit();
        if (limit == 0) limit = 1;
    }
    return limit;
}

}  // namespace vyx::script
