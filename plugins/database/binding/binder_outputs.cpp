// Writing results into script variables after a statement ran.
#include "binding/binder.h"

#include <cmath>
#include <type_traits>

#include <Poco/Data/DataException.h>
#include <fmt/format.h>

#include "common.h"
#include "routes/odbc_statement.h"
#include "util/codepage.h"
#include "value/expr_evaluator.h"

namespace vyx::database {
namespace {

using Poco::Dynamic::Var;

// A time of day or a duration (a fraction of a day, of any length and sign) as the time outputs
// write a time: [-]HH:MM:SS, with as many hours as it takes.
std::string time_text(const Var& v) {
    if (v.type() == typeid(Poco::Data::Time)) {
        const auto& t = v.extract<Poco::Data::Time>();
        return fmt::format("{:02d}:{:02d}:{:02d}", t.hour(), t.minute(), t.second());
    }
    if (v.type() == typeid(Poco::DateTime)) {
        const auto& t = v.extract<Poco::DateTime>();
        return fmt::format("{:02d}:{:02d}:{:02d}", t.hour(), t.minute(), t.second());
    }
    if (v.type() == typeid(double)) {
        const double fraction = v.extract<double>();
        const long long seconds = std::llround(std::fabs(fraction) * 86400.0);
        return fmt::format("{}{:02d}:{:02d}:{:02d}", fraction < 0 ? "-" : "", seconds / 3600, seconds / 60 % 60,
                           seconds % 60);
    }
    return v.convert<std::string>();
}

// The bytes of a cell: text and large objects as they are, times as time outputs write them,
// anything else as its text.
std::string bytes_of(const DataSet::Cell& cell) {
    const Var& v = cell.value;
    if (v.type() == typeid(Poco::Data::BLOB)) {
        const auto& b = v.extract<Poco::Data::BLOB>();
        return std::string(b.content().begin(), b.content().end());
    }
    if (v.type() == typeid(Poco::Data::CLOB)) {
        const auto& b = v.extract<Poco::Data::CLOB>();
        return std::string(b.content().begin(), b.content().end());
    }
    if (cell.code == 16) return time_text(v);
    return v.convert<std::string>();
}

// A cell as the type T of a direct output target (times are written as text, see below).
template <class T>
T cell_as(const DataSet::Cell& cell) {
    const Var& v = cell.value;
    if constexpr (std::is_arithmetic_v<T>) {
        // out of T's range: the library's range exception
        if (v.type() == typeid(Poco::Data::CLOB) || v.type() == typeid(Blob)) return Var(bytes_of(cell)).convert<T>();
        return v.convert<T>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        return bytes_of(cell);
    } else if constexpr (std::is_same_v<T, WString>) {
        // the cell's text is UTF-8; what is no UTF-8 in it becomes U+FFFD
        const std::u16string w = vyx::utf8_string_to_wide(bytes_of(cell));
        return WString(reinterpret_cast<const Poco::UTF16Char*>(w.data()), w.size());
    } else if constexpr (std::is_same_v<T, Blob>) {
        if (v.type() == typeid(Blob)) return v.extract<Blob>();
        const std::string bytes = bytes_of(cell);
        return Blob(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } else if constexpr (std::is_same_v<T, Poco::Data::Date>) {
        if (v.type() == typeid(Poco::Data::Date)) return v.extract<Poco::Data::Date>();
        if (v.type() == typeid(Poco::DateTime)) return Poco::Data::Date(v.extract<Poco::DateTime>());
        throw Poco::BadCastException("not a date");
    } else {
        static_assert(std::is_same_v<T, Poco::DateTime>);
        if (v.type() == typeid(Poco::DateTime)) return v.extract<Poco::DateTime>();
        if (v.type() == typeid(Poco::Data::Date)) {
            const auto& d = v.extract<Poco::Data::Date>();
            return Poco::DateTime(d.year(), d.month(), d.day());
        }
        throw Poco::BadCastException("not a date and time");
    }
}

// One non-NULL cell into a direct output target of type T, written as the library's value of that
// type would be; a time as its text, also one the time type can't hold (a negative duration, a
// day or more).
template <class T>
void write_cell_as(VYX_State* L, TObject* target, const DataSet::Cell& cell) {
    if constexpr (std::is_same_v<T, Poco::Data::Time>) {
        const std::string text = time_text(cell.value);
        VYX_SetString(L, target, text.c_str());
    } else {
        const BoundVariant one(std::in_place_type<T>, cell_as<T>(cell));
        write_output_value(L, target, one);
    }
}

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {
    using Element = E;
};

// The element type of a vector target, the type itself for a single one.
template <class T>
struct ElementOf {
    using type = T;
};
template <class E>
struct ElementOf<std::vector<E>> {
    using type = E;
};

// The rows of a record set as cells, a cell the plug-in's reader held as text with its text.
DataSet rows_of(const Poco::Data::RecordSet& rs) {
    DataSet set;
    const std::size_t columns = rs.columnCount();
    std::vector<const HeldTexts*> held(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        set.names.push_back(rs.columnName(c));
        set.types.push_back(static_cast<int>(rs.columnType(c)));
        held[c] = held_texts(rs, c);
    }
    const std::size_t rows = columns ? rs.rowCount() : 0;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<DataSet::Cell>& row = set.rows.emplace_back(columns);
        for (std::size_t c = 0; c < columns; ++c) {
            if (const std::string* text = held[c] ? held[c]->held_text(r) : nullptr)
                row[c] = DataSet::Cell{11, Var(*text)};
            else
                row[c] = DataSet::Cell{set.types[c], rs.value(c, r)};
        }
    }
    return set;
}

// The new values of a statement's output variables, made aside and written into the variables
// only once every one of them has been made.
class StagedOutputs {
public:
    StagedOutputs(VYX_State* L, std::size_t n) : L_(L), values_(n) {
        for (TObject& v : values_) vyx_init_nil(&v);
    }
    ~StagedOutputs() {
        for (TObject& v : values_) VYX_FreeObjectContent(L_, &v);
    }
    StagedOutputs(const StagedOutputs&) = delete;
    StagedOutputs& operator=(const StagedOutputs&) = delete;

