// Readers of host values into the database library's typed values.
#ifndef SQLDB_READERS_H
#define SQLDB_READERS_H

#include <optional>
#include <string>
#include <string_view>

#include "binding/values.h"

namespace vyx::database {

// Date text in the two forms it is taken in, "YYYY-MM-DD HH:MM:SS" and ISO 8601 date-times (a
// bare "YYYY-MM-DD" too); none for any other text. The date parser alone would accept almost
// any text ("hello world" reads as a date).
std::optional<Poco::DateTime> parse_date_text(const std::string& text);

std::optional<Poco::Data::Date> date_from_value(const TObject* v);
std::optional<Poco::Data::Time> time_from_value(const TObject* v);
std::optional<Poco::DateTime> datetime_from_value(const TObject* v);
// Wide text of a statement parameter: the UTF-16 units of `text`, except that each lone surrogate
// (half of a pair whose other half is missing) becomes U+FFFD. A lone surrogate is no character:
// servers refuse it, and drivers that convert it take the character after it along or store bytes
// that are no UTF-8. Every wide parameter read from a script value goes through here.
WString wide_parameter_text(std::u16string_view text);
// Narrow host text (the host code page) as wide parameter text; a byte that starts no character
// becomes U+FFFD.
WString wide_parameter_text_of_mbcs(const std::string& bytes);
std::optional<WString> wstring_from_value(const TObject* v);
std::optional<Blob> blob_from_value(const TObject* v);

Poco::Data::Date date_from_serial(double serial);
Poco::Data::Time time_from_serial(double serial);
Poco::DateTime datetime_from_serial(double serial);

// Vector elements: values that do not convert give the type's default (0, "", empty); dates and
// times have no harmless default and raise instead.
template <class T>
T read_int(const TObject* v) {
    if (!VYX_NumberCheck(v)) return T{};
    if constexpr (sizeof(T) == 8) return static_cast<T>(VYX_AsInt64(v));
    return static_cast<T>(VYX_AsInt(v));
}
template <class T>
T read_real(const TObject* v) {
    return VYX_NumberCheck(v) ? static_cast<T>(VYX_AsDouble(v)) : T{};
}
std::string read_text(const TObject* v);
WString read_wide(const TObject* v);
Blob read_blob(const TObject* v);
Poco::Data::Date read_date_element(const TObject* v);
Poco::Data::Time read_time_element(const TObject* v);
Poco::DateTime read_datetime_element(const TObject* v);

}  // namespace vyx::database

#endif
