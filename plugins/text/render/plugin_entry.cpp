// render_addon: mustache templates rendered from host values.
#include "render/render_functions.h"
#include "render/view_objects.h"
#include "vyx/host.h"

namespace {

const FunctionEntry kFunctions[] = {
    {"template_render", vyx::text::fn_template_render},
    {"template_render_file", vyx::text::fn_template_render_file},
    {"template_write_file", vyx::text::fn_template_write_file},
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void*) {
    if (reg) reg(ctx, static_cast<int>(sizeof kFunctions / sizeof kFunctions[0]), kFunctions);
    vyx::text::register_view_types();
    return 1;
}
