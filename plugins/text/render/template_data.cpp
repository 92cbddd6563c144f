/*
 * Gives templates one view of the different host values. make wraps a value as a TemplateData, and
 * two rules sit on top of it: to_template_value turns an unsupported type into 0, while
 * visit_template_value reports it as absent. Member lookup and list iteration pass what they find
 * to a callback instead of returning it, because a host object's member is freed as soon as the
 * callback is done. Truth and printing then depend on the kind set by make.
 */
#include "render/template_data.h"

#include <cmath>

#include <fmt/format.h>

#include "format/double_byte_braces.h"
#include "format/double_or_datetime.h"
#include "format/format_arguments.h"
#include "format/text_buffer.h"
#include "printer/date_text.h"
#include "vyx/host.h"

namespace vyx::text {
namespace {

bool supported(int type) {
    return type == VT_INT || type == VT_REAL || type == VT_STRING || type == VT_TABLE ||
           type == VT_OBJECT || type == VT_INT64;
}

// Nothing is copied: text is a view, table and box are borrowed pointers, so the TemplateData is
// usable only while the host value lives unchanged. A type outside the switch keeps the default,
// the int32 0.
TemplateData make(VYX_State* L, const TObject* v) {
    TemplateData d;
    d.state = L;
    switch (vyx_type(v)) {
    case VT_INT:
        d.kind = TemplateData::Kind::int32;
        d.integer = vyx_payload_int(v);
        break;
    case VT_INT64:
        d.kind = TemplateData::Kind::int64;
        d.integer = vyx_payload_int64(v);
        break;
    case VT_REAL:
        d.kind = TemplateData::Kind::real;
        d.real = vyx_payload_real(v);
        break;
    case VT_STRING: {
        d.kind = TemplateData::Kind::string;
        int32_t n = VYX_StringLen(v);
        d.text = std::string_view(VYX_AsString(v), n > 0 ? static_cast<size_t>(n) : 0);
        break;
    }
    case VT_TABLE: {
        d.table = static_cast<Hash*>(vyx_payload_ptr(v));
        // A single string-keyed entry makes the table an object. A null payload becomes a list,
        // which iterates over nothing and tests false.
        d.kind = d.table && d.table->order_count > 0 ? TemplateData::Kind::table_object
                                                      : TemplateData::Kind::table_list;
        break;
    }
    case VT_OBJECT:
        d.kind = TemplateData::Kind::host_object;
        d.box = static_cast<AnyBox*>(vyx_payload_ptr(v));
        break;
    default: break;
    }
    return d;
}

// Releases a temporary result value even when rendering inside the handler throws.
struct TemporaryValue {
    explicit TemporaryValue(VYX_State* state) : L(state) { vyx_init_nil(&value); }
    ~TemporaryValue() { VYX_FreeObjectContent(L, &value); }
    VYX_State* L;
    TObject value;
};

void object_member(const TemplateData& d, const std::string& name, const DataHandler& handler) {
    AnyBox* box = d.box;
    if (!box || !box->manager || !box->manager->member) return handler(nullptr);
    // self borrows the box for this call and is not released here, while result is freed on
    // return, after the handler has run. A handler must not keep the pointer it gets or any view
    // taken from it.
    TObject self;
    vyx_init_nil(&self);
    self.type = VT_OBJECT;
    vyx_set_payload_ptr(&self, box);
    TemporaryValue result(d.state);
    if (!box->manager->member(d.state, &self, name.c_str(), nullptr, 0, &result.value, 0))
        return handler(nullptr);
    visit_template_value(d.state, &result.value, handler);
}

// The value formatted with the tag's format specifier, read as host text like that of a {} field.
template <class T>
std::string formatted(std::string_view spec, const T& value) {
    // A spec of .2f becomes {:.2f}. storage has to live until the formatting is done, as the
    // protected view may point into it.
    std::string format = "{:";
    format.append(spec);
    format += '}';
    std::string storage;
    std::string_view protected_format = protect_double_byte_braces(format, storage);
    TextBuffer out;
    fmt::vformat_to(fmt::appender(out), fmt::string_view(protected_format.data(), protected_format.size()),
                    fmt::make_format_args(value));
    return std::string(buffer_text(out));
}

}  // namespace

TemplateData to_template_value(VYX_State* L, const TObject* v) {
    if (supported(vyx_type(v))) return make(L, v);
    TemplateData zero;
    zero.state = L;
    return zero;
}

void build_name_map(VYX_State* L, const Hash* table, TemplateNameMap& map) {
    for (int32_t i = 0; i < table->order_count; ++i) {
        const HashNode* node = table->order[i];
        if (!node || !VYX_StringCheckAll(&node->key)) continue;
        if (vyx_type(&node->value) == VT_FUNCTION) continue;
        int32_t n = VYX_StringLen(&node->key);
        std::string name(VYX_AsString(&node->key), n > 0 ? static_cast<size_t>(n) : 0);
        // A value of an unsupported type, such as nil, enters the map as the int32 0 and prints as
        // 0, while the same value inside a nested table counts as absent. If a name came up twice,
        // emplace would keep the first entry.
        map.members.emplace(std::move(name), to_template_value(L, &node->value));
    }
}

void visit_template_value(VYX_State* L, const TObject* v, const DataHandler& handler) {
    if (!v || !supported(vyx_type(v))) return handler(nullptr);
    TemplateData d = make(L, v);
    handler(&d);
}

void template_member(const TemplateData& object, const std::string& name, const DataHandler& handler) {
    switch (object.kind) {
    case TemplateData::Kind::table_object: {
        Hash* t = object.table;
        // Lookups run under the state that owns the table.
        TObject* v = VYX_HashGetSZString(t->owner ? t->owner : object.state, t, name.c_str());
        // A missing key may show up as null or as the shared nil object; both are reported as
        // absent.
        if (!v || v == VYX_GetGlobalNilObj()) return handler(nullptr);
        return visit_template_value(object.state, v, handler);
    }
    case TemplateData::Kind::host_object: return object_member(object, name, handler);
    case TemplateData::Kind::name_map: {
        auto found = object.map->members.find(name);
        if (found == object.map->members.end()) return handler(nullptr);
        return handler(&found->second);
    }
    default: return handler(nullptr);
    }
}

void template_list_iterate(const TemplateData& list, const DataHandler& handler) {
    Hash* t = list.table;
    if (!t) return;
    // The type test skips unsupported elements; without it the handler would be called with null
    // for each of them.
    auto each = [&](const TObject* v) {
        if (supported(vyx_type(v))) visit_template_value(list.state, v, handler);
    };
    for (int32_t i = 0; i < t->order_count; ++i)
        if (t->order[i]) each(&t->order[i]->value);
    for (int32_t i = 0; i < t->node_count; ++i) {
        int key_type = t->nodes[i].key.type;
        if (key_type != VT_STRBLOCK && key_type != VT_NIL) each(&t->nodes[i].value);
    }
}

// Only the empty string is false among strings, so the text "0" is true. Negative zero is false
// and NaN true. A list goes by the table's list_truth field instead of counting elements, and an
// object is true whatever its members hold.
bool template_truth(const TemplateData& d) {
    switch (d.kind) {
    case TemplateData::Kind::int32:
    case TemplateData::Kind::int64: return d.integer != 0;
    case TemplateData::Kind::real: return d.real != 0 || std::isnan(d.real);
    case TemplateData::Kind::string: return !d.text.empty();
    case TemplateData::Kind::table_list: return d.table && d.table->list_truth != 0;
    default: return true;
    }
}

std::string template_print(const TemplateData& d, std::string_view spec) {
    switch (d.kind) {
    case TemplateData::Kind::int32:
        if (spec.empty()) return std::to_string(static_cast<int32_t>(d.integer));
        return formatted(spec, HostInteger{static_cast<int32_t>(d.integer), nullptr});
    case TemplateData::Kind::int64:
        if (spec.empty()) return std::to_string(d.integer);
        return formatted(spec, HostInteger{static_cast<long long>(d.integer), nullptr});
    case TemplateData::Kind::real: {
        // Reals take this path even with an empty spec, so the DoubleOrDatetime formatter decides
        // their plain text too.
        return formatted(spec, DoubleOrDatetime{d.real, nullptr});
    }
    case TemplateData::Kind::string:
        if (spec.empty()) return std::string(d.text);
        return formatted(spec, HostText{d.text, nullptr});
    default: return {};
    }
}

}  // namespace vyx::text
