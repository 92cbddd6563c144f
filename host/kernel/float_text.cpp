// FloatToTextA: the text of a real for a fixed 32-byte buffer.
//   format 0: scientific, `precision` significant digits, exponent of at least `digits` digits
//             (precision 18, digits 4: 2.5 -> 2.50000000000000000E+0000)
//   format 1: fixed, `digits` decimals
//   other:    general, `precision` significant digits
// NaN gives NAN, infinities INF and -INF. The text is always NUL-terminated and cut to fit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vyx/host.h"

namespace {

constexpr size_t kBufferSize = 32;

std::string scientific(double x, int precision, int exponent_digits) {
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    char raw[64];
    std::snprintf(raw, sizeof raw, "%.*E", precision - 1, x);
    std::string text(raw);
    size_t e = text.find('E');
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    size_t first = 0;  // drop leading zeros beyond the wanted width
    while (first + 1 < digits.size() && digits[first] == '0' &&
           static_cast<int>(digits.size() - first) > exponent_digits)
        ++first;
    size_t width = digits.size() - first;
    size_t pad = static_cast<int>(width) < exponent_digits ? exponent_digits - width : 0;
    return mantissa + "E" + sign + std::string(pad, '0') + digits.substr(first);
}

}  // namespace

extern "C" VYX_API int FloatToTextA(char* buf, double x, int format, int, int precision,
                                    int digits, void*) {
    if (!buf) return 0;
    std::string text;
    if (std::isnan(x)) text = "NAN";
    else if (std::isinf(x)) text = x < 0 ? "-INF" : "INF";
    else if (format == 0) text = scientific(x, precision, digits < 0 ? 0 : (digits > 4 ? 4 : digits));
    else {
        char raw[512];
        if (format == 1) std::snprintf(raw, sizeof raw, "%.*f", digits < 0 ? 0 : (digits > 18 ? 18 : digits), x);
        else std::snprintf(raw, sizeof raw, "%.*G", precision < 1 ? 1 : (precision > 18 ? 18 : precision), x);
        text = raw;
    }
    size_t n = text.size() < kBufferSize - 1 ? text.size() : kBufferSize - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}
