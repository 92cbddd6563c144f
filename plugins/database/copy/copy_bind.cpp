/*
 * Turns one host value into one statement parameter, with the target column's type code choosing
 * the conversion. bind_copy_value dispatches on that code to the helpers for numbers, dates and
 * UUIDs, or converts text and binary content itself. A false result means that no parameter was
 * added to the binding list, so the caller can still report a mismatch. The read_copy functions
 * make the matching conversions for column vectors and hand back values instead of binding them.
 * Both ways share value_to_number_text, so a number going into a text column reads the same in
 * either shape.
 */
#include "copy/copy_bind.h"

#include <cmath>
#include <limits>

#include <Poco/Data/Binding.h>
#include <Poco/Data/Date.h>
#include <Poco/Data/LOB.h>
#include <Poco/Data/Time.h>
#include <Poco/DateTime.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/NumberParser.h>
#include <Poco/UUID.h>
#include <boost/lexical_cast.hpp>
#include <fmt/format.h>

#include "binding/readers.h"
#include "copy/copy_info.h"
#include "util/codepage.h"
#include "util/value_readers.h"
#include "binding/values.h"

namespace vyx::database {

using Poco::Data::Keywords::bind;
using Poco::Dynamic::Var;

std::string value_to_number_text(const TObject* v) {
    switch (vyx_type(v)) {
        case VT_INT: return std::to_string(VYX_AsInt(v));
        case VT_INT64: return std::to_string(VYX_AsInt64(v));
        // A plain {} gives the fewest digits that read back as the same double: 0.1 becomes "0.1",
        // where std::to_string would give "0.100000".
        case VT_REAL: return fmt::format("{}", VYX_AsDouble(v));
        default: return {};
    }
}

namespace {

// A column that takes no NULL refuses the value here, before a parameter is added; an empty Var is
// what stands for NULL in the binding.
bool bind_null(BindingList& st, bool nullable) {
    if (!nullable) return false;
    st, bind(Var());
    return true;
}

// Numbers are cast to T and text is parsed as T; what remains, nil and empty text included, ends
// as NULL or as a refusal. 64-bit targets read the value through VYX_AsInt64, so large integers do
// not pass through the narrower VYX_AsInt.
template <class T>
bool bind_number_as(BindingList& st, const TObject* v, bool nullable) {
    if (VYX_NumberCheck(v)) {
        if constexpr (std::is_floating_point_v<T>) st, bind(static_cast<T>(VYX_AsDouble(v)));
        else if constexpr (sizeof(T) == 8) st, bind(static_cast<T>(VYX_AsInt64(v)));
        else st, bind(static_cast<T>(VYX_AsInt(v)));
        return true;
    }
    if (VYX_StringCheckAll(v)) {
        const std::string text = vyx::value_to_bytes(v);
        if (!text.empty()) {
            try {
                // lexical_cast treats 8-bit types as characters, so "7" would become 55, the code
                // of the digit. Parsing as int and checking the range avoids that: "200" fits
                // UInt8 but is refused for Int8, whose maximum is 127.
                if constexpr (sizeof(T) == 1) {  // 8-bit integers: a decimal number in range
                    const int n = boost::lexical_cast<int>(text);
                    if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) return false;
                    st, bind(static_cast<T>(n));
                } else {
                    st, bind(boost::lexical_cast<T>(text));
                }
                return true;
            } catch (const boost::bad_lexical_cast&) {
                // Text that is not wholly a number, such as "12abc", is a mismatch even in a
                // nullable column; it does not turn into NULL.
                return false;
            }
        }
    }
    return bind_null(st, nullable);
}

// Tells integers written as year, month and day from serial day numbers by size: 20240131 is a
// date, while 45000 is left to be read as a serial. Reals do not qualify, however large.
bool is_yyyymmdd(const TObject* v) {
    const int t = vyx_type(v);
    return (t == VT_INT || t == VT_INT64) && VYX_AsInt64(v) > 18991229;
}

// Date text that does not parse goes to the database as text, which a server judges itself;
// SQLite would store it as it is and leave a column that no longer reads as dates, so it is
// refused there (judge_text false).
bool bind_date_like(BindingList& st, const TObject* v, int code, bool nullable, bool judge_text) {
    // Codes 15, 16 and 17 bind a date, a time and a datetime. The order of the checks matters: a
    // yyyymmdd integer also passes VYX_NumberCheck and would be taken for a huge serial if that
    // test came first.
    const int type = vyx_type(v);
    if (type == VT_NIL) return bind_null(st, nullable);  // NULL on every dialect, never ''
    if (is_yyyymmdd(v)) {
        const int64_t n = VYX_AsInt64(v);
        // 20240131 splits into 20240131 / 10000 = 2024, 202401 % 100 = 1 and 20240131 % 100 = 31.
        const Poco::Data::Date d(static_cast<int>(n / 10000), static_cast<int>(n / 100 % 100), static_cast<int>(n % 100));
        // The integer carries no time of day, so a time column gets midnight.
        if (code == 16) st, bind(Poco::Data::Time(0, 0, 0));
        else st, bind(d);
        return true;
    }
    if (VYX_NumberCheck(v)) {
        const double serial = VYX_AsDouble(v);
        if (code == 15) st, bind(date_from_serial(serial));
        else if (code == 16) st, bind(time_from_serial(serial));
        else st, bind(datetime_from_serial(serial));
        return true;
    }
    if (VYX_StringCheckAll(v)) {
        const std::string text = vyx::value_to_bytes(v);
        if (auto dt = parse_date_text(text)) {
            if (code == 15) st, bind(Poco::Data::Date(dt->year(), dt->month(), dt->day()));
            else if (code == 16) st, bind(Poco::Data::Time(dt->hour(), dt->minute(), dt->second()));
            else st, bind(*dt);
        } else if (judge_text) {
            st, bind(text);  // the database judges text it can read itself
        } else {
            return false;
        }
        return true;
    }
    st, bind(Var());
    return true;
}

WString utf16_of(const TObject* v) {
    // Wide values are read directly; other values go through value_to_wide. The size is passed
    // along with the data, so a zero character inside the text does not end it.
    if (vyx_type(v) == VT_WSTRING) return wstring_from_value(v).value_or(WString());
    const std::u16string w = vyx::value_to_wide(v);
    return WString(reinterpret_cast<const Poco::UTF16Char*>(w.data()), w.size());
}

// The byte count selects the format: exactly 16 bytes are taken as the raw id, other lengths are
// parsed as UUID text. Empty text does not parse, so it is refused and not stored as NULL.
bool bind_uuid(BindingList& st, const TObject* v, bool nullable) {
    if (vyx_type(v) == VT_NIL) return bind_null(st, nullable);
    if (!VYX_StringCheck(v) && vyx_type(v) != VT_BINARY) return false;
    const std::string bytes = vyx::value_to_bytes(v);
    Poco::UUID id;
    if (bytes.size() == 16) {
        id.copyFrom(bytes.data());  // exactly 16 raw bytes; shorter input is never over-read
    } else if (!id.tryParse(bytes)) {
        return false;
    }
    st, bind(id);
    return true;
}

}  // namespace

