// textout_addon: {} formatting of host values, printing to the host's output, hex coding and
// time parsing.
#include "deferred/name_check.h"
#include "entry/function_names.h"
#include "textout/script_functions.h"
#include "vyx/host.h"

namespace {

// Maps script names to handlers. PKG_Init takes the count from the array size, so a new entry
// needs no number changed, but the name list checked below must change with it or the build stops.
constexpr FunctionEntry kFunctions[] = {
    {"fmt", vyx::text::fn_fmt},
    {"fmt_locale", vyx::text::fn_fmt_locale},
    {"fmt_join", vyx::text::fn_fmt_join},
    {"fmt_join_locale", vyx::text::fn_fmt_join_locale},
    {"fmt_str", vyx::text::fn_fmt_str},
    {"print", vyx::text::fn_print},
    {"println", vyx::text::fn_println},
    {"hex", vyx::text::fn_hex},
    {"unhex", vyx::text::fn_unhex},
    {"vprint", vyx::text::fn_vprint},
    {"vprintln", vyx::text::fn_vprintln},
    {"strptime", vyx::text::fn_strptime},
};
static_assert(vyx::deferred::names_agree(kFunctions, vyx::text::textout::entry::kFunctionNames),
              "entry/function_names.h must list exactly the functions of this table");

}  // namespace

// C linkage and default visibility keep the symbol exported under exactly this name, even in a
// build that hides symbols.
extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    // The table has static storage, so the pointer handed over stays valid after the return. A
    // null reg skips registration and still yields 1.
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    return 1;
}
