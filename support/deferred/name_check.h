// The agreement, checked when the body is compiled, between a deferred plug-in's function table
// and the names its entry part registers at load (entry/function_names.h beside the entry part).
//
// The entry part must register every function before its body is opened, so it keeps the names
// apart from the table; the body's table source asserts that the two agree, so that a function
// added to, renamed in or dropped from one and not the other fails the build:
//
//   static_assert(vyx::deferred::names_agree(kFunctions, my_addon::entry::kFunctionNames),
//                 "entry/function_names.h must list exactly the functions of this table");
#ifndef VYX_SUPPORT_DEFERRED_NAME_CHECK_H
#define VYX_SUPPORT_DEFERRED_NAME_CHECK_H

#include <cstddef>

#include "vyx/abi.h"

namespace vyx::deferred {

constexpr bool same_name(const char* a, const char* b) {
    if (!a || !b) return a == b;
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// Index of the first name of the table that the list lacks or that the table repeats; -1 when
// there is none.
template <std::size_t N, std::size_t M>
constexpr int first_unlisted_function(const FunctionEntry (&table)[N],
                                      const char* const (&names)[M]) {
    for (std::size_t i = 0; i < N; ++i) {
        bool listed = false;
        for (std::size_t k = 0; k < M && !listed; ++k) listed = same_name(table[i].name, names[k]);
        for (std::size_t j = 0; j < i && listed; ++j) listed = !same_name(table[i].name, table[j].name);
        if (!listed) return static_cast<int>(i);
    }
    return -1;
}

// True when the list names exactly the functions of the table, each once, in any order.
template <std::size_t N, std::size_t M>
constexpr bool names_agree(const FunctionEntry (&table)[N], const char* const (&names)[M]) {
    return N == M && first_unlisted_function(table, names) < 0;
}

}  // namespace vyx::deferred

#endif
