/*
 * Implements the script functions that return formatted text. Each one checks its arguments inside
 * guarded_text_call, returns 0 if they do not fit, and otherwise passes them to format_values or
 * format_join and returns 1 once the text is stored. The locale variants take the locale name
 * first, which shifts the other arguments by one.
 */
#include <cstring>
#include <string>

#include "format/host_text_args.h"
#include "format/text_boundary.h"
#include "textout/format_values.h"
#include "textout/script_functions.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

int format_to_result(VYX_State* L, std::string_view format, const TObject* values, int count,
                     TObject* result, const char* locale) {
    TextBuffer out;
    format_values(L, format, values, count, out, locale);
    set_result_text(L, result, buffer_text(out));
    return 1;
}

bool is_text(const TObject* v) { return VYX_StringCheckCompatible(v) != 0; }

}  // namespace

int fn_fmt(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 1 || !is_text(&args[0])) return 0;
        // With no values after the format, format_values returns it unchanged, so "{}" alone stays
        // "{}" and doubled braces stay doubled.
        return format_to_result(L, c_text(&args[0]), args + 1, argc - 1, result, nullptr);
    });
}

int fn_fmt_locale(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 2 || !is_text(&args[0]) || !is_text(&args[1])) return 0;
        // The std::string provides the terminating NUL that the const char* locale parameter
        // relies on.
        std::string locale(c_text(&args[0]));
        return format_to_result(L, c_text(&args[1]), args + 2, argc - 2, result, locale.c_str());
    });
}

int fn_fmt_join(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        // The order is format, table, separator, unlike format_join, which takes the separator
        // before the table.
        if (argc < 3 || !is_text(&args[0]) || vyx_type(&args[1]) != VT_TABLE || !is_text(&args[2]))
            return 0;
        std::string format(c_text(&args[0]));
        TextBuffer out;
        format_join(L, format, c_text(&args[2]), &args[1], out, nullptr);
        set_result_text(L, result, buffer_text(out));
        return 1;
    });
}

int fn_fmt_join_locale(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 4 || !is_text(&args[0]) || !is_text(&args[1]) || vyx_type(&args[2]) != VT_TABLE ||
            !is_text(&args[3]))
            return 0;
        std::string locale(c_text(&args[0]));
        std::string format(c_text(&args[1]));
        TextBuffer out;
        format_join(L, format, c_text(&args[3]), &args[2], out, locale.c_str());
        set_result_text(L, result, buffer_text(out));
        return 1;
    });
}

int fn_fmt_str(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 1) return 0;
        // Exactly two arguments select another path: the first is converted as a double and its
        // text goes into the cell from slot_accessor, leaving result untouched. With any other
        // count only the first argument is formatted, and the rest are ignored.
        if (argc == 2) {
            TObject* cell = L && L->slot_accessor ? L->slot_accessor(L, 1) : nullptr;
            if (!cell) return 0;
            // The host writes at most 32 bytes; the larger buffer leaves room to spare.
            char text[64] = {};
            FloatToTextA(text, VYX_AsDouble(&args[0]), 0, 1, 18, 4, nullptr);
            text[sizeof text - 1] = '\0';
            VYX_SetString(L, cell, text);
            return 1;
        }
        return format_to_result(L, "{}", args, 1, result, nullptr);
    });
}

}  // namespace vyx::text
