/*
 * Turns the arguments of a script call into bindings on a statement's BindingList.
 * parse_argument_descriptors has to run first, as bind_arguments relies on its list to send each
 * argument to a directive, a single-value binding or a table binding. Vectors and table columns
 * end up in bind_by_code, which picks a C++ element type from a numeric code and binds the
 * converted elements in bulk or as a copy. Bulk bindings refer to vectors held in kept_values, so
 * the binder must outlive the statement's execution. vector_rows carries the row count between
 * parameters, so that unequal vectors are refused.
 */
#include "binding/binder.h"

#include <Poco/Data/Binding.h>
#include <Poco/Data/Bulk.h>
#include <Poco/Data/BulkBinding.h>
#include <fmt/format.h>

#include "common.h"
#include "copy/copy_bind.h"
#include "binding/readers.h"
#include "util/scope_exit.h"
#include "value/expr_evaluator.h"

namespace vyx::database {



bool table_has_string_keys(const Hash* t) { return t && t->order_count > 0; }

// Collects the entries with integer keys in node order, not sorted by key. The pointers lead into
// the table's own nodes, so they hold only while the table is unchanged. A null table gives an
// empty list.
std::vector<std::pair<int32_t, TObject*>> table_elements(Hash* t) {
    std::vector<std::pair<int32_t, TObject*>> out;
    if (!t) return out;
    for (int32_t i = 0; i < t->node_count; ++i) {
        HashNode& n = t->nodes[i];
        if (n.key.type == VT_INT) out.emplace_back(vyx_payload_int(&n.key), &n.value);
    }
    return out;
}

// Looks at integer-keyed entries only. The cast is there because table_elements takes a non-const
// table; nothing is written.
bool table_has_nested_tables(const Hash* t) {
    for (auto& [key, v] : table_elements(const_cast<Hash*>(t)))
        if (vyx_type(v) == VT_TABLE) return true;
    return false;
}

MyBinder::MyBinder(VYX_State* L)
    : state(L), frame_base_(L && L->frame ? L->frame->base : -1) {}

// Host objects are released by hand, content before object; other kinds of value go with their
// holder. Clearing the pointer keeps a second entry that shares the same bound value from freeing
// the object again.
MyBinder::~MyBinder() {
    for (auto& bv : kept_values) {
        if (!bv) continue;
        if (auto* p = std::get_if<TObject*>(bv.get()); p && *p) {
            VYX_FreeObjectContent(state, *p);
            VYX_FreeObj(state, *p);
            *p = nullptr;
        }
    }
}

TextOptions MyBinder::text_options() const {
    return TextOptions{release_nulls, wide_strings, from_encoding, to_encoding};
}

TObject* MyBinder::variable_cell(int32_t slot, int32_t base) const {
    // Variables recorded at another call depth (a prepared statement run from another function)
    // are never written: their positions would address unrelated cells.
    if (!state || !state->frame || state->frame->base != frame_base_) return nullptr;
    return vyx::slot_cell(state, slot, base);
}

// Appends one entry per argument, empty for a plain value, so that descriptors[i] belongs to
// args[i]; a second call would break that pairing. A lone table adds none, as bind_arguments
// handles it without descriptors.
void MyBinder::parse_argument_descriptors(int argc, TObject* args) {
    if (argc <= 0 || (argc == 1 && vyx_type(&args[0]) == VT_TABLE)) return;
    for (int i = 0; i < argc; ++i) {
        descriptors.push_back(vyx::arginfo_from_value(state, &args[i], vyx::ArgNaming::marked));
        if (!descriptors.back()) continue;
        ++descriptor_count;
        const std::string& name = descriptors.back()->name;
        if (name == "@@" || name == "@@vec") direct_outputs = false;
        if (name == "@name_p") named_mode = true;
    }
}

// Kept before it is bound, so that if binding throws, the destructor still releases a host object
// in it.
void MyBinder::keep_and_bind(BindingList& st, int direction, BoundValue bv) {
    kept_values.push_back(bv);
    bind_bound_value(st, direction, *bv);
}

// ---- vectors ---------------------------------------------------------------------------

namespace {

// Vectors of one statement run it once per row, so they must all be as long: a shorter one
// would leave rows to be invented.
void count_vector_rows(MyBinder& b, std::size_t rows) {
    // The first count is recorded and later ones must equal it: after a vector of 3 rows, one of 2
    // throws.
    if (b.vector_rows && *b.vector_rows != rows)
        throw Poco::Exception(fmt::format("param {} has {} rows, expected {}", b.current_argument, rows, *b.vector_rows),
                              -1);
    b.vector_rows = rows;
}

// In bulk the vector moves into kept_values and the binding refers to it there; otherwise the
// binding holds its own copy. Empty vectors throw either way.
template <class T>
void bind_vector(MyBinder& b, BindingList& st, std::vector<T> items, bool bulk_flag) {
    using namespace Poco::Data::Keywords;
    count_vector_rows(b, items.size());
    if constexpr (std::is_same_v<T, WString>) {
        if (st.wide_text_as_utf8) {  // no UTF-16 binder: the same text as UTF-8
            std::vector<std::string> text;
            text.reserve(items.size());
            for (const WString& w : items) text.push_back(utf8_of(w));
            bind_vector(b, st, std::move(text), bulk_flag);
            return;
        }
    }
    if (bulk_flag) {
        if (items.empty()) throw Poco::Exception("Zero size containers not allowed.", -1);
        BoundValue bv = make_bound_value(std::move(items));
        b.kept_values.push_back(bv);
        // The reference must be to the kept vector, since `items` has been moved from and ends
        // with this call.
        st, in(std::get<std::vector<T>>(*bv), static_cast<Poco::Data::BulkFnType>(&bulk));
    } else {
        if (items.empty())
            throw Poco::Exception("It is illegal to bind to an empty data collection", -1);
        st, Poco::Data::Keywords::bind(std::move(items));
    }
}

// Converts elements with `read` into a vector of T. A range is half open and goes by key, so {0,
// 3} reads keys 0, 1 and 2; without one the elements come in node order.
template <class T, class Read>
void bind_elements(MyBinder& b, BindingList& st, Hash* t, bool bulk_flag,
                   const std::pair<int32_t, int32_t>* range, Read read) {
    std::vector<T> items;
    if (range) {
        for (int32_t k = range->first; k < range->second; ++k) items.push_back(read(VYX_HashGetInt(t, k)));
    } else {
        auto elements = table_elements(t);
        items.reserve(elements.size());
        for (auto& [key, v] : elements) items.push_back(read(v));
    }
    bind_vector(b, st, std::move(items), bulk_flag);
}

// Element type codes as the bulk-copy column types number them. For a bulk copy's target column
// (copy_target) text-like columns take the elements as the row shape binds them.
void bind_by_code(MyBinder& b, BindingList& st, Hash* t, bool bulk_flag,
                  const std::pair<int32_t, int32_t>* range, int code, bool copy_target = false) {
    // Codes 11 to 14 have their own readers for a copy target; other codes go on to the common
    // switch.
    if (copy_target) {
        switch (code) {
            case 11: bind_elements<std::string>(b, st, t, bulk_flag, range, read_copy_text); return;
            case 12: bind_elements<WString>(b, st, t, bulk_flag, range, read_copy_wide); return;
            case 13: case 14: bind_elements<Blob>(b, st, t, bulk_flag, range, read_copy_blob); return;
            default: break;
        }
    }
    switch (code) {
        case 0: case 5: bind_elements<Poco::Int32>(b, st, t, bulk_flag, range, read_int<Poco::Int32>); return;
        case 1: bind_elements<Poco::Int8>(b, st, t, bulk_flag, range, read_int<Poco::Int8>); return;
        case 2: bind_elements<Poco::UInt8>(b, st, t, bulk_flag, range, read_int<Poco::UInt8>); return;
        case 3: bind_elements<Poco::Int16>(b, st, t, bulk_flag, range, read_int<Poco::Int16>); return;
        case 4: bind_elements<Poco::UInt16>(b, st, t, bulk_flag, range, read_int<Poco::UInt16>); return;
        case 6: bind_elements<Poco::UInt32>(b, st, t, bulk_flag, range, read_int<Poco::UInt32>); return;
        case 7: bind_elements<Poco::Int64>(b, st, t, bulk_flag, range, read_int<Poco::Int64>); return;
        case 8: bind_elements<Poco::UInt64>(b, st, t, bulk_flag, range, read_int<Poco::UInt64>); return;
        case 9: bind_elements<float>(b, st, t, bulk_flag, range, read_real<float>); return;
        case 10: bind_elements<double>(b, st, t, bulk_flag, range, read_real<double>); return;
        case 11: case 18: bind_elements<std::string>(b, st, t, bulk_flag, range, read_text); return;
        case 12: bind_elements<WString>(b, st, t, bulk_flag, range, read_wide); return;
        case 13: case 14: bind_elements<Blob>(b, st, t, bulk_flag, range, read_blob); return;
        case 15: bind_elements<Poco::Data::Date>(b, st, t, bulk_flag, range, read_date_element); return;
        case 16: bind_elements<Poco::Data::Time>(b, st, t, bulk_flag, range, read_time_element); return;
        case 17: bind_elements<Poco::DateTime>(b, st, t, bulk_flag, range, read_datetime_element); return;
        default: return;
    }
}

}  // namespace

// The codes are those of the switch in bind_by_code, so VT_INT gives 5 and binds as Poco::Int32.
// Types without a vector form, such as tables, give -1, which callers test because bind_by_code
// ignores unknown codes silently.
int code_of_host_type(int type) {
    switch (type) {
        case VT_INT: return 5;
        case VT_REAL: return 10;
        case VT_STRING: case VT_STRBLOCK: return 11;
        case VT_BINARY: return 13;
        case VT_INT64: return 7;
        case VT_WSTRING: return 12;
        default: return -1;
    }
}

// A column code from 0 to 18 wins. Otherwise the first integer-keyed node decides, the same
// element bind_table_by_first_element goes by, so both arrive at the same type.
int vector_element_code(Hash* table, int column_code) {
    if (column_code >= 0 && column_code <= 18) return column_code;
    if (!table) return -1;
    for (int32_t i = 0; i < table->node_count; ++i)
        if (table->nodes[i].key.type == VT_INT) return code_of_host_type(vyx_type(&table->nodes[i].value));
    return -1;
}

// The first element in node order sets the type of the whole vector: when it is an int, all are
// read by read_int<Poco::Int32>. An empty table binds nothing and raises nothing, which is why
// bind_arguments calls refuse_empty_vector first.
void MyBinder::bind_table_by_first_element(BindingList& st, Hash* table, bool bulk_flag,
                                           const std::pair<int32_t, int32_t>* range) {
    auto elements = table_elements(table);
    if (elements.empty()) return;
    const int code = code_of_host_type(vyx_type(elements.front().second));
    if (code >= 0) bind_by_code(*this, st, table, bulk_flag, range, code);
}

void MyBinder::bind_table_as_vector(BindingList& st, Hash* table, bool bulk_flag,
                                    const std::pair<int32_t, int32_t>* range, const ColumnType* type) {
    if (table_elements(table).empty()) return;
    if (!type || type->data_type > 18 || type->data_type < 0) {
        bind_table_by_first_element(st, table, bulk_flag, range);
        return;
    }
    bind_by_code(*this, st, table, bulk_flag, range, type->data_type, true);
}

namespace {

// One column of a table of rows: element `column` (by name or index) of every row.
template <class Key>
void bind_row_column(MyBinder& b, BindingList& st, Hash* rows, const Key& column, int code, bool bulk_flag) {
    Hash* columns = VYX_NewHash(b.state, 0);
    // Set up right after the table is created, so it is freed even when a conversion throws. By
    // the time it runs, bind_elements has converted the cells into a vector.
    const vyx::ScopeExit release([&] { VYX_GCFreeTable(b.state, columns); });
    int32_t i = 0;
    for (auto& [key, row] : table_elements(rows)) {
        if (vyx_type(row) != VT_TABLE) continue;  // entries that are no rows add no element
        Hash* r = static_cast<Hash*>(vyx_payload_ptr(row));
        TObject* cell = nullptr;
        if constexpr (std::is_same_v<Key, std::string>)
            cell = VYX_HashGetSZString(b.state, r, column.c_str());
        else
            cell = VYX_HashGetInt(r, column);
        // The slot is made before the cell is tested, so a row lacking the column still counts:
        // three rows with a gap in the second give three elements, and the columns stay aligned.
        TObject* slot = VYX_HashSetInt(b.state, columns, i++);
        if (cell) VYX_DupObject(b.state, slot, cell, 1);
    }
    bind_by_code(b, st, columns, bulk_flag, nullptr, code);
}

}  // namespace

void MyBinder::bind_columns_by_index(BindingList& st, Hash* table, bool bulk_flag) {
    // Sorted by index, so columns are bound in ascending order whatever order the rows hold them
    // in.
    std::map<int32_t, int> types;
    for (auto& [key, row] : table_elements(table)) {
        if (vyx_type(row) != VT_TABLE) continue;
        for (auto& [index, cell] : table_elements(static_cast<Hash*>(vyx_payload_ptr(row)))) {
            const int type = vyx_type(cell);
            if (type == VT_NIL) continue;
            auto it = types.find(index);
            // The first non-nil cell sets the type, and a later real or int64 replaces an int: 1,
            // nil, 2.5 settles on VT_REAL, so the column binds as double.
            if (it == types.end())
                types.emplace(index, type);
            else if (it->second == VT_INT && (type == VT_REAL || type == VT_INT64))
                it->second = type;
        }
    }
    for (auto& [index, type] : types) {
        const int code = code_of_host_type(type);
        if (code >= 0) bind_row_column(*this, st, table, index, code, bulk_flag);
    }
}

void MyBinder::bind_table_argument(BindingList& st, Hash* table, bool bulk_flag) {
    TObject* first = VYX_HashSetInt(state, table, 0);
    // For rows with string keys the first row alone sets which columns are bound, their order and
    // their types; bind_row_column looks the names up in the other rows.
    if (vyx_type(first) == VT_TABLE && table_has_string_keys(static_cast<Hash*>(vyx_payload_ptr(first)))) {
        Hash* row0 = static_cast<Hash*>(vyx_payload_ptr(first));
        std::vector<std::pair<std::string, int>> columns;
        for (int32_t i = 0; i < row0->order_count; ++i) {
            HashNode* n = row0->order[i];
            std::string name = vyx::value_to_optional_string(&n->key).value_or("");
            int type = vyx_type(&n->value);
            int code = code_of_host_type(type);
            // A real in a column listed in date_columns is bound as Poco::DateTime (code 17)
            // instead of double (code 10).
            if (type == VT_REAL && date_columns.count(name)) code = 17;
            columns.emplace_back(std::move(name), code);
        }
        for (auto& [name, code] : columns)
            if (code >= 0) bind_row_column(*this, st, table, name, code, bulk_flag);
        return;
    }
    if (!table_has_string_keys(table) && !table_has_nested_tables(table))
        bind_table_by_first_element(st, table, bulk_flag, nullptr);
    else
        bind_columns_by_index(st, table, bulk_flag);
}

namespace {

// An empty vector parameter has no element to run the statement with: the binding library's
// own message for it, rather than whatever the driver says about a missing parameter.
void refuse_empty_vector(Hash* t, bool bulk) {
    if (table_elements(t).empty())
        throw Poco::Exception(bulk ? "Zero size containers not allowed." : "It is illegal to bind to an empty data collection",
                              -1);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Whether the arguments bind single values beside vectors. A vector bound in bulk hands the
// driver all its rows at once, and a single value beside it would be read as many rows.
bool values_beside_vectors(VYX_State* L, const std::vector<std::optional<vyx::ArgInfo>>& descriptors, int argc,
                           TObject* args) {
    // Matched as prefixes, so "@@" covers "@@vec" too. A bare "@", which can name a variable to
    // bind, is shorter than each of them and matches none.
    static constexpr const char* kDirectives[] = {"@@",   "@limit",   "@range",  "@meta",    "@upper",
                                                  "@null", "@unicode", "@encoding", "@result", "@name_p",
                                                  "@datefield"};
    bool values = false, vectors = false;
    for (int i = 0; i < argc; ++i) {
        const auto& d = static_cast<std::size_t>(i) < descriptors.size() ? descriptors[i] : std::nullopt;
        const TObject* v = &args[i];
        if (d) {
            bool binds = true;
            for (const char* directive : kDirectives) binds = binds && !starts_with(d->name, directive);
            if (!binds) continue;
            // Only "@" with a slot leads to a cell whose type can be examined; otherwise v is null
            // and counts as a single value below.
            v = d->name == "@" && d->slot != -1 ? vyx::slot_cell(L, d->slot, d->base) : nullptr;
        }
        if (v && vyx_type(v) == VT_TABLE) vectors = true;
        else values = true;
    }
    return values && vectors;
}

}  // namespace

// Handles three call shapes: a lone table, one table with descriptors after it, and a mixed list
// of values, vectors and descriptors. Named parameters are bound only for the last.
void MyBinder::bind_arguments(DBSession& session, BindingList& st, int argc, TObject* args) {
    if (argc <= 0) return;
    outputs_from_rows_ = is_odbc_session(session);
    if (argc == 1 && vyx_type(&args[0]) == VT_TABLE) {
        Hash* t = static_cast<Hash*>(vyx_payload_ptr(&args[0]));
        if (!table_has_string_keys(t) && !table_has_nested_tables(t)) {
            refuse_empty_vector(t, bulk);
            bind_table_by_first_element(st, t, bulk, nullptr);
        } else {
            bind_columns_by_index(st, t, session_supports_bulk(session));
        }
        return;
    }
    // Three arguments with two descriptors leave one, the table. Directives are applied before it
    // is bound, so that settings they change already hold for its columns.
    if (argc - descriptor_count == 1 && vyx_type(&args[0]) == VT_TABLE) {
        for (std::size_t i = 0; i < descriptors.size(); ++i) {
            current_argument = static_cast<int>(i);
            if (descriptors[i]) apply_directive(st, *descriptors[i]);
        }
        current_argument = 0;
        bind_table_argument(st, static_cast<Hash*>(vyx_payload_ptr(&args[0])), session_supports_bulk(session));
        return;
    }
    // Single values beside vectors: the vectors go as copies, and the statement runs once per
    // row with the values repeated, as on sessions that bind nothing in bulk.
    if (bulk && values_beside_vectors(state, descriptors, argc, args)) bulk = false;
    // `bulk` has to be settled before this loop, since a vector bound in an earlier round keeps
    // the mode it was bound with.
    for (int i = 0; i < argc; ++i) {
        current_argument = i;
        if (static_cast<std::size_t>(i) < descriptors.size() && descriptors[i]) {
            apply_directive(st, *descriptors[i]);
        } else if (vyx_type(&args[i]) == VT_TABLE) {
            Hash* t = static_cast<Hash*>(vyx_payload_ptr(&args[i]));
            if (table_has_string_keys(t) || table_has_nested_tables(t))
                throw Poco::Exception(fmt::format("param {} must be 1D array", i), -1);
            refuse_empty_vector(t, bulk);
            bind_table_by_first_element(st, t, bulk, nullptr);
        } else {
            // For the arguments 5 and {1, 2, 3} this binds one row, vector_rows becomes 1, and the
            // vector then fails with "param 1 has 3 rows, expected 1".
            bind_host_value(st, &args[i]);
        }
        // The statement runs once per row of its first parameter: a single value there allows
        // no vector after it.
        if (!vector_rows && !st.bindings().empty()) vector_rows = st.bindings().front()->numOfRowsHandled();
    }
    current_argument = -1;
    if (!named_parameters.empty()) bind_named_parameters(st);
}

// Bindings follow the order of sql_parameter_names, not that of the arguments, and a name listed
// twice is bound twice from the same entry. The lookup is in upper case, so named_parameters must
// have upper-case keys; entries not in the list stay unbound.
void MyBinder::bind_named_parameters(BindingList& st) {
    for (const std::string& name : sql_parameter_names) {
        auto it = named_parameters.find(to_upper(name));
        if (it == named_parameters.end())
            throw Poco::Exception(fmt::format("can't found named param {}", name), -1);
        NamedBinding& nb = it->second;
        if (auto* cell = std::get_if<TObject*>(&nb.payload))
            bind_host_value(st, *cell);
        else
            bind_bound_value(st, nb.direction, *std::get<BoundValue>(nb.payload));
    }
}

}  // namespace vyx::database
