#include "kernel/thread_arena.h"

#include <atomic>
#include <deque>

#include "vyx/hostctl.h"

namespace vyx::kernel {
namespace {

// Texts kept in the arenas of all threads together: releasing an arena that holds nothing is the
// common case, and this spares it the look at the thread's own arena.
std::atomic<long> g_kept{0};

struct Arena {
    std::deque<std::string> narrow;   // deque: growth never moves the kept texts
    std::deque<std::u16string> wide;
    void clear() {
        const long n = static_cast<long>(narrow.size() + wide.size());
        if (n == 0) return;
        narrow.clear();
        wide.clear();
        g_kept.fetch_sub(n, std::memory_order_relaxed);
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
    g_kept.fetch_add(1, std::memory_order_relaxed);
    return kept;
}

const char16_t* arena_keep(std::u16string text) {
    const char16_t* kept = arena().wide.emplace_back(std::move(text)).c_str();
    g_kept.fetch_add(1, std::memory_order_relaxed);
    return kept;
}

}  // namespace vyx::kernel

extern "C" VYX_API int vyx_arena_holds_texts(void) {
    return vyx::kernel::g_kept.load(std::memory_order_relaxed) != 0;
}

extern "C" VYX_API void vyx_release_thread_arena(void) {
    if (vyx::kernel::g_kept.load(std::memory_order_relaxed) == 0) return;
    vyx::kernel::arena().clear();
}
