/*
 * Formats script arguments into a buffer and sends the finished text to the host's output. One
 * pair of entry points reads the first argument as a format for the rest; the other pair joins the
 * arguments with single spaces. Within a pair only the closing line feed differs. Nothing is
 * written until formatting is done, and the bodies run inside guarded_text_call.
 */
#include <climits>
#include <string>

#include "format/host_text_args.h"
#include "format/text_boundary.h"
#include "textout/format_values.h"
#include "textout/script_functions.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

// One write of the text followed by the closing (null, 0) call. Text beyond the channel's 32-bit
// length goes out in several writes before the closing call.
void write_output(std::string_view text) {
    size_t done = 0;
    // The condition is tested last, so empty text still makes one write of length 0 before the
    // closing call.
    do {
        size_t n = text.size() - done;
        if (n > static_cast<size_t>(INT_MAX)) n = static_cast<size_t>(INT_MAX);
        VyxCgiWrite(text.data() + done, static_cast<int>(n));
        done += n;
    } while (done < text.size());
    VyxCgiWrite(nullptr, 0);
}

int print_formatted(VYX_State* L, TObject* args, int argc, bool line_end) {
    TextBuffer text;
    if (argc > 0) {
        if (!is_host_text(&args[0])) return 0;
        format_values(L, c_text(&args[0]), args + 1, argc - 1, text, nullptr);
    } else if (!line_end) {
        // Without arguments and without a line feed this succeeds and writes nothing; with
        // line_end set, a lone line feed goes out.
        return 1;
    }
    if (line_end) text.push_back('\n');
    write_output(buffer_text(text));
    return 1;
}

int print_values(VYX_State* L, TObject* args, int argc, bool line_end) {
    if (argc <= 0 && !line_end) return 1;
    TextBuffer text;
    for (int i = 0; i < argc; ++i) {
        if (i) text.push_back(' ');
        // Each argument is a value for a fixed format, so braces in the first one are not read as
        // a format here.
        format_values(L, "{}", &args[i], 1, text, nullptr);
    }
    if (line_end) text.push_back('\n');
    write_output(buffer_text(text));
    return 1;
}

}  // namespace

int fn_print(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_text_call(L, [&] { return print_formatted(L, args, argc, false); });
}

int fn_println(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_text_call(L, [&] { return print_formatted(L, args, argc, true); });
}

int fn_vprint(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_text_call(L, [&] { return print_values(L, args, argc, false); });
}

int fn_vprintln(VYX_State* L, TObject* args, int argc, TObject*) {
    return guarded_text_call(L, [&] { return print_values(L, args, argc, true); });
}

}  // namespace vyx::text
