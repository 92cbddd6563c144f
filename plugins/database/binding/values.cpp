/*
 * Carries values between POCO and the host interpreter, in both directions. Result cells arrive as
 * dynamic values with a type code and go through var_to_value, which hands NULLs to set_empty_cell
 * and narrow text to set_text_cell. Outputs of a statement go through write_output_value, which
 * passes dynamic values on to output_var_to_value and most vectors back to itself item by item.
 * Towards the database, bind_bound_value adds a bound variant to a binding list by direction, and
 * gives raw host values to bind_host_value. The type codes are shared by column_type_name and the
 * two cell switches, so these three have to change together.
 */
#include "binding/values.h"

#include <algorithm>
#include <cctype>
#include <locale>

#include <Poco/Data/Binding.h>
#include <Poco/UUID.h>
#include <boost/locale/encoding.hpp>
#include <fmt/format.h>

#include "binding/readers.h"
#include "common.h"
#include "util/codepage.h"
#include "util/date_serial.h"
#include "value/table_writers.h"

namespace vyx::database {

using Poco::Dynamic::Var;

std::string convert_between(const std::string& text, const std::string& to, const std::string& from) {
    try {
        // With skip, characters that can't be converted are dropped without an exception, so the
        // result may lack some of them. An unknown character set name still throws, and then the
        // caller gets its own text back unchanged.
        return boost::locale::conv::between(text, to, from, boost::locale::conv::skip);
    } catch (const std::exception&) {
        return text;
    }
}

std::string column_name_for_host(const std::string& name, const TextOptions& options, int upper) {
    // The host's narrow text is GB18030 (a superset of GBK), whose ASCII is UTF-8's: ASCII names,
    // the usual ones, need no conversion.
    const bool ascii = std::all_of(name.begin(), name.end(), [](char ch) { return (ch & 0x80) == 0; });
    // Only to_encoding picks the path here, while set_text_cell tests from_encoding, so the two
    // options have to be set or left empty together. Without them, a name with any byte of 0x80 or
    // above is read as UTF-8 and converted to GB18030.
    std::string out = options.to_encoding.empty()
                          ? (ascii ? name : convert_between(name, "GB18030", "UTF-8"))
                          : convert_between(name, options.to_encoding, options.from_encoding);
    if (upper) out = to_upper(std::move(out));
    return out;
}

void probe_conversion(const std::string& from, const std::string& to) {
    // Unlike convert_between, this lets the exception out: the converted text is thrown away, and
    // whether the call throws is the whole result.
    boost::locale::conv::between(std::string(), to, from, boost::locale::conv::stop);
}

const char* column_type_name(int code) {
    // The position of a name is its type code: 5 is i32, 13 is blob, 17 is datetime. A new type
    // goes at the end, together with the upper bound below and a case in set_empty_cell and
    // var_to_value.
    static const char* const names[] = {"bool", "i8",  "u8",   "i16",  "u16",  "i32",  "u32",
                                        "i64",  "u64", "f32",  "f64",  "str",  "wstr", "blob",
                                        "clob", "date", "time", "datetime", "uuid"};
    if (code >= 0 && code <= 18) return names[code];
    return "unknown";
}

namespace {

void set_bytes(VYX_State* L, TObject* target, const std::string& s) {
    VYX_SetStringEx(L, target, s.data(), static_cast<int32_t>(s.size()));
}

void set_wide(VYX_State* L, TObject* target, const WString& w) {
    // The length counts 16-bit units, not bytes or characters: a character outside the basic plane
    // takes two of them. The cast relies on WString having units of that same width.
    VYX_SetWStringEx(L, target, reinterpret_cast<const char16_t*>(w.data()),
                     static_cast<int32_t>(w.size()));
}

}  // namespace

void set_text_cell(VYX_State* L, TObject* target, std::string text, const TextOptions& o, bool convert) {
    // The encoding is converted before any widening, so mbcs_to_wide reads the text as it stands
    // in to_encoding. Callers whose text needs no conversion pass convert as false and still get
    // it widened.
    if (convert && !o.from_encoding.empty()) text = convert_between(text, o.to_encoding, o.from_encoding);
    if (o.wide_strings) {
        std::u16string w = vyx::mbcs_to_wide(text.data(), static_cast<int32_t>(text.size()));
        VYX_SetWStringEx(L, target, w.data(), static_cast<int32_t>(w.size()));
    } else {
        set_bytes(L, target, text);
    }
}

void set_empty_cell(VYX_State* L, int code, TObject* target, const TextOptions& o) {
    switch (code) {
        // The groups follow the setters var_to_value uses for the same codes, so a column keeps
        // one host type whether a row is NULL or not: an i64 gives a 64-bit 0 and a datetime gives
        // 0.0.
        case 0: case 1: case 2: case 3: case 4: case 5: case 6:
            VYX_SetInt(L, target, 0);
            return;
        case 7: case 8:
            VYX_SetInt64(L, target, 0);
            return;
        case 9: case 10: case 15: case 16: case 17:
            VYX_SetReal(L, target, 0.0);
            return;
        case 13:
            VYX_SetBin(L, target, nullptr, 0);
            return;
        case 14:
            // A clob stays narrow even when wide strings are asked for, as it does in
            // var_to_value.
            VYX_SetStringEx(L, target, nullptr, 0);
            return;
        default:
            if (o.wide_strings) {
                static const char16_t empty[1] = {0};
                VYX_SetWString(L, target, empty);
            } else {
                VYX_SetString(L, target, "");
            }
    }
}

namespace {

double encode_date(const Poco::Data::Date& d) {
    return KQ_EncodeDate(static_cast<uint16_t>(d.year()), static_cast<uint16_t>(d.month()),
                         static_cast<uint16_t>(d.day()));
}

double encode_datetime(const Poco::DateTime& d) {
    return KQ_EncodeDateTime(static_cast<uint16_t>(d.year()), static_cast<uint16_t>(d.month()),
                             static_cast<uint16_t>(d.day()), static_cast<uint16_t>(d.hour()),
                             static_cast<uint16_t>(d.minute()), static_cast<uint16_t>(d.second()),
                             static_cast<uint16_t>(d.millisecond()));
}

}  // namespace

double day_fraction(double hours, unsigned minute, unsigned second) {
    // Hours are a double, so long durations don't overflow: 36:30:00 is 131400 seconds, or about
    // 1.5208 days. Minutes and seconds are unsigned and add to the hours, so a negative duration
    // must be computed from its absolute value and negated afterwards; hours -1 with minute 30
    // would give minus half an hour.
    return (hours * 3600.0 + minute * 60.0 + second) * 1000.0 / vyx::kMsPerDay;
}

void var_to_value(VYX_State* L, int code, const Var& cell, TObject* target, const TextOptions& o) {
    // NULL has to be dealt with before the switch, because extract throws on an empty Var.
    if (cell.isEmpty()) {
        if (o.release_nulls) {
            VYX_FreeObjectContent(L, target);
            return;
        }
        set_empty_cell(L, code, target, o);
        return;
    }
    // extract doesn't convert: it throws when the cell holds another type than the one named. The
    // code must therefore match exactly what was stored in the cell, for example Poco::Int16 for
    // code 3.
    switch (code) {
        case 0: VYX_SetInt(L, target, cell.extract<bool>() ? 1 : 0); return;
        case 1: VYX_SetInt(L, target, cell.extract<Poco::Int8>()); return;
        case 2: VYX_SetInt(L, target, cell.extract<Poco::UInt8>()); return;
        case 3: VYX_SetInt(L, target, cell.extract<Poco::Int16>()); return;
        case 4: VYX_SetInt(L, target, cell.extract<Poco::UInt16>()); return;
        case 5: VYX_SetInt(L, target, cell.extract<Poco::Int32>()); return;
        // The 32 bits are kept and read as signed, so 4294967295 arrives in the host as -1. The
        // u64 case below does the same with 64 bits.
        case 6: VYX_SetInt(L, target, static_cast<int32_t>(cell.extract<Poco::UInt32>())); return;
        case 7: VYX_SetInt64(L, target, cell.extract<Poco::Int64>()); return;
        case 8: VYX_SetInt64(L, target, static_cast<int64_t>(cell.extract<Poco::UInt64>())); return;
        case 9: VYX_SetReal(L, target, cell.extract<float>()); return;
        case 10: VYX_SetReal(L, target, cell.extract<double>()); return;
        case 11: set_text_cell(L, target, cell.extract<std::string>(), o, true); return;
        case 12: {
            const auto& w = cell.extract<WString>();
            if (o.wide_strings) {
                set_wide(L, target, w);
            } else {
                // Without wide strings, wide columns are narrowed through the code page helper;
                // from_encoding and to_encoding play no part for them.
                set_bytes(L, target, vyx::wide_to_mbcs(reinterpret_cast<const char16_t*>(w.data()),
                                                       static_cast<int32_t>(w.size())));
            }
            return;
        }
        case 13: {
            const auto& b = cell.extract<Blob>();
            // An empty blob has no first byte to point at, so null is passed with length 0. The
            // clob case does the same.
            VYX_SetBin(L, target, b.size() ? b.rawContent() : nullptr, static_cast<int32_t>(b.size()));
            return;
        }
        case 14: {
            const auto& c = cell.extract<Poco::Data::CLOB>();
            VYX_SetStringEx(L, target, c.size() ? c.rawContent() : nullptr, static_cast<int32_t>(c.size()));
            return;
        }
        case 15: VYX_SetReal(L, target, encode_date(cell.extract<Poco::Data::Date>())); return;
        case 16: {
            // a duration the time type cannot hold (negative, or a day and more): its fraction of a day
            if (cell.type() == typeid(double)) {
                VYX_SetReal(L, target, cell.extract<double>());
                return;
            }
            const auto& t = cell.extract<Poco::Data::Time>();
            VYX_SetReal(L, target, KQ_EncodeTime(static_cast<uint16_t>(t.hour()),
                                                 static_cast<uint16_t>(t.minute()),
                                                 static_cast<uint16_t>(t.second()), 0));
            return;
        }
        case 17: VYX_SetReal(L, target, encode_datetime(cell.extract<Poco::DateTime>())); return;
        case 18: {
            // toString gives lower-case hex digits, which the host receives in upper case. The
            // text is ASCII, so no encoding conversion is asked for, though it may still be
            // widened.
            std::string text = cell.extract<Poco::UUID>().toString();
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            set_text_cell(L, target, text, o, false);
            return;
        }
        default:
            // Codes outside the table end up here, and convert, unlike extract, accepts whatever
            // type the cell holds as long as it has a text form.
            set_text_cell(L, target, cell.convert<std::string>(), o, false);
    }
}

void output_var_to_value(VYX_State* L, const Var& v, TObject* target) {
    // An empty output leaves the target's old value in place, whereas var_to_value releases it or
    // writes a zero value.
    if (v.isEmpty()) return;
    if (v.isBoolean()) {
        VYX_SetInt(L, target, v.extract<bool>() ? 1 : 0);
    } else if (v.isInteger()) {
        // 64-bit integers keep their width instead of failing the 32-bit extraction
        const Poco::Int64 n = v.convert<Poco::Int64>();
        // The host type follows the size of the number: 2147483647 is written as a 32-bit integer,
        // 2147483648 as a 64-bit one. Integers must be tested before isNumeric, which is true for
        // them too and would turn them into reals.
        if (n >= INT32_MIN && n <= INT32_MAX)
            VYX_SetInt(L, target, static_cast<int32_t>(n));
        else
            VYX_SetInt64(L, target, n);
    } else if (v.isString()) {
        VYX_SetString(L, target, v.convert<std::string>().c_str());
    } else if (v.isNumeric()) {
        VYX_SetReal(L, target, v.convert<double>());
    } else if (v.isDate()) {
        VYX_SetReal(L, target, encode_date(v.extract<Poco::Data::Date>()));
    } else if (v.isDateTime()) {
        VYX_SetReal(L, target, encode_datetime(v.extract<Poco::DateTime>()));
    }
}

namespace {

template <class T>
void write_vector(VYX_State* L, TObject* cell, const std::vector<T>& items) {
    // Keys start at 0, and an empty vector leaves an empty table, not the cell's old value.
    Hash* t = fresh_table(L, cell, static_cast<int32_t>(items.size()));
    for (std::size_t i = 0; i < items.size(); ++i) {
        TObject* slot = VYX_HashSetInt(L, t, static_cast<int32_t>(i));
        // Wrapping each item in a variant lets write_output_value apply its scalar rules to it, so
        // the recursion is one level deep. The explicit type picks the alternative exactly,
        // without an implicit conversion to a neighbouring one.
        BoundVariant one(std::in_place_type<T>, items[i]);
        write_output_value(L, slot, one);
    }
}

}  // namespace

void write_output_value(VYX_State* L, TObject* cell, const BoundVariant& v) {
    if (!cell) return;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // The 64-bit types are also integral, so they must be caught before the next branch,
            // which would cut them to 32 bits.
            if constexpr (std::is_same_v<T, Poco::Int64> || std::is_same_v<T, Poco::UInt64>) {
                VYX_SetInt64(L, cell, static_cast<int64_t>(x));
            } else if constexpr (std::is_integral_v<T>) {
                VYX_SetInt(L, cell, static_cast<int32_t>(x));
            } else if constexpr (std::is_floating_point_v<T>) {
                VYX_SetReal(L, cell, x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                VYX_SetString(L, cell, x.c_str());
            } else if constexpr (std::is_same_v<T, WString>) {
                set_wide(L, cell, x);
            } else if constexpr (std::is_same_v<T, Blob>) {
                VYX_SetBin(L, cell, x.size() ? x.rawContent() : nullptr, static_cast<int32_t>(x.size()));
            } else if constexpr (std::is_same_v<T, Poco::Data::Date>) {
                // A date that can't be encoded is written as 0 instead of failing, so the
                // remaining outputs can still be written.
                double serial = 0;
                if (!vyx::try_encode_date(static_cast<uint16_t>(x.year()), static_cast<uint16_t>(x.month()),
                                          static_cast<uint16_t>(x.day()), serial))
                    serial = 0;
                VYX_SetReal(L, cell, serial);
            } else if constexpr (std::is_same_v<T, Poco::Data::Time>) {
                // A time output is written as text such as 09:05:00, while a time column read
                // through var_to_value becomes a fraction of a day.
                const std::string text = fmt::format("{:02d}:{:02d}:{:02d}", x.hour(), x.minute(), x.second());
                VYX_SetString(L, cell, text.c_str());
            } else if constexpr (std::is_same_v<T, Poco::DateTime>) {
                VYX_SetReal(L, cell, vyx::encode_datetime(
                                         static_cast<uint16_t>(x.year()), static_cast<uint16_t>(x.month()),
                                         static_cast<uint16_t>(x.day()), static_cast<uint16_t>(x.hour()),
                                         static_cast<uint16_t>(x.minute()), static_cast<uint16_t>(x.second()),
                                         static_cast<uint16_t>(x.millisecond())));
            } else if constexpr (std::is_same_v<T, Var>) {
                output_var_to_value(L, x, cell);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                vyx::TableAppender out(L, fresh_table(L, cell, static_cast<int32_t>(x.size())));
                for (const auto& s : x) out.table_append_string(s.c_str());
            } else if constexpr (std::is_same_v<T, std::vector<Poco::Data::Time>>) {
                vyx::TableAppender out(L, fresh_table(L, cell, static_cast<int32_t>(x.size())));
                for (const auto& t : x)
                    out.table_append_string(fmt::format("{:02d}:{:02d}:{:02d}", t.hour(), t.minute(), t.second()));
            } else if constexpr (std::is_same_v<T, std::vector<Poco::Int32>> ||
                                 std::is_same_v<T, std::vector<Poco::Int64>> ||
                                 std::is_same_v<T, std::vector<float>> ||
                                 std::is_same_v<T, std::vector<double>> ||
                                 std::is_same_v<T, std::vector<WString>> ||
                                 std::is_same_v<T, std::vector<Blob>> ||
                                 std::is_same_v<T, std::vector<Poco::Data::Date>> ||
                                 std::is_same_v<T, std::vector<Poco::DateTime>>) {
                write_vector(L, cell, x);
            }
            // placeholders, host values and the other vectors write nothing
        },
        v);
}