    TObject* slot(std::size_t j) { return &values_[j]; }
    // The variable takes value j (a table is then held by the variable alone once this goes).
    void write_to(std::size_t j, TObject* cell) { VYX_DupObject(L_, cell, &values_[j], 0); }

private:
    VYX_State* L_;
    std::vector<TObject> values_;
};

bool is_vector_target(const BoundVariant& v) {
    return std::visit([](const auto& x) { return IsVector<std::decay_t<decltype(x)>>::value; }, v);
}

// Column `column` of the set into an output variable of the type of `like`, a direct output
// target: a vector target becomes a table of the column's cells, a scalar one the single row's
// cell (several rows fail, as in the library). NULL and no row give nil.
void write_output_column(VYX_State* L, TObject* target, const BoundVariant& like, const DataSet& set,
                         std::size_t column) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (IsVector<T>::value) {
                Hash* t = fresh_table(L, target, static_cast<int32_t>(set.rows.size()));
                for (std::size_t i = 0; i < set.rows.size(); ++i) {
                    TObject* slot = VYX_HashSetInt(L, t, static_cast<int32_t>(i));
                    const DataSet::Cell& cell = set.rows[i][column];
                    if (!cell.value.isEmpty()) write_cell_as<typename IsVector<T>::Element>(L, slot, cell);
                }
            } else if constexpr (!std::is_same_v<T, Placeholder> && !std::is_same_v<T, TObject*> &&
                                 !std::is_same_v<T, Var>) {
                if (set.rows.size() > 1) throw Poco::Data::ExtractException("value already extracted");
                VYX_FreeObjectContent(L, target);
                if (set.rows.empty() || set.rows[0][column].value.isEmpty()) return;
                write_cell_as<T>(L, target, set.rows[0][column]);
            }
        },
        like);
}

}  // namespace

