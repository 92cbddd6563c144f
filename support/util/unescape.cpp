#include <cstring>

#include "util/strings.h"

namespace vyx {
namespace {

bool is_lead_byte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

char escaped_byte(char c) {
    switch (c) {
        case '0': return '\0';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return c;  // \" \' \\ and every other byte stand for themselves
    }
}

}  // namespace

std::string unescape_backslashes(const char* text) {
    if (text == nullptr) return {};
    const size_t n = std::strlen(text);
    std::string out;
    out.reserve(n + 16);
    bool escape = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!escape && c == '\\') {
            escape = true;
            continue;
        }
        out.push_back(escape ? escaped_byte(c) : c);
        escape = false;
        // A double-byte character keeps its second byte, even right after a backslash, so that
        // byte is never taken for a backslash.
        if (is_lead_byte(static_cast<unsigned char>(c)) && i + 1 < n &&
            static_cast<unsigned char>(text[i + 1]) >= 0x40) {
            out.push_back(text[++i]);
        }
    }
    return out;  // a trailing lone backslash is dropped
}

}  // namespace vyx
