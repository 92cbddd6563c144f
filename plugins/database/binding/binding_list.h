// The bindings, output targets and row limits of one statement, collected before they are
// handed to a statement. Kept apart from the statement so that the same bindings can be given
// to a fresh statement (a statement that must not run twice), or read row by row by the
// plug-in's own execution routes (PostgreSQL through libpq, multi-row inserts).
#ifndef SQLDB_BINDING_LIST_H
#define SQLDB_BINDING_LIST_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Poco/Data/AbstractBinder.h>
#include <Poco/Data/AbstractBinding.h>
#include <Poco/Data/AbstractExtraction.h>
#include <Poco/Data/Date.h>
#include <Poco/Data/LOB.h>
#include <Poco/Data/Limit.h>
#include <Poco/Data/Range.h>
#include <Poco/Data/Statement.h>
#include <Poco/Data/Time.h>
#include <Poco/DateTime.h>
#include <Poco/UTFString.h>
#include <Poco/SharedPtr.h>
#include <Poco/UUID.h>

namespace vyx::database {

// One parameter value of one row, as a binding hands it over. monostate is SQL NULL.
using CapturedValue =
    std::variant<std::monostate, bool, Poco::Int64, Poco::UInt64, float, double, std::string,
                 Poco::UTF16String, Poco::Data::BLOB, Poco::Data::CLOB, Poco::Data::Date,
                 Poco::Data::Time, Poco::DateTime, Poco::UUID>;
using CapturedRow = std::vector<CapturedValue>;

// How many rows of a result one execution hands out: at most `upper` (the next ones go to the
// next execution of the same statement), and at least `lower` (fewer fail the execution).
struct RowLimits {
    static constexpr std::size_t kUnlimited = Poco::Data::Limit::LIMIT_UNLIMITED;
    std::size_t upper = kUnlimited;
    std::size_t lower = 0;
};

// Told the count of a statement's result columns once it is prepared, before it runs: throws when
// the statement can't give what its caller reads from it (output variables), so that it never
// runs only to fail afterwards.
using ColumnCheck = std::function<void(std::size_t columns)>;

class BindingList {
public:
    // Wide text goes as UTF-8 text: set for connectors that have no UTF-16 binder (all but ODBC).
    bool wide_text_as_utf8 = false;

    BindingList& operator,(Poco::Data::AbstractBinding::Ptr binding);
    BindingList& operator,(Poco::Data::AbstractExtraction::Ptr extraction);
    BindingList& operator,(const Poco::Data::Limit& limit);
    BindingList& operator,(const Poco::Data::Range& range);

    // Gives every binding, extraction and limit to st (each binding rewound first), so a fresh
    // statement runs with exactly what an earlier one was given.
    void apply(Poco::Data::Statement& st);

    const std::vector<Poco::Data::AbstractBinding::Ptr>& bindings() const { return bindings_; }
    bool has_extractions() const { return !extractions_.empty(); }
    bool has_limits() const { return !limits_.empty(); }
    // The row limits as the database library applies them: the last limit of each kind counts.
    // Throws Poco::Data::LimitException when the lower limit is above the upper one.
    RowLimits row_limits() const;
    // The rows the bindings hold: the element count of the first binding (the statement runs
    // once per element), 1 for plain values and for no bindings at all.
    std::size_t rows() const;
    // True when any binding holds more than one row.
    bool has_vectors() const;
    // True when every binding is an input.
    bool inputs_only() const;

    // Hands every row of values, in order, to f (once with an empty row when there are no
    // bindings). A binding that runs out of rows before the first one keeps its last values, as
    // the database library does. Throws for values this reader cannot take (bulk bindings).
    void for_each_row(const std::function<void(const CapturedRow&)>& f);
    // Binds every row of values, in order, through binder (positions from first_position on) and
    // calls f after each row; f runs once when there are no bindings. The bindings are rewound
    // afterwards, so they can run again.
    void bind_rows(const Poco::SharedPtr<Poco::Data::AbstractBinder>& binder, std::size_t first_position,
                   const std::function<void()>& f);
    // Parameters the bindings fill in one row.
    std::size_t columns() const;
    // The position (from 0) of the first parameter whose text, in any row, holds a zero byte.
    std::optional<std::size_t> text_with_zero_byte();

private:
    std::vector<Poco::Data::AbstractBinding::Ptr> bindings_;
    std::vector<Poco::Data::AbstractExtraction::Ptr> extractions_;
    std::vector<Poco::Data::Limit> limits_;
};

// Binds wide text by copy, as UTF-16 or, where the list asks for it, as UTF-8 text.
void bind_wide(BindingList& list, const Poco::UTF16String& text);
// Binds bytes by copy. An empty BLOB reaches drivers as a null pointer, which they take for SQL
// NULL, so no bytes go as empty text: every database stores that as an empty value.
void bind_bytes(BindingList& list, const Poco::Data::BLOB& bytes);
// UTF-8 of UTF-16 text; each lone surrogate becomes U+FFFD.
std::string utf8_of(const Poco::UTF16String& text);

// Binds one captured value by copy.
void bind_captured(BindingList& list, const CapturedValue& v);

}  // namespace vyx::database

#endif
