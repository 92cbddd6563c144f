/*
 * Keeps converted texts alive per thread, so the C pointers handed out stay valid until that
 * thread releases its arena or ends. Each kept text adds one to a counter shared by all threads,
 * and clearing subtracts what this thread had kept.
 */
#include "kernel/thread_arena.h"

#include <atomic>
#include <deque>

#include "vyx/hostctl.h"

namespace vyx::kernel {

constinit std::atomic<long> g_arena_texts{0};

namespace {

struct Arena {
    std::deque<std::string> narrow;   // deque: growth never moves the kept texts
    std::deque<std::u16string> wide;
    void clear() {
        // The counter spans all threads, so only this arena's share comes off.
        const long n = static_cast<long>(narrow.size() + wide.size());
        if (n == 0) return;
        narrow.clear();
        wide.clear();
        g_arena_texts.fetch_sub(n, std::memory_order_relaxed);
    }
    ~Arena() { clear(); }
};

Arena& arena() {
    thread_local Arena a;
    return a;
}

}  // namespace

const char* arena_keep(std::string text) {
    const char* kept = arena().narrow.emplace_back(std::move(text)).c_str();
    g_arena_texts.fetch_add(1, std::memory_order_relaxed);
    return kept;
}

const char16_t* arena_keep(std::u16string text) {
    const char16_t* kept = arena().wide.emplace_back(std::move(text)).c_str();
    g_arena_texts.fetch_add(1, std::memory_order_relaxed);
    return kept;
}

}  // namespace vyx::kernel

extern "C" VYX_API int vyx_arena_holds_texts(void) { return vyx::kernel::arena_holds_texts(); }

extern "C" VYX_API void vyx_release_thread_arena(void) {
    // Nonzero may be due to other threads alone; clear() then returns early.
    if (!vyx::kernel::arena_holds_texts()) return;
    vyx::kernel::arena().clear();
}
