/*
 * Walks a format and a text side by side and collects the date and time fields the format names.
 * The reader holds the position in the text and moves forward only; the matcher loops over the
 * format, lets the reader consume what each conversion asks for, and gives up at the first piece
 * that does not fit. Rules about which fields must occur together are checked once both are used
 * up. The caller compares the result with what the time parser read.
 */
#include "textout/time_text_match.h"

#include <cctype>
#include <cstddef>

namespace vyx::text {
namespace {

// Entries must stay lower case, since only the text is lowered before comparing, and in calendar
// order, since the index becomes the month number.
constexpr const char* kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
constexpr const char* kWeekdays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ == text_.size(); }
    bool take(char c) {
        if (at_end() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool peek(char c) const { return !at_end() && text_[at_] == c; }

    // Between min and max digits; false when fewer than min.
    bool digits(size_t min, size_t max, int& value) {
        size_t n = 0;
        value = 0;
        while (n < max && !at_end() && std::isdigit(static_cast<unsigned char>(text_[at_]))) {
            value = value * 10 + (text_[at_++] - '0');
            ++n;
        }
        // Digits consumed by a failed call are not given back; that is harmless because the
        // matcher then drops the whole match.
        return n >= min;
    }

    // A point followed by at least one digit.
    bool fraction() {
        if (!take('.')) return false;
        int ignored;
        // One digit is required and the rest are skipped without being added up, so a fraction of
        // any length cannot overflow.
        if (!digits(1, 1, ignored)) return false;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
        return true;
    }

    // One of the names, in full (`full`) or as its first three letters, in any case; its index.
    template <size_t N>
    bool name(const char* const (&names)[N], bool full, int& index) {
        for (size_t i = 0; i < N; ++i) {
            std::string_view n(names[i]);
            if (!full) n = n.substr(0, 3);
            // at_ never passes the end of the text, so this subtraction cannot wrap, and the
            // comparison below stays in bounds.
            if (text_.size() - at_ < n.size()) continue;
            bool same = true;
            for (size_t k = 0; k < n.size() && same; ++k)
                same = std::tolower(static_cast<unsigned char>(text_[at_ + k])) == n[k];
            if (same) {
                at_ += n.size();
                index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

bool in_range(int v, int lo, int hi) { return v >= lo && v <= hi; }

}  // namespace

std::optional<MatchedTime> match_time_text(std::string_view text, std::string_view format) {
    MatchedTime t;
    Reader in(text);
    // These flags record what the format names, not the values found, because the defaults in
    // MatchedTime look like real fields.
    bool has_month_or_day = false, has_field = false;
    int ignored;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            if (!in.take(format[i])) return std::nullopt;
            continue;
        }
        // Steps onto the conversion letter; a format that ends in a lone percent sign is refused.
        if (++i == format.size()) return std::nullopt;
        bool ok = true;
        switch (format[i]) {
        case '%': ok = in.take('%'); break;
        case 'Y': ok = in.digits(4, 4, t.year); t.has_date = true; break;
        case 'y':
            ok = in.digits(2, 2, t.year);
            // Two digits land in 2000 to 2099: "24" gives 2024. After a failed read the sum is
            // meaningless, but the check after the switch discards it.
            t.year += 2000;
            t.has_date = true;
            break;
        case 'm': ok = in.digits(1, 2, t.month) && in_range(t.month, 1, 12); has_month_or_day = true; break;
        case 'b':
        case 'B':
            ok = in.name(kMonths, format[i] == 'B', t.month);
            // The index counts from 0 and months from 1: "Mar" gives index 2, so month 3.
            ++t.month;
            has_month_or_day = true;
            break;
        case 'd': ok = in.digits(2, 2, t.day) && in_range(t.day, 1, 31); has_month_or_day = true; break;
        case 'e':
            // After a space exactly one digit may follow, so " 5" is day 5; without a space, "5"
            // and "15" both fit.
            if (in.take(' ')) ok = in.digits(1, 1, t.day);
            else ok = in.digits(1, 2, t.day);
            ok = ok && in_range(t.day, 1, 31);
            has_month_or_day = true;
            break;
        case 'j': ok = in.digits(3, 3, t.day_of_year) && in_range(t.day_of_year, 1, 366); has_month_or_day = true; break;
        case 'a':
        // Weekdays are checked for form only: the value is dropped and not compared with the date.
        case 'A': ok = in.name(kWeekdays, format[i] == 'A', ignored); break;
        case 'w': ok = in.digits(1, 1, ignored) && in_range(ignored, 0, 6); break;
        case 'H': ok = in.digits(2, 2, t.hour) && in_range(t.hour, 0, 23); has_field = true; break;
        case 'M': ok = in.digits(2, 2, t.minute) && in_range(t.minute, 0, 59); has_field = true; break;
        case 'S': ok = in.digits(2, 2, t.second) && in_range(t.second, 0, 59); has_field = true; break;
        case 's':
            ok = in.digits(2, 2, t.second) && in_range(t.second, 0, 59) && (in.at_end() || in.fraction());
            has_field = true;
            break;
        case 'f': ok = in.fraction(); break;
        // A point here commits to a fraction, so a point without a digit fails; with no point,
        // nothing is consumed.
        case 'F': ok = !in.peek('.') || in.fraction(); break;
        default: return std::nullopt;  // a conversion the parser does not read
        }
        if (!ok) return std::nullopt;
    }
    // Leftover text fails the match: "12:30x" does not fit "%H:%M".
    if (!in.at_end()) return std::nullopt;
    if (has_month_or_day && !t.has_date) return std::nullopt;
    // Only hour, minute and second conversions count as a field, so a format of plain characters,
    // a weekday or a fraction alone is refused.
    if (!has_field && !t.has_date) return std::nullopt;
    return t;
}

}  // namespace vyx::text