void bind_host_value(BindingList& st, const TObject* v) {
    using Poco::Data::Keywords::bind;
    // Each host value has to take one place in the list, because parameters are matched by
    // position. That is why the default case binds an empty Var: leaving it out would shift the
    // parameters after it.
    switch (vyx_type(v)) {
        case VT_INT: st, bind(static_cast<Poco::Int32>(VYX_AsInt(v))); return;
        case VT_REAL: st, bind(VYX_AsDouble(v)); return;
        case VT_STRING:
        case VT_STRBLOCK:
            // A negative length is raised to 0 before the cast, which would otherwise make it a
            // huge size. The explicit length also keeps zero bytes inside the text.
            st, bind(std::string(VYX_AsString(v), static_cast<std::size_t>(std::max(0, VYX_StringLen(v)))));
            return;
        case VT_INT64: st, bind(static_cast<Poco::Int64>(VYX_AsInt64(v))); return;
        case VT_WSTRING: bind_wide(st, read_wide(v)); return;
        case VT_BINARY: {
            const auto* p = reinterpret_cast<const unsigned char*>(vyx_payload_ptr(v));
            const int32_t n = VYX_StringLen(v);
            // A missing payload or a length of 0 binds an empty blob, which is not the same as
            // NULL.
            bind_bytes(st, n > 0 && p ? Blob(p, static_cast<std::size_t>(n)) : Blob());
            return;
        }
        default:
            st, bind(Var());
    }
}