void MyBinder::column_meta_to_variable(const Poco::Data::RecordSet& rs) {
    if (meta_variables.empty()) return;
    std::vector<std::string> names;
    std::vector<int> types;
    for (std::size_t i = 0; i < rs.columnCount(); ++i) {
        names.push_back(rs.columnName(i));
        types.push_back(static_cast<int>(rs.columnType(i)));
    }
    column_meta_to_variable(names, types);
}

void MyBinder::column_meta_to_variable(const std::vector<std::string>& names, const std::vector<int>& types) {
    if (meta_variables.empty()) return;
    TObject* cell = variable_cell(meta_variables[0].slot, meta_variables[0].base);
    if (!cell) return;
    const std::size_t n = names.size();
    Hash* t = fresh_table(state, cell, static_cast<int32_t>(n));
    const TextOptions options = text_options();
    for (std::size_t i = 0; i < n; ++i) {
        const std::string name = column_name_for_host(names[i], options, upper_case_names);
        Hash* entry = VYX_ForceTable(state, VYX_HashSetInt(state, t, static_cast<int32_t>(i)), 4);
        VYX_SetStringEx(state, VYX_HashSetInt(state, entry, 0), name.data(), static_cast<int32_t>(name.size()));
        VYX_SetString(state, VYX_HashSetInt(state, entry, 1), column_type_name(types[i]));
    }
}

void MyBinder::store_output_parameters(const Poco::Data::RecordSet& rs) {
    if (!direct_outputs || outputs.empty()) return;  // placeholders: record_set_to_variables
    if (outputs_from_rows_) {
        data_set_to_outputs(rows_of(rs));
        return;
    }
    for (std::size_t j = 0; j < output_slots.size(); ++j) {
        TObject* cell = variable_cell(output_slots[j], 0);
        if (!cell) continue;
        // a NULL (or no row) read into a single value makes the variable nil, a NULL in a vector
        // its element, not the type's default (for a date or a time, the current one)
        const Poco::Data::AbstractExtraction* extraction =
            j < output_extractions.size() ? output_extractions[j].get() : nullptr;
        const bool vector = is_vector_target(*outputs[j]);
        if (extraction && !vector && (extraction->numOfRowsHandled() == 0 || extraction->isNull(0))) {
            VYX_FreeObjectContent(state, cell);
            continue;
        }
        write_output_value(state, cell, *outputs[j]);
        if (!extraction || !vector || vyx_type(cell) != VT_TABLE) continue;
        Hash* t = static_cast<Hash*>(vyx_payload_ptr(cell));
        for (std::size_t i = 0; i < extraction->numOfRowsHandled(); ++i)
            if (extraction->isNull(i)) VYX_FreeObjectContent(state, VYX_HashSetInt(state, t, static_cast<int32_t>(i)));
    }
}

void MyBinder::record_set_to_variables(const Poco::Data::RecordSet& rs) {
    const std::size_t columns = rs.columnCount();
    std::vector<const HeldTexts*> held(columns);
    for (std::size_t j = 0; j < columns && j < outputs.size(); ++j) held[j] = held_texts(rs, j);
    cells_to_variables(columns, columns ? rs.rowCount() : 0, [&](std::size_t c, std::size_t r) {
        if (const std::string* text = held[c] ? held[c]->held_text(r) : nullptr)
            return ResultCell{11, Poco::Dynamic::Var(*text), true};
        return ResultCell{static_cast<int>(rs.columnType(c)), rs.value(c, r), false};
    });
}

void MyBinder::data_set_to_variables(const DataSet& set) {
    cells_to_variables(set.names.size(), set.names.empty() ? 0 : set.rows.size(), [&](std::size_t c, std::size_t r) {
        const DataSet::Cell& cell = set.rows[r][c];
        return ResultCell{cell.code, cell.value, c < set.types.size() && cell.code != set.types[c]};
    });
}

