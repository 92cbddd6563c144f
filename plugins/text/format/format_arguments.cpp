#include "format/format_arguments.h"

#include <cstring>

#include "printer/host_text.h"
#include "util/codepage.h"
#include "vyx/host.h"

namespace vyx::text {

std::string printer_wide_to_narrow(const char16_t* text, size_t units) {
    if (!text || units == 0 || units > 0x7fffffff) return {};
    return wide_to_mbcs(text, static_cast<int32_t>(units));
}

FormatArguments::~FormatArguments() {
    for (char* p : printed) VYX_Free(p);
}

void FormatArguments::add(const TObject* v) {
    switch (vyx_type(v)) {
    case VT_INT: args.push_back(vyx_payload_int(v)); return;
    case VT_REAL: args.push_back(DoubleOrDatetime{vyx_payload_real(v)}); return;
    case VT_INT64: args.push_back(static_cast<long long>(vyx_payload_int64(v))); return;
    case VT_STRING: {
        const char* s = VYX_AsString(v);
        args.push_back(fmt::string_view(s, std::strlen(s)));
        return;
    }
    case VT_STRBLOCK: {
        auto* block = static_cast<const StringBlock*>(vyx_payload_ptr(v));
        const char* s = block ? block->text : "";
        args.push_back(fmt::string_view(s, std::strlen(s)));
        return;
    }
    default: break;
    }
    printed.push_back(nullptr);
    char* text = value_to_host_text(state, v, printer_wide_to_narrow);
    printed.back() = text;
    args.push_back(fmt::string_view(text, std::strlen(text)));
}

}  // namespace vyx::text
