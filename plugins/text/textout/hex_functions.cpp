/*
 * Converts between raw bytes and hexadecimal text for scripts. Both functions return 0 when the
 * first argument fails VYX_StringCheckAll, and 1 once the result is set.
 */
#include <iterator>
#include <string>

#include <boost/algorithm/hex.hpp>

#include "format/host_text_args.h"
#include "format/text_boundary.h"
#include "textout/script_functions.h"
#include "vyx/host.h"

namespace vyx::text {

int fn_hex(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
        static constexpr char kDigits[] = "0123456789ABCDEF";
        std::string_view bytes = narrow_text(&args[0]);
        std::string out;
        out.reserve(bytes.size() * 2);
        // The unsigned type keeps both indexes within 0 to 15; a negative char would shift to a
        // negative index. Byte 0x4F gives "4", then "F".
        for (unsigned char b : bytes) {
            out.push_back(kDigits[b >> 4]);
            out.push_back(kDigits[b & 15]);
        }
        set_result_text(L, result, out);
        return 1;
    });
}

int fn_unhex(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
        std::string_view digits = c_text(&args[0]);
        std::string bytes;
        // Decoding fills a local string, so an odd number of digits or a character that is not
        // hexadecimal returns 0 with result still untouched.
        try {
            boost::algorithm::unhex(digits.begin(), digits.end(), std::back_inserter(bytes));
        } catch (const boost::algorithm::hex_decode_error&) {
            return 0;
        }
        // The result is a C string: it ends before the first decoded zero byte.
        VYX_SetString(L, result, bytes.c_str());
        return 1;
    });
}

}  // namespace vyx::text
