#include <locale>
#include <sstream>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "format/host_text_args.h"
#include "format/text_boundary.h"
#include "textout/script_functions.h"
#include "textout/time_text_match.h"
#include "util/date_serial.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

// The time the parser reads from the text with the format, when it reads one.
std::optional<boost::posix_time::ptime> parse_time(std::string_view text, std::string_view format) {
    std::istringstream in{std::string(text)};
    // The locale owns the facet.
    in.imbue(std::locale(std::locale::classic(), new boost::posix_time::time_input_facet(std::string(format))));
    boost::posix_time::ptime when;  // not-a-date-time until read
    in >> when;
    // A failed read, also one that ran into the end of the text, leaves no usable time.
    if (in.fail() || when.is_special()) return std::nullopt;
    return when;
}

// The parser and the check agree on every field the format names.
bool same_fields(const boost::posix_time::ptime& when, const MatchedTime& t) {
    auto time = when.time_of_day();
    if (time.hours() != t.hour || time.minutes() != t.minute || time.seconds() != t.second) return false;
    if (!t.has_date) return true;
    auto date = when.date();
    if (date.year() != t.year) return false;
    if (t.day_of_year) return date.day_of_year() == t.day_of_year;
    return date.month() == t.month && date.day() == t.day;
}

}  // namespace

int fn_strptime(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc != 2 || !VYX_StringCheckAll(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
        std::string_view text = c_text(&args[0]), format = c_text(&args[1]);
        // The parser alone accepts text that does not match its format (see time_text_match.h).
        std::optional<MatchedTime> matched = match_time_text(text, format);
        if (!matched) return 0;
        std::optional<boost::posix_time::ptime> when = parse_time(text, format);
        if (!when || !same_fields(*when, *matched)) return 0;
        auto hours = static_cast<uint16_t>(matched->hour);
        auto minutes = static_cast<uint16_t>(matched->minute);
        auto seconds = static_cast<uint16_t>(matched->second);
        double serial;
        if (matched->has_date) {
            auto date = when->date();
            serial = encode_datetime(static_cast<uint16_t>(date.year()), static_cast<uint16_t>(date.month()),
                                     static_cast<uint16_t>(date.day()), hours, minutes, seconds, 0);
        } else {
            // A time of day alone: the serial's date part is the day the serials count from.
            serial = encode_datetime(1899, 12, 30, hours, minutes, seconds, 0);
        }
        VYX_SetReal(L, result, serial);
        return 1;
    });
}

}  // namespace vyx::text
