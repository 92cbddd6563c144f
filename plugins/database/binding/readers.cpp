/*
 * Converts script values into the typed values that Poco binds: numbers are read as date serials,
 * strings as date text, and strings or binary as wide text or bytes. The from_value functions
 * answer nullopt for a value of the wrong kind, which keeps that case apart from an empty value.
 * The read functions for text, blobs and dates build on them or on the same checks and give an
 * empty default, or throw for dates and times. Date text must pass a strict check of its form
 * before Poco's parser sees it.
 */
#include "binding/readers.h"

#include <algorithm>
#include <cmath>

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>

#include "codepage/text_conversion.h"
#include "util/codepage.h"
#include "util/date_serial.h"
#include "util/value_readers.h"

namespace vyx::database {
namespace {

// The length test comes first, so a true answer also proves that t reaches at + n. Callers index t
// on the strength of that.
bool digits(const std::string& t, std::size_t at, std::size_t n) {
    if (t.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

int two_digits(const std::string& t, std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

// Text in the forms parse_date_text takes, YYYY-MM-DD[( |T)HH:MM:SS[.fraction][Z|+HH[[:]MM]]],
// with a month 01-12 and a day 01-31; only such text reaches the lenient date parser, which
// would read a month or day 00 as 01.
bool looks_like_date_text(const std::string& t) {
    if (!digits(t, 0, 4) || t.size() < 10 || t[4] != '-' || !digits(t, 5, 2) || t[7] != '-' || !digits(t, 8, 2))
        return false;
    const int month = two_digits(t, 5), day = two_digits(t, 8);
    // Day 31 passes for every month here; 2024-02-31 is left for the parser to judge.
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (t.size() == 10) return true;
    // digits(t, 11, 2) proves only 13 characters, so the test for 19 must stand before t[13] and
    // t[16] are read.
    if ((t[10] != ' ' && t[10] != 'T') || !digits(t, 11, 2) || t.size() < 19 || t[13] != ':' || !digits(t, 14, 2) ||
        t[16] != ':' || !digits(t, 17, 2))
        return false;
    // For 2024-05-06 07:08:09.123Z the three fraction digits move i from 19 to 23, where the Z
    // must be the last of 24 characters.
    std::size_t i = 19;
    if (i < t.size() && t[i] == '.') {
        std::size_t n = 0;
        while (i + 1 + n < t.size() && t[i + 1 + n] >= '0' && t[i + 1 + n] <= '9') ++n;
        if (n < 1 || n > 9) return false;
        i += 1 + n;
    }
    if (i == t.size()) return true;
    if (t[i] == 'Z') return i + 1 == t.size();
    if ((t[i] != '+' && t[i] != '-') || !digits(t, i + 1, 2)) return false;
    // i steps over the sign and two hour digits. +02, +0230 and +02:30 all pass, while +02: fails
    // because the minutes are absent.
    i += 3;
    if (i == t.size()) return true;
    if (t[i] == ':') ++i;
    return digits(t, i, 2) && i + 2 == t.size();
}

std::optional<Poco::DateTime> parse_text(const TObject* v) {
    return parse_date_text(std::string(VYX_AsString(v), static_cast<std::size_t>(std::max(0, VYX_StringLen(v)))));
}

// Milliseconds into the day of a serial; a NaN or infinite serial has no time of day (midnight).
uint32_t ms_of_day(double serial) {
    if (!std::isfinite(serial)) return 0;
    // Rounding to whole milliseconds comes before the split, so a product just under noon gives
    // noon and not 11:59:59. The sign is dropped: -1.25 is 108000000 ms, which leaves 21600000
    // after the whole day, or 06:00.
    const double ms = std::fabs(std::round(serial * vyx::kMsPerDay));
    return static_cast<uint32_t>(std::fmod(ms, vyx::kMsPerDay));
}

}  // namespace

std::optional<Poco::DateTime> parse_date_text(const std::string& text) {
    if (!looks_like_date_text(text)) return std::nullopt;
    Poco::DateTime dt;
    // An offset in the text is parsed into tz, which is not returned with the date.
    int tz = 0;
    if (Poco::DateTimeParser::tryParse(Poco::DateTimeFormat::SORTABLE_FORMAT, text, dt, tz)) return dt;
    if (Poco::DateTimeParser::tryParse(Poco::DateTimeFormat::ISO8601_FORMAT, text, dt, tz)) return dt;
    return std::nullopt;
}

Poco::Data::Date date_from_serial(double serial) {
    uint16_t y = 0, m = 0, d = 0;
    vyx::decode_date(serial, y, m, d);
    return Poco::Data::Date(y, m, d);
}

Poco::Data::Time time_from_serial(double serial) {
    const uint32_t ms = ms_of_day(serial);
    // Poco's Time holds whole seconds, so 3723004 ms gives 01:02:03 and the last 4 ms are dropped;
    // datetime_from_serial keeps them.
    return Poco::Data::Time(static_cast<int>(ms / 3600000), static_cast<int>(ms % 3600000 / 60000),
                            static_cast<int>(ms % 60000 / 1000));
}

Poco::DateTime datetime_from_serial(double serial) {
    uint16_t y = 0, m = 0, d = 0;
    vyx::decode_date(serial, y, m, d);
    const uint32_t ms = ms_of_day(serial);
    return Poco::DateTime(y, m, d, static_cast<int>(ms / 3600000), static_cast<int>(ms % 3600000 / 60000),
                          static_cast<int>(ms % 60000 / 1000), static_cast<int>(ms % 1000), 0);
}

std::optional<Poco::Data::Date> date_from_value(const TObject* v) {
    if (VYX_NumberCheck(v)) return date_from_serial(VYX_AsDouble(v));
    if (VYX_StringCheckAll(v))
        if (auto dt = parse_text(v)) return Poco::Data::Date(dt->year(), dt->month(), dt->day());
    return std::nullopt;
}

std::optional<Poco::Data::Time> time_from_value(const TObject* v) {
    if (VYX_NumberCheck(v)) return time_from_serial(VYX_AsDouble(v));
    // Text needs its date part even when only the time is wanted: 12:30:00 alone fails the form
    // check and gives nullopt.
    if (VYX_StringCheckAll(v))
        if (auto dt = parse_text(v)) return Poco::Data::Time(dt->hour(), dt->minute(), dt->second());
    return std::nullopt;
}

std::optional<Poco::DateTime> datetime_from_value(const TObject* v) {
    if (VYX_NumberCheck(v)) return datetime_from_serial(VYX_AsDouble(v));
    if (VYX_StringCheckAll(v)) return parse_text(v);
    return std::nullopt;
}

namespace {

WString wide_string_of(std::u16string_view text) {
    // The cast relies on Poco::UTF16Char being 16 bits wide. The size counts units, not bytes.
    return WString(reinterpret_cast<const Poco::UTF16Char*>(text.data()), text.size());
}

}  // namespace

WString wide_parameter_text(std::u16string_view text) {
    const bool has_surrogate =
        std::any_of(text.begin(), text.end(), [](char16_t u) { return u >= 0xD800 && u <= 0xDFFF; });
    // Text without surrogates skips the converter. A valid pair is enough to start the conversion,
    // since this test does not tell pairs from lone halves.
    if (!has_surrogate) return wide_string_of(text);
    std::u16string mended;  // pairs stay as they are
    codepage::convert_to_utf16(codepage::Encoding::utf16, reinterpret_cast<const char*>(text.data()),
                               text.size() * sizeof(char16_t), mended, codepage::kReplacementCharacterForBadInput);
    return wide_string_of(mended);
}

WString wide_parameter_text_of_mbcs(const std::string& bytes) {
    if (bytes.empty()) return WString();
    return wide_string_of(vyx::mbcs_to_wide(bytes.data(), static_cast<int32_t>(bytes.size())));
}

std::optional<WString> wstring_from_value(const TObject* v) {
    if (vyx_type(v) != VT_WSTRING) return std::nullopt;
    const char16_t* w = VYX_AsWString(v);
    const int32_t n = VYX_WStringLen(v);
    // An empty wide string is still text, so it gives an empty WString; nullopt is kept for values
    // of another type.
    if (!w || n <= 0) return WString();
    return wide_parameter_text(std::u16string_view(w, static_cast<std::size_t>(n)));
}

std::optional<Blob> blob_from_value(const TObject* v) {
    const int type = vyx_type(v);
    if (type == VT_WSTRING) {
        const char16_t* w = VYX_AsWString(v);
        const int32_t n = VYX_WStringLen(v);
        if (!w || n <= 0) return Blob();
        // The UTF-16 units are taken as raw bytes, without the surrogate repair that wide text
        // gets: 3 units give 6 bytes.
        return Blob(reinterpret_cast<const unsigned char*>(w), static_cast<std::size_t>(n) * 2);
    }
    if (type == VT_STRING || type == VT_STRBLOCK || type == VT_BINARY) {
        const std::string bytes = vyx::value_to_bytes(v);
        if (bytes.empty()) return Blob();
        return Blob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    }
    return std::nullopt;
}

std::string read_text(const TObject* v) {
    return VYX_StringCheckCompatible(v) ? vyx::value_to_bytes(v) : std::string();
}

// value_or merges the two cases that wstring_from_value keeps apart, so a value of another type
// reads as empty text.
WString read_wide(const TObject* v) { return wstring_from_value(v).value_or(WString()); }

Blob read_blob(const TObject* v) { return blob_from_value(v).value_or(Blob()); }

Poco::Data::Date read_date_element(const TObject* v) {
    if (auto d = date_from_value(v)) return *d;
    throw Poco::Exception("date vector element isn't a date", -1);
}

Poco::Data::Time read_time_element(const TObject* v) {
    if (auto t = time_from_value(v)) return *t;
    throw Poco::Exception("time vector element isn't a time", -1);
}

Poco::DateTime read_datetime_element(const TObject* v) {
    if (auto d = datetime_from_value(v)) return *d;
    throw Poco::Exception("datetime vector element isn't a datetime", -1);
}

}  // namespace vyx::database
