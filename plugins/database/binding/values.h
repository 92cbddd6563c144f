// Conversion between database values (POCO's dynamic values and typed columns) and host values,
// and the values a statement binding refers to.
#ifndef SQLDB_VALUES_H
#define SQLDB_VALUES_H

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <Poco/Data/Date.h>
#include <Poco/Data/LOB.h>
#include "binding/binding_list.h"
#include <Poco/Data/Time.h>
#include <Poco/DateTime.h>
#include <Poco/Dynamic/Var.h>
#include <Poco/UTFString.h>

#include "vyx/host.h"

namespace vyx::database {

using WString = Poco::UTF16String;  // wide text is UTF-16 on every platform
using Blob = Poco::Data::BLOB;

// A result column still to be read into an output variable (record-set mode).
struct Placeholder {
    int32_t column = 0;
    int32_t vector = 0;
    int32_t type = -1;  // -1: the column's own type
};

// Everything a binding may refer to, at fixed indexes.
using BoundVariant = std::variant<
    Poco::Int8, Poco::Int16, Poco::Int32, Poco::Int64, Poco::UInt8, Poco::UInt16, Poco::UInt32,
    Poco::UInt64, float, double,                                                    // 0-9
    std::string, WString, Placeholder,                                              // 10-12
    std::vector<Poco::Int8>, std::vector<Poco::Int16>, std::vector<Poco::Int32>,
    std::vector<Poco::Int64>, std::vector<Poco::UInt8>, std::vector<Poco::UInt16>,
    std::vector<Poco::UInt32>, std::vector<Poco::UInt64>, std::vector<float>,
    std::vector<double>,                                                            // 13-22
    std::vector<std::string>, std::vector<WString>, Blob, std::vector<Blob>,        // 23-26
    Poco::Data::Date, std::vector<Poco::Data::Date>, Poco::Data::Time,
    std::vector<Poco::Data::Time>, Poco::DateTime, std::vector<Poco::DateTime>,     // 27-32
    Poco::Dynamic::Var, TObject*>;                                                  // 33-34
using BoundValue = std::shared_ptr<BoundVariant>;

template <class T>
BoundValue make_bound_value(T value) {
    return std::make_shared<BoundVariant>(std::in_place_type<T>, std::move(value));
}

enum BindDirection { kIn = 0, kOut = 1, kInOut = 2 };

struct TextOptions {
    bool release_nulls = true;
    bool wide_strings = false;
    std::string from_encoding;  // both empty: no conversion
    std::string to_encoding;
};

// A duration of hours, minutes and seconds as a fraction of a day (a time of day reads as the
// date functions encode it; 24:00:00 is 1.0).
double day_fraction(double hours, unsigned minute, unsigned second);

// Writes cell (a column value of type code `code`) into target. A time column's cell may hold
// a double: the fraction of a day of a duration the time type cannot hold.
void var_to_value(VYX_State* L, int code, const Poco::Dynamic::Var& cell, TObject* target,
                  const TextOptions& options);
// Text of a narrow text column into target: converted by the options' encodings when convert is
// set and they are given, widened when the options ask for wide strings.
void set_text_cell(VYX_State* L, TObject* target, std::string text, const TextOptions& options,
                   bool convert);
// What an empty (NULL) cell of column type `code` reads as when NULLs are not released.
void set_empty_cell(VYX_State* L, int code, TObject* target, const TextOptions& options);
// Writes the plain value an output binding received.
void output_var_to_value(VYX_State* L, const Poco::Dynamic::Var& v, TObject* target);
// Writes one bound value into a host value (outputs after execution).
void write_output_value(VYX_State* L, TObject* cell, const BoundVariant& v);

// One input copy binding of a host value; nil and values without a database form bind NULL.
void bind_host_value(BindingList& st, const TObject* v);
// Binds bv by direction: in -> use, out -> out, in-out -> io; other directions bind nothing.
void bind_bound_value(BindingList& st, int direction, BoundVariant& bv);

// Text conversion between character sets; the text unchanged when a set is unknown or the
// conversion fails.
std::string convert_between(const std::string& text, const std::string& to, const std::string& from);

// Column names converted for the host: from `from` to `to` when an encoding is set, otherwise
// from UTF-8 to the host code page; upper-cased on request.
std::string column_name_for_host(const std::string& name, const TextOptions& options, int upper);

const char* column_type_name(int code);
// Throws when either character set is unknown to the conversion library.
void probe_conversion(const std::string& from, const std::string& to);

}  // namespace vyx::database

#endif
