/*
 * Turns script values into UTF-8 and system text back into narrow text, answering null or empty
 * input itself and leaving the rest to the shared converters.
 */
#include "common/system_text.h"

#include "util/codepage.h"
#include "util/native_path.h"
#include "vyx/host.h"

namespace vyx::os {

std::optional<std::string> system_text_exact(const TObject* v) {
    if (VYX_GetType(v) == VT_WSTRING) {
        const char16_t* w = VYX_AsWString(v);
        // Null counts as empty and gives an engaged optional, so callers can tell it from refused
        // text.
        if (!w || *w == u'\0') return std::string();
        return vyx::native_path_from_wide(w);
    }
    const char* s = VYX_AsString(v);
    if (!s || *s == '\0') return std::string();
    return vyx::native_path_from_mbcs(s);
}

std::string system_text_lenient(const TObject* v) {
    const char* s = VYX_AsString(v);
    if (!s || *s == '\0') return std::string();
    return vyx::mbcs_to_utf8(s, 0);
}

std::string script_text(const std::string& utf8) {
    if (utf8.empty()) return std::string();
    return vyx::utf8_string_to_mbcs(utf8);
}

}  // namespace vyx::os
