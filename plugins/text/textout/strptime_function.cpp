#include <locale>
#include <sstream>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "format/host_text_args.h"
#include "format/text_boundary.h"
#include "textout/script_functions.h"
#include "util/date_serial.h"
#include "vyx/host.h"

namespace vyx::text {

int fn_strptime(VYX_State* L, TObject* args, int argc, TObject* result) {
    return guarded_text_call(L, [&] {
        if (argc != 2 || !VYX_StringCheckAll(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
        std::istringstream in{std::string(c_text(&args[0]))};
        // The locale owns the facet.
        in.imbue(std::locale(std::locale::classic(),
                             new boost::posix_time::time_input_facet(std::string(c_text(&args[1])))));
        boost::posix_time::ptime when;  // not-a-date-time until read
        in >> when;
        // A failed read, also one that ran into the end of the text, leaves no usable time.
        if (in.fail() || when.is_special()) return 0;
        auto date = when.date();
        int64_t ticks = when.time_of_day().total_microseconds();
        auto hours = static_cast<uint16_t>(ticks / 3600000000LL);
        auto minutes = static_cast<uint16_t>((ticks / 60000000LL) % 60);
        auto seconds = static_cast<uint16_t>((ticks / 1000000LL) % 60);
        VYX_SetReal(L, result,
                    encode_datetime(static_cast<uint16_t>(date.year()), static_cast<uint16_t>(date.month()),
                                    static_cast<uint16_t>(date.day()), hours, minutes, seconds, 0));
        return 1;
    });
}

}  // namespace vyx::text
