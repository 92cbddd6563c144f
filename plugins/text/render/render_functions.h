// The template plug-in's script functions and their render core.
#pragma once

#include "vyx/abi.h"

namespace vyx::text {

int fn_template_render(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_template_render_file(VYX_State* L, TObject* args, int argc, TObject* result);
int fn_template_write_file(VYX_State* L, TObject* args, int argc, TObject* result);

// Renders the template over data; partials may be null. 1 with the text; 0 with the result
// untouched when partials is not a table, or after an error (reported on standard error as a
// line of its own).
int render_template(VYX_State* L, const char* text, const TObject* data, const TObject* partials,
                    TObject* result);

}  // namespace vyx::text
