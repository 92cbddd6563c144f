// Work left for the end of a scope: a release that must run however the scope ends (a return, an
// exception), for things that have no owner object of their own, such as host values made for a
// moment.
#ifndef VYX_UTIL_SCOPE_EXIT_H
#define VYX_UTIL_SCOPE_EXIT_H

#include <utility>

namespace vyx {

// Calls f once, when this object goes out of scope. f must not throw.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

}  // namespace vyx

#endif
