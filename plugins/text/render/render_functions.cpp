/*
 * Renders mustache templates for scripts, from a string or a file, into the script's result or an
 * output file. The script functions check their arguments and leave the work to render_core, which
 * compiles the partials, builds the root from the data, compiles the template and renders into a
 * local string. The result is therefore written only after the whole render has succeeded. Errors
 * on the way are printed to standard error and come back as an outcome, which the callers turn
 * into their answers.
 */
#include "render/render_functions.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "format/host_text_args.h"
#include "format/text_boundary.h"
#include "render/template_files.h"
#include "render/template_parser.h"
#include "render/template_renderer.h"
#include "util/codepage.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

// Entries without a string key or a string value are ignored silently. Every partial is compiled
// up front, so a syntax error in one ends the render even when the template never uses it.
void compile_partials(VYX_State*, const TObject* partials, PartialMap& map) {
    auto* t = static_cast<const Hash*>(vyx_payload_ptr(partials));
    if (!t) return;
    auto add = [&](const HashNode& node) {
        if (node.key.type != VT_STRBLOCK || !VYX_StringCheckCompatible(&node.value)) return;
        const char* name = VYX_AsString(&node.key);
        try {
            map.insert_or_assign(name, compile_template(VYX_AsString(&node.value)));
        } catch (const TemplateSyntaxError& e) {
            // The line and column in the message count within the partial's own text, so the name
            // is needed to tell which text is meant.
            throw TemplateSyntaxError(std::string("partial \"") + name + "\": " + e.what());
        }
    };
    for (int32_t i = 0; i < t->order_count; ++i)
        if (t->order[i]) add(*t->order[i]);
    for (int32_t i = 0; i < t->node_count; ++i) {
        int key_type = t->nodes[i].key.type;
        if (key_type != VT_STRBLOCK && key_type != VT_NIL) add(t->nodes[i]);
    }
}

enum class RenderOutcome { rejected, rendered, failed };

RenderOutcome render_core(VYX_State* L, const char* text, const TObject* data, const TObject* partials,
                          TObject* result) {
    // An explicit nil is rejected as well; only a null pointer means no partials.
    if (partials && vyx_type(partials) != VT_TABLE) return RenderOutcome::rejected;
    std::string out;
    try {
        PartialMap partial_map;
        if (partials) compile_partials(L, partials, partial_map);
        // names must outlive root, which holds just a pointer to it. The strings in both are views
        // into the data value.
        TemplateNameMap names;
        TemplateData root;
        const Hash* table = vyx_type(data) == VT_TABLE ? static_cast<const Hash*>(vyx_payload_ptr(data)) : nullptr;
        // Entries with string keys make the root a name map; a table without them becomes a list
        // through to_template_value.
        if (table && table->order_count > 0) {
            build_name_map(L, table, names);
            root.kind = TemplateData::Kind::name_map;
            root.map = &names;
            root.state = L;
        } else {
            root = to_template_value(L, data);
        }
        CompiledTemplate compiled = compile_template(text);
        RenderOptions options;
        options.partials = &partial_map;
        render_contents(compiled.contents, root, options, out);
        // Host string lengths are int32_t, so a text of 2147483647 bytes or more is refused before
        // it reaches the result.
        if (out.size() >= static_cast<size_t>(INT32_MAX)) throw std::length_error("text too long for a host string");
    } catch (const std::exception& e) {
        // The message on standard error, as a line of its own, in UTF-8 as all output: the tag and
        // the partial's name in it are host text.
        std::string message = mbcs_string_to_utf8(e.what());
        if (message.empty() || message.back() != '\n') message += '\n';
        std::fputs(message.c_str(), stderr);
        std::fflush(stderr);
        return RenderOutcome::failed;
    }
    set_result_text(L, result, out);
    return RenderOutcome::rendered;
}

}  // namespace

// A failed render (a syntax error in the template or a partial, a bad format spec) answers 0, so
// that the script sees it (lastrc(), and --strict stops); the result stays untouched.
int render_template(VYX_State* L, const char* text, const TObject* data, const TObject* partials,
                    TObject* result) {
    return render_core(L, text, data, partials, result) == RenderOutcome::rendered ? 1 : 0;
}

int fn_template_render(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 2 || !VYX_StringCheckCompatible(&args[0])) return 0;
        return render_template(L, VYX_AsString(&args[0]), &args[1], argc >= 3 ? &args[2] : nullptr, result);
    });
}

int fn_template_render_file(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 2 || !VYX_StringCheckCompatible(&args[0])) return 0;
        std::string text;
        try {
            text = read_template_file(VYX_AsString(&args[0]));
        } catch (const std::runtime_error&) {
            // An unreadable file answers 1 without touching result here, unlike a failed render,
            // which answers 0.
            return 1;
        }
        return render_template(L, text.c_str(), &args[1], argc >= 3 ? &args[2] : nullptr, result);
    });
}

int fn_template_write_file(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 3 || !VYX_StringCheckCompatible(&args[0]) || !VYX_StringCheckCompatible(&args[2])) return 0;
        std::string text;
        try {
            text = read_template_file(VYX_AsString(&args[0]));
        } catch (const std::runtime_error&) {
            return 1;
        }
        // A failed render leaves an existing output file as it was and answers 0, as a failed write
        // does.
        RenderOutcome outcome = render_core(L, text.c_str(), &args[1], argc >= 4 ? &args[3] : nullptr, result);
        bool written = false;
        if (outcome == RenderOutcome::rendered) {
            // The rendered text sits in result, so it has to reach the file before VYX_SetInt
            // replaces it with the 1 or 0 for the script.
            int32_t n = VYX_StringLen(result);
            written = write_rendered_file(VYX_AsString(&args[2]),
                                          std::string_view(VYX_AsString(result), n > 0 ? static_cast<size_t>(n) : 0));
        }
        VYX_SetInt(L, result, written ? 1 : 0);
        return 1;
    });
}

}  // namespace vyx::text
