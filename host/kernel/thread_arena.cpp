#include "kernel/thread_arena.h"

#include <deque>

#include "vyx/hostctl.h"

namespace vyx::kernel {
namespace {

struct Arena {
    std::deque<std::string> narrow;   // deque: growth never moves the kept texts
    std::deque<std::u16string> wide;
};

Arena& arena() {
    thread_local Arena a;
    return a;
}

}  // namespace

const char* arena_keep(std::string text) { return arena().narrow.emplace_back(std::move(text)).c_str(); }

const char16_t* arena_keep(std::u16string text) {
    return arena().wide.emplace_back(std::move(text)).c_str();
}

}  // namespace vyx::kernel

extern "C" VYX_API void vyx_release_thread_arena(void) {
    auto& a = vyx::kernel::arena();
    a.narrow.clear();
    a.wide.clear();
}
