// Guards for the C boundaries of a plug-in: script functions and object callbacks.
//
// No exception may leave a plug-in into the host. Each guard runs its body, catches whatever it
// throws, reports the message as a script error through VYX_SetError and answers the callback's
// failure value. A std::exception reports its what(); anything else a fixed message.
//
//   static int my_function(VYX_State* L, TObject* args, int argc, TObject* result) {
//       return vyx::guarded_call(L, [&] { ...; return 1; });
//   }
#ifndef VYX_SUPPORT_VALUE_BOUNDARY_H
#define VYX_SUPPORT_VALUE_BOUNDARY_H

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "vyx/host.h"

namespace vyx {

// Message reported for an exception that is not a std::exception.
inline constexpr const char* kUnknownErrorMessage = "unknown error in plug-in";
// Message reported for std::bad_alloc (its what() is not helpful to a script author).
inline constexpr const char* kOutOfMemoryMessage = "out of memory";

// Reports the exception currently being handled. Must be called inside a catch block.
inline void report_current_exception(VYX_State* L) noexcept {
    const char* message = kUnknownErrorMessage;
    try {
        throw;
    } catch (const std::bad_alloc&) {
        message = kOutOfMemoryMessage;
    } catch (const std::exception& e) {
        message = e.what();
        if (!message || !*message) message = kUnknownErrorMessage;
        // VYX_SetError copies the text, so the exception may end after this call.
        VYX_SetError(L, message);
        return;
    } catch (...) {
    }
    VYX_SetError(L, message);
}

// Runs body and answers its result; on an exception reports it and answers on_error.
// body returns R (or something convertible to R).
template <class R, class F>
R guarded(VYX_State* L, R on_error, F&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(body)();
            return R{};
        } else {
            return static_cast<R>(std::forward<F>(body)());
        }
    } catch (...) {
        report_current_exception(L);
        return on_error;
    }
}

// Script functions, member callbacks and operator callbacks: body returns int (or nothing, which
// counts as success, 1). An exception answers 0.
template <class F>
int guarded_call(VYX_State* L, F&& body) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::forward<F>(body)();
            return 1;
        } else {
            return static_cast<int>(std::forward<F>(body)());
        }
    } catch (...) {
        report_current_exception(L);
        return 0;
    }
}

// Member callback (AnyMemberFn) and operator callback (AnyOperatorFn): same contract as a script
// function, named for readability at the call site.
template <class F>
int guarded_member(VYX_State* L, F&& body) noexcept {
    return guarded_call(L, std::forward<F>(body));
}
template <class F>
int guarded_operator(VYX_State* L, F&& body) noexcept {
    return guarded_call(L, std::forward<F>(body));
}

// Create callback (AnyCreateFn): body answers the new object; an exception answers null, which
// the host treats as a refused creation.
template <class F>
void* guarded_create(VYX_State* L, F&& body) noexcept {
    try {
        return static_cast<void*>(std::forward<F>(body)());
    } catch (...) {
        report_current_exception(L);
        return nullptr;
    }
}

// Destroy callback (AnyDestroyFn): the object is gone either way. The host may run a destroy
// without a state (L null); then the error is swallowed, since nobody could receive it.
template <class F>
void guarded_destroy(VYX_State* L, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        if (L) report_current_exception(L);
    }
}

}  // namespace vyx

#endif  // VYX_SUPPORT_VALUE_BOUNDARY_H
