// Directives and type tags of statement arguments.
#include <Poco/Data/Extraction.h>
#include <Poco/Data/Limit.h>
#include <Poco/Data/Range.h>
#include <fmt/format.h>

#include "binding/binder.h"
#include "common.h"
#include "binding/readers.h"
#include "util/codepage.h"
#include "util/value_readers.h"
#include "value/typed_value.h"
#include "value/expr_evaluator.h"

namespace vyx::database {



namespace {

// Looks for the prefix at position 0 only, so a long string is not searched through.
bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Text of nothing but blanks comes back empty. That case has to leave early, since substr would
// throw when started at npos.
std::string trim(const std::string& s) {
    const char* ws = " \t\n\v\f\r";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// Case does not matter. Every other word, an empty one included, counts as an input, so an unknown
// direction raises no error.
int parse_direction(const std::string& word) {
    if (iequals(word, "out")) return kOut;
    if (iequals(word, "io")) return kInOut;
    return kIn;
}

struct TagText {
    std::string name;  // upper case, empty when unnamed
    int direction = kIn;
};

// Splits on commas and trims each piece. ":id, out" gives ":id" and "out", hence the name ID and
// kOut. A lone ":id" is a named input, a lone "io" an unnamed argument that goes both ways. With
// two or more pieces the first must be the name, and pieces after the second are not read.
TagText parse_tag_text(const std::string& text) {
    TagText out;
    if (text.empty()) return out;
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The piece is pushed before the test for the last comma, so the text after that comma counts
    // too, even when empty, and pieces[0] exists whenever the loop ends.
    for (;;) {
        const auto comma = text.find(',', start);
        pieces.push_back(trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (pieces.size() == 1) {
        if (starts_with(pieces[0], ":"))
            out.name = to_upper(pieces[0].substr(1));
        else
            out.direction = parse_direction(pieces[0]);
        return out;
    }
    if (!starts_with(pieces[0], ":")) throw Poco::Exception("-> named param should start with :", -1);
    out.name = to_upper(pieces[0].substr(1));
    // Index 1 exists because a single piece has already returned above. An empty second piece, as
    // in ":id,", reads as kIn.
    out.direction = parse_direction(pieces[1]);
    return out;
}

// Evaluated argument values of a directive; valid while the evaluator lives.
struct Evaluated {
    // The arguments are evaluated during construction, so size() and the index operator can be
    // used at once. Callers test size() before they index.
    Evaluated(VYX_State* L, const vyx::ArgInfo& info) : e(L, info.base, vyx::ArgNaming::marked) {
        vyx::evaluate_arguments(e, info.value_ref);
    }
    std::size_t size() const { return e.values.size(); }
    const vyx::TypedValue& operator[](std::size_t i) const { return e.values[i]; }
    vyx::ExprEvaluator e;
};

// Null for every other type, a 64-bit integer or a double included, so a double 5.0 is no integer
// to the callers.
const int32_t* as_int32(const vyx::TypedValue& v) { return std::get_if<int32_t>(&v); }

// The text is copied, so the result may outlive the evaluator. Wide text gives nullopt, just as a
// number does.
std::optional<std::string> as_text(const vyx::TypedValue& v) {
    if (auto* s = std::get_if<std::string_view>(&v)) return std::string(*s);
    if (auto* h = std::get_if<TObject*>(&v); h && VYX_StringCheckCompatible(*h))
        return std::string(VYX_AsString(*h));
    return std::nullopt;
}

// Integers give nullopt: only a double or a VT_REAL object is taken. The date tag adds its own
// integer case on top.
std::optional<double> as_real(const vyx::TypedValue& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* h = std::get_if<TObject*>(&v); h && vyx_type(*h) == VT_REAL) return VYX_AsDouble(*h);
    return std::nullopt;
}

// A plain dynamic value holding what a typed value names.
Poco::Dynamic::Var typed_to_var(const vyx::TypedValue& v) {
    // Narrow text is copied, because the view ends with the evaluator while the Var may be kept in
    // named_parameters. A type without a case gives an empty Var.
    switch (v.index()) {
        case vyx::kTypedInt32: return std::get<int32_t>(v);
        case vyx::kTypedInt64: return static_cast<Poco::Int64>(std::get<int64_t>(v));
        case vyx::kTypedDouble: return std::get<double>(v);
        case vyx::kTypedNarrow: return std::string(std::get<std::string_view>(v));
        case vyx::kTypedWide: return wide_parameter_text(std::get<std::u16string_view>(v));
        case vyx::kTypedHostValue: {
            TObject* h = std::get<TObject*>(v);
            switch (vyx_type(h)) {
                case VT_INT: return VYX_AsInt(h);
                case VT_REAL: return VYX_AsDouble(h);
                case VT_INT64: return static_cast<Poco::Int64>(VYX_AsInt64(h));
                // A string object that yields no text becomes "" and not an empty Var, so it stays
                // a text value.
                case VT_STRING: case VT_STRBLOCK: return vyx::value_to_optional_string(h).value_or("");
                default: return Poco::Dynamic::Var();
            }
        }
        default: return Poco::Dynamic::Var();
    }
}

}  // namespace

// Directives are told apart by prefix, so the order of the tests matters: "@@" comes first and the
// bare "@" last, because "@" matches all the others too. A new directive has to be tested before
// that last branch. A name without "@" does nothing.
void MyBinder::apply_directive(BindingList& st, const vyx::ArgInfo& info) {
    const std::string& name = info.name;
    if (starts_with(name, "@@")) {
        bind_vector_tag(st, info);
    } else if (starts_with(name, "@limit")) {
        Evaluated v(state, info);
        if (v.size() < 1) throw Poco::Exception("@limit need 1 args", -1);
        // Only a missing argument throws. One that is no int32 leaves the statement without this
        // limit.
        const int32_t* n = as_int32(v[0]);
        if (!n) return;
        // "@limit" is six characters long, so "@limitlower" leaves "lower". Plain "@limit" means
        // the same as "@limitupper", and another suffix adds no limit.
        const std::string suffix = name.substr(6);
        // The step through uint32_t turns -1 into 4294967295, which Poco takes as unlimited. The
        // two flags passed with the count below are "hard limit" and "lower limit".
        const auto count = static_cast<Poco::Data::Limit::SizeT>(static_cast<uint32_t>(*n));
        if (suffix.empty() || suffix == "upper")
            st, Poco::Data::Limit(count, false, false);
        else if (suffix == "lower")
            st, Poco::Data::Limit(count, true, true);
    } else if (starts_with(name, "@range")) {
        Evaluated v(state, info);
        if (v.size() < 2) throw Poco::Exception("@range need 2 args", -1);
        const int32_t* a = as_int32(v[0]);
        const int32_t* b = as_int32(v[1]);
        // Both bounds have to be int32, otherwise no range is set. They go in as lower, then
        // upper: 2 and 5 ask for at least two and at most five rows. Poco's Range throws when the
        // upper bound is the smaller one.
        if (a && b)
            st, Poco::Data::Range(static_cast<Poco::Data::Limit::SizeT>(static_cast<uint32_t>(*a)),
                                  static_cast<Poco::Data::Limit::SizeT>(static_cast<uint32_t>(*b)), false);
    } else if (starts_with(name, "@meta")) {
        // A slot of -1 means that the argument is no variable. Nothing is evaluated here: slot and
        // base are kept so that the variable can be found later.
        if (info.slot == -1) throw Poco::Exception("@meta need Var", -1);
        meta_variables.push_back({info.slot, info.base});
    } else if (starts_with(name, "@upper")) {
        Evaluated v(state, info);
        if (v.size() < 1) throw Poco::Exception("@upper need 1 args", -1);
        // Keeps the integer itself, while @null and @unicode reduce theirs to true or false. In
        // all three an argument that is no int32 leaves the earlier setting as it was.
        if (const int32_t* n = as_int32(v[0])) upper_case_names = *n;
    } else if (starts_with(name, "@null")) {
        Evaluated v(state, info);
        if (v.size() < 1) throw Poco::Exception("@null need 1 args", -1);
        if (const int32_t* n = as_int32(v[0])) release_nulls = *n != 0;
    } else if (starts_with(name, "@unicode")) {
        Evaluated v(state, info);
        if (v.size() < 1) throw Poco::Exception("@unicode need 1 args", -1);
        if (const int32_t* n = as_int32(v[0])) wide_strings = *n != 0;
    } else if (starts_with(name, "@encoding")) {
        Evaluated v(state, info);
        if (v.size() < 1) throw Poco::Exception("@encoding need at least one args", -1);
        auto first = as_text(v[0]);
        if (!first) throw Poco::Exception("@encoding first arg should be string", -1);
        // A single argument names the target, with UTF-8 as the source: "GBK" converts from UTF-8
        // to GBK. With two arguments the first becomes the source and the second the target.
        std::string from = "UTF-8", to = *first;
        if (v.size() >= 2) {
            auto second = as_text(v[1]);
            if (!second) throw Poco::Exception("@encoding second arg should be string", -1);
            from = *first;
            to = *second;
        }
        // The pair is tried before it is stored, so a directive that fails leaves the earlier
        // encodings in force. Whatever the trial throws is replaced by a message that names both
        // encodings.
        try {
            probe_conversion(from, to);
        } catch (...) {
            throw Poco::Exception(fmt::format("@encoding can't convert from {} to {}", from, to), -1);
        }
        from_encoding = from;
        to_encoding = to;
    } else if (starts_with(name, "@result")) {
        if (info.slot == -1) throw Poco::Exception("@result need Var", -1);
        result_variables.push_back({info.slot, info.base});
    } else if (starts_with(name, "@")) {
        // What is left is a value to bind: "@" alone or "@" with a type tag such as "@i32".
        bind_scalar_tag(st, info);
    }
}

namespace {

// A direct output target of type T, extracted into by the statement unless the binder reads its
// direct outputs from the result's rows.
template <class T>
Poco::Data::AbstractExtraction::Ptr direct_target(const MyBinder& b, BindingList& st, BoundValue& out) {
    // The value has to exist before into() is called, because the extraction keeps a reference to
    // the T inside out. That T must stay at its address until the statement has fetched its rows.
    out = make_bound_value(T{});
    // out is already filled at this point, so the caller still records an output of the right
    // type, only without an extraction.
    if (b.outputs_from_rows()) return nullptr;
    Poco::Data::AbstractExtraction::Ptr extraction = Poco::Data::Keywords::into(std::get<T>(*out));
    st, extraction;
    return extraction;
}

}  // namespace

void MyBinder::bind_vector_tag(BindingList& st, const vyx::ArgInfo& info) {
    // An output needs a variable to be written to, and a slot of -1 means there is none.
    if (info.slot == -1) throw Poco::Exception("@@ arg need Var", -1);
    const std::string tag = info.name.substr(2);
    // vector is 1 for the tags that collect many values and 0 for a single one. code selects the
    // type in the switch below, and -1 marks a tag that names no type.
    struct Row {
        const char* tag;
        int vector;
        int code;
    };
    static const Row rows[] = {
        {"", 0, -1},          {"i8", 0, 1},         {"i16", 0, 3},       {"i32", 0, 5},
        {"i64", 0, 7},        {"u8", 0, 2},         {"u16", 0, 4},       {"u32", 0, 6},
        {"u64", 0, 8},        {"f32", 0, 9},        {"f64", 0, 10},      {"str", 0, 11},
        {"wstr", 0, 12},      {"blob", 0, 13},      {"date", 0, 15},     {"time", 0, 16},
        {"datetime", 0, 17},  {"vec", 1, -1},       {"i32vec", 1, 5},    {"i64vec", 1, 7},
        {"f32vec", 1, 9},     {"f64vec", 1, 10},    {"strvec", 1, 11},   {"wstrvec", 1, 12},
        {"blobvec", 1, 13},   {"datevec", 1, 15},   {"timevec", 1, 16},  {"datetimevec", 1, 17},
    };
    const Row* row = nullptr;
    for (const Row& r : rows)
        if (tag == r.tag) row = &r;
    // An unknown tag records no output and raises no error.
    if (!row) return;
    BoundValue out;
    Poco::Data::AbstractExtraction::Ptr extraction;
    // Without a type there is no T to extract into, so "@@" and "@@vec" get a placeholder even
    // when direct_outputs is set.
    if (!direct_outputs || row->code == -1) {
        // outputs.size() is read before the push_back below, so a placeholder holds its own index:
        // with two outputs recorded it gets 2.
        out = make_bound_value(Placeholder{static_cast<int32_t>(outputs.size()), row->vector, row->code});
    } else {
        // i16 extracts into a 32-bit integer
        switch (row->code + (row->vector ? 100 : 0)) {
            case 1: extraction = direct_target<Poco::Int8>(*this, st, out); break;
            case 2: extraction = direct_target<Poco::UInt8>(*this, st, out); break;
            case 3: case 5: extraction = direct_target<Poco::Int32>(*this, st, out); break;
            case 4: extraction = direct_target<Poco::UInt16>(*this, st, out); break;
            case 6: extraction = direct_target<Poco::UInt32>(*this, st, out); break;
            case 7: extraction = direct_target<Poco::Int64>(*this, st, out); break;
            case 8: extraction = direct_target<Poco::UInt64>(*this, st, out); break;
            case 9: extraction = direct_target<float>(*this, st, out); break;
            case 10: extraction = direct_target<double>(*this, st, out); break;
            case 11: extraction = direct_target<std::string>(*this, st, out); break;
            case 12: extraction = direct_target<WString>(*this, st, out); break;
            case 13: extraction = direct_target<Blob>(*this, st, out); break;
            case 15: extraction = direct_target<Poco::Data::Date>(*this, st, out); break;
            case 16: extraction = direct_target<Poco::Data::Time>(*this, st, out); break;
            case 17: extraction = direct_target<Poco::DateTime>(*this, st, out); break;
            case 105: extraction = direct_target<std::vector<Poco::Int32>>(*this, st, out); break;
            case 107: extraction = direct_target<std::vector<Poco::Int64>>(*this, st, out); break;
            case 109: extraction = direct_target<std::vector<float>>(*this, st, out); break;
            case 110: extraction = direct_target<std::vector<double>>(*this, st, out); break;
            case 111: extraction = direct_target<std::vector<std::string>>(*this, st, out); break;
            case 112: extraction = direct_target<std::vector<WString>>(*this, st, out); break;
            case 113: extraction = direct_target<std::vector<Blob>>(*this, st, out); break;
            case 115: extraction = direct_target<std::vector<Poco::Data::Date>>(*this, st, out); break;
            case 116: extraction = direct_target<std::vector<Poco::Data::Time>>(*this, st, out); break;
            case 117: extraction = direct_target<std::vector<Poco::DateTime>>(*this, st, out); break;
            default: return;
        }
    }
    // These three lists grow together, so one index finds the variable, the value and the
    // extraction of the same output. The extraction is null for placeholders and for outputs read
    // from the rows.
    output_slots.push_back(info.slot + info.base);
    outputs.push_back(std::move(out));
    output_extractions.push_back(std::move(extraction));
}

// Serves literals with neither tag nor name, which are inputs. Narrow text is copied into the
// bound value because its view ends with the evaluator.
void MyBinder::bind_typed_value(BindingList& st, const vyx::TypedValue& v) {
    switch (v.index()) {
        case vyx::kTypedInt32: keep_and_bind(st, kIn, make_bound_value(std::get<int32_t>(v))); return;
        case vyx::kTypedInt64:
            keep_and_bind(st, kIn, make_bound_value(static_cast<Poco::Int64>(std::get<int64_t>(v))));
            return;
        case vyx::kTypedDouble: keep_and_bind(st, kIn, make_bound_value(std::get<double>(v))); return;
        case vyx::kTypedNarrow:
            keep_and_bind(st, kIn, make_bound_value(std::string(std::get<std::string_view>(v))));
            return;
        case vyx::kTypedHostValue: {
            // The object in v lasts only as long as the evaluator, which is gone when
            // bind_scalar_tag returns, so a duplicate is bound. It is recorded in kept_values
            // first, so the pointer is not lost if bind_host_value throws.
            TObject* copy = VYX_NewObject(state);
            VYX_DupObject(state, copy, std::get<TObject*>(v), 1);
            kept_values.push_back(make_bound_value(copy));
            bind_host_value(st, copy);
            return;
        }
        default: return;
    }
}

// Works in two halves: an argument that is a variable is read from its cell and returns early, any
// other one is evaluated first. Named arguments of either kind are stored for later, unnamed ones
// are bound in the order of the calls.
void MyBinder::bind_scalar_tag(BindingList& st, const vyx::ArgInfo& info) {
    const std::string tag = info.name.substr(1);
    const TagText text = parse_tag_text(info.text);
    // A repeated name replaces the earlier entry. For a named argument the direction comes from
    // its text, and the direction parameter counts only for an unnamed one.
    auto enter = [&](BoundValue bv, TObject* target, int direction) {
        if (!text.name.empty())
            named_parameters[text.name] = NamedBinding{std::move(bv), text.direction, target};
        else
            keep_and_bind(st, direction, std::move(bv));
    };

    if (info.slot != -1) {
        TObject* cell = vyx::slot_cell(state, info.slot, info.base);
        if (tag.empty()) {
            // A named variable without a tag is stored as its cell, unconverted and whatever its
            // type. The table test below is therefore reached by unnamed variables only, and a
            // table is bound as a vector of values.
            if (!text.name.empty()) {
                named_parameters[text.name] = NamedBinding{cell, text.direction, nullptr};
            } else if (vyx_type(cell) == VT_TABLE) {
                bind_table_as_vector(st, static_cast<Hash*>(vyx_payload_ptr(cell)), bulk, nullptr, nullptr);
            } else {
                bind_host_value(st, cell);
            }
            return;
        }
        // For the integer and float tags a cell that is no number counts as 0. Values are cast
        // without a range check, so 300 under "u8" becomes 44. The date and time tags leave bv
        // unset for such a cell, and "blob" starts empty without reading the cell.
        const bool number = VYX_NumberCheck(cell);
        BoundValue bv;
        if (tag == "i8") bv = make_bound_value(static_cast<Poco::Int8>(number ? VYX_AsInt(cell) : 0));
        else if (tag == "i16") bv = make_bound_value(static_cast<Poco::Int16>(number ? VYX_AsInt(cell) : 0));
        else if (tag == "i32") bv = make_bound_value(static_cast<Poco::Int32>(number ? VYX_AsInt(cell) : 0));
        else if (tag == "u8") bv = make_bound_value(static_cast<Poco::UInt8>(number ? VYX_AsInt(cell) : 0));
        else if (tag == "u16") bv = make_bound_value(static_cast<Poco::UInt16>(number ? VYX_AsInt(cell) : 0));
        else if (tag == "u32") bv = make_bound_value(static_cast<Poco::UInt32>(number ? VYX_AsInt(cell) : 0));
        else if (tag == "i64") bv = make_bound_value(static_cast<Poco::Int64>(number ? VYX_AsInt64(cell) : 0));
        else if (tag == "u64") bv = make_bound_value(static_cast<Poco::UInt64>(number ? VYX_AsInt64(cell) : 0));
        else if (tag == "f32") bv = make_bound_value(static_cast<float>(number ? VYX_AsDouble(cell) : 0));
        else if (tag == "f64") bv = make_bound_value(number ? VYX_AsDouble(cell) : 0.0);
        else if (tag == "str")
            bv = make_bound_value(std::string(VYX_StringCheckCompatible(cell) ? VYX_AsString(cell) : ""));
        else if (tag == "wstr") {
            // A wide string is copied and byte text is converted to wide. Any other type throws,
            // while "str" falls back to empty text.
            const int type = vyx_type(cell);
            if (type == VT_WSTRING)
                bv = make_bound_value(*wstring_from_value(cell));
            else if (type == VT_STRING || type == VT_STRBLOCK || type == VT_BINARY)
                bv = make_bound_value(wide_parameter_text_of_mbcs(vyx::value_to_bytes(cell)));
            else
                throw Poco::Exception("@wstr need vyx wstring type", 0);
        } else if (tag == "blob") bv = make_bound_value(Blob());
        else if (tag == "date") { if (number) bv = make_bound_value(date_from_serial(VYX_AsDouble(cell))); }
        else if (tag == "time") { if (number) bv = make_bound_value(time_from_serial(VYX_AsDouble(cell))); }
        else if (tag == "datetime") { if (number) bv = make_bound_value(datetime_from_serial(VYX_AsDouble(cell))); }
        // bv is still unset when the tag is unknown or a date or time tag met a cell that is no
        // number. The argument then adds no parameter.
        if (!bv) return;
        // The value is a copy, so a named binding also stores the cell as its target. For an
        // unnamed one the cell is not passed on.
        enter(std::move(bv), cell, text.direction);
        return;
    }

    // v has to live until the end of the function: first and the string views taken from it refer
    // to its contents.
    Evaluated v(state, info);
    if (v.size() == 0) return;
    const vyx::TypedValue& first = v[0];
    if (tag.empty()) {
        // named_parameters outlives v, so typed_to_var makes a value of its own out of what first
        // refers to.
        if (!text.name.empty())
            named_parameters[text.name] = NamedBinding{make_bound_value(typed_to_var(first)), text.direction, nullptr};
        else
            bind_typed_value(st, first);
        return;
    }
    if (tag == "date") {
        std::optional<double> serial = as_real(first);
        // Only "date" takes an integer as well: 45000 is used as the serial 45000.0. "time" and
        // "datetime" throw for one.
        if (!serial) {
            if (const int32_t* n = as_int32(first)) serial = *n;
        }
        if (!serial) throw Poco::Exception("@date should be date type", -1);
        // A literal has no variable to receive a result, so the target is null and an unnamed one
        // is bound as an input whatever its text says.
        enter(make_bound_value(date_from_serial(*serial)), nullptr, kIn);
    } else if (tag == "time") {
        auto serial = as_real(first);
        if (!serial) throw Poco::Exception("@time should be time type", -1);
        enter(make_bound_value(time_from_serial(*serial)), nullptr, kIn);
    } else if (tag == "datetime") {
        auto serial = as_real(first);
        if (!serial) throw Poco::Exception("@datetime should be datetime type", -1);
        enter(make_bound_value(datetime_from_serial(*serial)), nullptr, kIn);
    } else if (tag == "datefield") {
        // Adds no parameter. Each narrow string argument becomes a key of date_columns, other
        // types are skipped, and a repeated name changes nothing.
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto* s = std::get_if<std::string_view>(&v[i])) date_columns[std::string(*s)] = 1;
    } else if (tag == "wstr") {
        // The text may arrive as an object, a UTF-16 view or a narrow view, and each is turned
        // into wide text of its own. An object that holds neither text nor bytes throws.
        if (auto* h = std::get_if<TObject*>(&first)) {
            if (vyx_type(*h) == VT_WSTRING)
                enter(make_bound_value(*wstring_from_value(*h)), nullptr, text.direction);
            else if (VYX_StringCheck(*h) || vyx_type(*h) == VT_BINARY)
                enter(make_bound_value(wide_parameter_text_of_mbcs(vyx::value_to_bytes(*h))), nullptr, text.direction);
            else
                throw Poco::Exception("@wstr need vyx wstring type", 0);
        } else if (auto* w = std::get_if<std::u16string_view>(&first)) {
            enter(make_bound_value(wide_parameter_text(*w)), nullptr, text.direction);
        } else if (auto* s = std::get_if<std::string_view>(&first)) {
            enter(make_bound_value(wide_parameter_text_of_mbcs(std::string(*s))), nullptr, text.direction);
        }
    }
}

}  // namespace vyx::database