std::string read_copy_text(const TObject* v) {
    if (VYX_NumberCheck(v)) return value_to_number_text(v);
    return read_text(v);
}

WString read_copy_wide(const TObject* v) {
    if (VYX_NumberCheck(v)) return wide_parameter_text_of_mbcs(value_to_number_text(v));
    const int type = vyx_type(v);
    if (VYX_StringCheckAll(v) || type == VT_STRBLOCK || type == VT_BINARY) return utf16_of(v);
    return WString();
}

Blob read_copy_blob(const TObject* v) {
    if (VYX_NumberCheck(v)) {
        const std::string text = value_to_number_text(v);
        return Blob(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    return read_blob(v);
}

bool bind_copy_value(BindingList& st, const TObject* v, int code, const std::string& db_encoding,
                     bool nullable, int bind_kind, int dialect_kind) {
    // Code 20, which CopyTableInfo::column_type returns for a column it does not know, has no case
    // below and so reaches the default branch.
    const int type = vyx_type(v);
    const bool judge_text = dialect_kind != kSQLite;
    switch (code) {
        case 0:
            if (type == VT_NIL) return bind_null(st, nullable);  // NULL, as for every other type
            st, bind(VYX_AsBool(v) != 0);
            return true;
        case 1: return bind_number_as<Poco::Int8>(st, v, nullable);
        case 2: return bind_number_as<Poco::UInt8>(st, v, nullable);
        case 3: return bind_number_as<Poco::Int16>(st, v, nullable);
        case 4: return bind_number_as<Poco::UInt16>(st, v, nullable);
        case 5: return bind_number_as<Poco::Int32>(st, v, nullable);
        case 6: return bind_number_as<Poco::UInt32>(st, v, nullable);
        case 7: return bind_number_as<Poco::Int64>(st, v, nullable);
        case 8: return bind_number_as<Poco::UInt64>(st, v, nullable);
        case 9: return bind_number_as<float>(st, v, nullable);
        case 10: return bind_number_as<double>(st, v, nullable);
        case 11:
            if (type == VT_STRING || type == VT_STRBLOCK || type == VT_BINARY) {
                const std::string bytes = vyx::value_to_bytes(v);
                // The comparison is exact. For "UTF-8" the bytes are converted from the code page
                // and bound as UTF-16; with another encoding name they are bound unchanged.
                if (db_encoding == "UTF-8") bind_wide(st, wide_parameter_text_of_mbcs(bytes));
                else st, bind(Var(bytes));
                return true;
            }
            if (type == VT_NIL) return bind_null(st, nullable);
            if (type == VT_WSTRING) { bind_wide(st, utf16_of(v)); return true; }
            // Text has already returned above, so this concerns numbers for a column reported as
            // text whose bind kind says it holds dates: 20240131 is bound as a date, not as the
            // characters "20240131". Kinds 16 and 17 are both passed on as 17.
            if (bind_kind == 15 || bind_kind == 16 || bind_kind == 17)
                return bind_date_like(st, v, bind_kind == 15 ? 15 : 17, nullable, judge_text);
            st, bind(Var(value_to_number_text(v)));
            return true;
        case 12:
            if (type == VT_NIL) return bind_null(st, nullable);
            // Strings and binary values come before the bind kind test, so date text for such a
            // column is bound as wide text and not parsed here.
            if (type == VT_WSTRING || type == VT_STRBLOCK || VYX_StringCheckAll(v) || type == VT_BINARY) {
                bind_wide(st, utf16_of(v));
                return true;
            }
            if (bind_kind == 15 || bind_kind == 16 || bind_kind == 17)
                return bind_date_like(st, v, bind_kind == 15 ? 15 : 17, nullable, judge_text);
            bind_wide(st, wide_parameter_text_of_mbcs(value_to_number_text(v)));
            return true;
        // Values that are no text keep their content as their number text (empty for the rest).
        case 13: {
            // Unlike cases 11 and 12, nil for a column without NULL is not refused; it goes on to
            // be bound as content.
            if (type == VT_NIL && nullable) return bind_null(st, nullable);
            if (auto blob = blob_from_value(v)) {
                bind_bytes(st, *blob);
            } else {
                const std::string text = value_to_number_text(v);
                bind_bytes(st, text.empty() ? Blob() : Blob(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
            }
            return true;
        }
        case 14: {
            // Nil for a column without NULL becomes an empty CLOB, because value_to_number_text
            // gives "" for it.
            if (type == VT_NIL && nullable) return bind_null(st, nullable);
            const std::string bytes = VYX_StringCheckAll(v) || type == VT_BINARY || type == VT_STRBLOCK
                                          ? vyx::value_to_bytes(v)
                                          : value_to_number_text(v);
            st, bind(Poco::Data::CLOB(bytes.data(), bytes.size()));
            return true;
        }
        case 15: case 16: case 17: return bind_date_like(st, v, code, nullable, judge_text);
        case 18: return bind_uuid(st, v, nullable);
        // With no usable column type, the type of the value decides the binding; tables and
        // matrices have no parameter form and are refused.
        default:
            switch (type) {
                case VT_INT: st, bind(static_cast<Poco::Int32>(VYX_AsInt(v))); return true;
                case VT_REAL: st, bind(VYX_AsDouble(v)); return true;
                case VT_STRING: case VT_STRBLOCK: st, bind(vyx::value_to_bytes(v)); return true;
                case VT_TABLE: case VT_MATRIX: return false;
                // Nullability is not consulted: CopyTableInfo::nullable answers false for an
                // unknown column, so a check here would refuse every nil.
                case VT_NIL: st, bind(Var()); return true;
                case VT_BINARY: bind_bytes(st, blob_from_value(v).value_or(Blob())); return true;
                case VT_INT64: st, bind(static_cast<Poco::Int64>(VYX_AsInt64(v))); return true;
                case VT_WSTRING: bind_wide(st, utf16_of(v)); return true;
                default: return false;
            }
    }
}

}  // namespace vyx::database
