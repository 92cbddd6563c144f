// Text forms of values as PostgreSQL reads them, shared by statement parameters and COPY rows.
#ifndef SQLDB_PG_TEXT_H
#define SQLDB_PG_TEXT_H

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include <Poco/Data/Date.h>
#include <Poco/Data/Time.h>
#include <Poco/DateTime.h>
#include <fmt/format.h>

namespace vyx::database::pg {

template <class Int>
void append_integer_text(std::string& out, Int n) {
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, n).ptr;
    out.append(buf, end);
}

// The shortest text that reads back as the same number; NaN and the infinities by name.
template <class Real>
void append_real_text(std::string& out, Real d) {
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
    else fmt::format_to(std::back_inserter(out), "{}", d);
}

inline void append_date_text(std::string& out, const Poco::Data::Date& x) {
    fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}", x.year(), x.month(), x.day());
}

inline void append_time_text(std::string& out, const Poco::Data::Time& x) {
    fmt::format_to(std::back_inserter(out), "{:02d}:{:02d}:{:02d}", x.hour(), x.minute(), x.second());
}

inline void append_datetime_text(std::string& out, const Poco::DateTime& x) {
    fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d}{:03d}", x.year(), x.month(),
                   x.day(), x.hour(), x.minute(), x.second(), x.millisecond(), x.microsecond());
}

}  // namespace vyx::database::pg

#endif
