// render_addon: mustache templates rendered from host values.
#include "deferred/name_check.h"
#include "entry/function_names.h"
#include "render/render_functions.h"
#include "render/view_objects.h"
#include "vyx/host.h"

namespace {

constexpr FunctionEntry kFunctions[] = {
    {"template_render", vyx::text::fn_template_render},
    {"template_render_file", vyx::text::fn_template_render_file},
    {"template_write_file", vyx::text::fn_template_write_file},
};
// Evaluated at compile time, so a function added above but not to the name list stops the build.
static_assert(vyx::deferred::names_agree(kFunctions, vyx::text::render::entry::kFunctionNames),
              "entry/function_names.h must list exactly the functions of this table");

}  // namespace

// Registers the function table if the host gives a callback, then registers the view types. A null
// reg skips only the first step, and the answer is 1 either way.
extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    vyx::text::register_view_types();
    return 1;
}
