// Whether a date-time text matches its strptime format exactly, and the fields it names.
//
// The time parser of strptime reads fields where the format puts them but skips one character
// of text for every other format character, whatever it is, ignores conversions it does not know,
// stops at the end of the text with defaults for the rest, and lets minutes and seconds overflow
// into the next hour or minute. This check holds the text to the format first:
//   %Y four digits, %y two (2000 to 2099), %m one or two, %d and %H, %M, %S two, %e two (the
//   first may be a space), %j three; %b and %B month names, %a and %A weekday names (English,
//   any case), %w a weekday digit; %f a point and digits, %F an optional point and digits, %s
//   seconds with an optional point and digits; %% a percent sign;
//   every other format character stands for itself;
//   the text ends where the format ends.
// Months run 1-12, days 1-31, days of the year 1-366, hours 0-23, minutes and seconds 0-59.
// A format needs a field; one that names a month, a day or a day of the year needs a year.
#pragma once

#include <optional>
#include <string_view>

namespace vyx::text {

struct MatchedTime {
    bool has_date = false;  // the format names a year
    int year = 0;
    int month = 1;
    int day = 1;
    int day_of_year = 0;    // 0 when the format has no %j
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::optional<MatchedTime> match_time_text(std::string_view text, std::string_view format);

}  // namespace vyx::text