void MyBinder::write_outputs(const std::function<void(std::size_t, TObject*)>& write) {
    std::vector<TObject*> cells(outputs.size());
    for (std::size_t j = 0; j < outputs.size(); ++j) cells[j] = variable_cell(output_slots[j], 0);
    StagedOutputs staged(state, outputs.size());
    try {
        for (std::size_t j = 0; j < outputs.size(); ++j)
            if (cells[j]) write(j, staged.slot(j));
    } catch (...) {
        // every output variable of the failed statement becomes nil, as a single one whose value
        // fails does: none keeps a value of this run, none keeps half of one
        for (TObject* cell : cells)
            if (cell) VYX_FreeObjectContent(state, cell);
        throw;
    }
    for (std::size_t j = 0; j < outputs.size(); ++j)
        if (cells[j]) staged.write_to(j, cells[j]);
}

void MyBinder::cells_to_variables(std::size_t columns, std::size_t rows,
                                  const std::function<ResultCell(std::size_t, std::size_t)>& cell_at) {
    if (columns == 0 || rows == 0) return;
    TextOptions options{release_nulls, wide_strings, {}, {}};
    for (std::size_t j = 0; j < outputs.size(); ++j)
        if (j >= columns) throw Poco::RangeException("no result column for output", static_cast<int>(j));
    if (rows == 1) {
        write_outputs([&](std::size_t j, TObject* target) {
            const ResultCell value = cell_at(j, 0);
            if (value.value.isEmpty()) return;  // NULL: the variable becomes nil
            const auto* ph = std::get_if<Placeholder>(outputs[j].get());
            // a cell read its own way (text, a duration) keeps its type over the placeholder's
            const int code = !value.own_reading && ph && ph->type != -1 ? ph->type : value.code;
            if (ph && ph->vector) target = VYX_HashSetInt(state, VYX_ForceTable(state, target, 4), 0);
            var_to_value(state, code, value.value, target, options);
        });
        return;
    }
    write_outputs([&](std::size_t j, TObject* target) {
        Hash* t = VYX_ForceTable(state, target, static_cast<int32_t>(rows));
        for (std::size_t i = 0; i < rows; ++i) {
            const ResultCell value = cell_at(j, i);
            var_to_value(state, value.code, value.value, VYX_HashSetInt(state, t, static_cast<int32_t>(i)), options);
        }
    });
}

void MyBinder::clear_vector_targets() {
    for (BoundValue& out : outputs)
        std::visit(
            [](auto& x) {
                if constexpr (IsVector<std::decay_t<decltype(x)>>::value) x.clear();
            },
            *out);
}

void MyBinder::data_set_to_outputs(const DataSet& set) {
    for (std::size_t j = 0; j < outputs.size(); ++j)
        if (j >= set.names.size()) throw Poco::RangeException("no result column for output", static_cast<int>(j));
    // several rows for a single value: refused before any variable is written
    if (set.rows.size() > 1)
        for (const BoundValue& out : outputs)
            if (!is_vector_target(*out)) throw Poco::Data::ExtractException("value already extracted");
    write_outputs([&](std::size_t j, TObject* target) { write_output_column(state, target, *outputs[j], set, j); });
}

ColumnCheck MyBinder::output_column_check() const {
    if (outputs.empty()) return {};
    const std::size_t wanted = outputs.size();
    const bool placeholders = !direct_outputs;
    return [wanted, placeholders](std::size_t columns) {
        if (columns >= wanted || (placeholders && columns == 0)) return;
        throw Poco::RangeException("no result column for output", static_cast<int>(columns));
    };
}

std::vector<int> MyBinder::output_read_codes() const {
    std::vector<int> codes;
    for (const BoundValue& out : outputs)
        codes.push_back(std::visit(
            [](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                using E = typename ElementOf<T>::type;
                if constexpr (std::is_same_v<E, Poco::Data::Date>) return 15;
                else if constexpr (std::is_same_v<E, Poco::Data::Time>) return 16;
                else if constexpr (std::is_same_v<E, Poco::DateTime>) return 17;
                else return -1;
            },
            *out));
    return codes;
}

void MyBinder::store_named_output_parameters() {
    for (auto& [name, nb] : named_parameters) {
        if (nb.direction != kOut && nb.direction != kInOut) continue;
        auto* bv = std::get_if<BoundValue>(&nb.payload);
        if (!bv || !*bv || !nb.target) continue;
        write_output_value(state, nb.target, **bv);
    }
}

}  // namespace vyx::database