void bind_bound_value(BindingList& st, int direction, BoundVariant& bv) {
    using namespace Poco::Data::Keywords;
    // use, out and io keep a reference to x instead of a copy. The variant must therefore outlive
    // the execution of the statement and must not be given another alternative before then.
    std::visit(
        [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Placeholder>) {
                throw Poco::Exception("can't convert placeholder", -1);
            } else if constexpr (std::is_same_v<T, TObject*>) {
                // The direction is ignored for a raw host value: it is bound as an input copy.
                bind_host_value(st, x);
            } else if constexpr (std::is_same_v<T, WString>) {
                // The UTF-8 form applies to inputs only; out and in-out parameters are bound as
                // UTF-16 whatever the flag says.
                if (direction == kIn && st.wide_text_as_utf8) bind_wide(st, x);
                else if (direction == kIn) st, use(x, "");
                else if (direction == kOut) st, out(x);
                else if (direction == kInOut) st, io(x);
            } else if constexpr (std::is_same_v<T, std::vector<WString>>) {
                if (direction == kIn && st.wide_text_as_utf8) {
                    std::vector<std::string> items;
                    for (const WString& w : x) items.push_back(utf8_of(w));
                    // The converted strings are local to this block, so they are moved into a
                    // copying bind. With use, the binding would refer to a vector that is already
                    // destroyed.
                    st, bind(std::move(items));
                } else if (direction == kIn) {
                    st, use(x, "");
                }
            } else {
                if (direction == kIn)
                    st, use(x, "");
                else if (direction == kOut)
                    st, out(x);
                else if (direction == kInOut)
                    st, io(x);
            }
        },
        bv);
}

}  // namespace vyx::database
