/*
 * Renders a value as text by giving the shared printer a sink over the caller's string and a
 * callback that turns UTF-16 into narrow text. The exported entry prints into a local string and
 * returns a heap copy, which the caller frees with VYX_Free.
 */
#include "kernel/literal_printer.h"

#include "kernel/codepage.h"
#include "vyx/host.h"
#include "printer/text_sink.h"
#include "printer/value_printer.h"

namespace vyx::kernel {
namespace {

std::string wide_to_narrow(const char16_t* text, size_t units) {
    return utf16_to_mbcs_lenient(text, units);
}

}  // namespace

void print_value(VYX_State* L, const TObject* v, bool top_level, int precision, std::string& out) {
    text::StringSink sink(out);
    text::value_to_text(L, v, top_level, sink, precision, wide_to_narrow);
}

}  // namespace vyx::kernel

extern "C" VYX_API char* VYX_ObjToStr(VYX_State* L, const TObject* v, int32_t) {
    // No exception may cross the C boundary; one thrown while printing becomes a null result.
    try {
        std::string text;
        vyx::kernel::print_value(L, v, true, -1, text);
        return VYX_StrdupEx(text.data(), text.size());
    } catch (...) {
        return nullptr;
    }
}
