/*
 * Works out what unevaluated argument expressions name by walking the host's parse tree.
 * arginfo_from_value takes the captured top node and tries the arginfo_from_* walkers on its first
 * operand in turn; the first that recognises the shape wins, and an empty optional means no match.
 * collect_arg_infos runs this over an argument list and gathers the results in a map that ignores
 * case. parse_call_target reads a function name and its argument chain from the same kind of tree.
 * Pointers in the results lead into the tree and own nothing.
 */
#include "value/arg_info.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "value/parse_tree.h"

namespace vyx {

// tolower needs a value in the unsigned char range, hence the casts; a negative char would be
// undefined behaviour.
bool iless_char(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) < std::tolower(static_cast<unsigned char>(b));
}

bool iless_range(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), iless_char);
}

bool iless_string(const std::string& a, const std::string& b) { return iless_range(a, b); }

void arg_info_map_insert(ArgInfoMap& map, ArgInfo info) {
    // Copied, because info still needs its name when it is moved into the map.
    std::string key = info.name;
    // multimap inserts after the equal keys already present
    map.emplace(std::move(key), std::move(info));
}

const ArgInfo* arg_info_map_find(const ArgInfoMap& map, std::string_view name) {
    auto it = map.lower_bound(name);
    // lower_bound stops at the first key not less than name, which may be a greater one: "b"
    // sought among "a" and "c" stops at "c", and the second test rejects it.
    if (it == map.end() || iless_range(name, it->first)) return nullptr;
    return &it->second;
}

// Takes the operand's own text or, one node down, the text of that node's first operand.
std::string operand_name(const ExprOperand* op) {
    if (!op) return {};
    if (op->tag == OPND_TEXT) return std::string(operand_text(op));
    if (const ExprNode* n = operand_node(op)) return std::string(operand_text(&n->first));
    return {};
}

std::string node_name(const ExprNode* n) { return n ? operand_name(&n->first) : std::string(); }

// The slot sits two steps away, in the second operand of the chain cell under n's second operand;
// -1 means there is none.
int32_t node_slot(const ExprNode* n) {
    if (!n) return -1;
    const ExprNode* cell = operand_node_of_kind(&n->second, NK_CHAIN);
    if (cell && cell->second.tag == OPND_SLOT) return operand_int(&cell->second);
    return -1;
}

// Gives the address of the operand inside n, so it is valid only as long as the tree is.
const ExprOperand* node_value_ref(const ExprNode* n) {
    if (n && operand_node(&n->second)) return &n->second;
    return nullptr;
}

// A format without "{}" comes back unchanged, and the name is then dropped.
std::string format_with_name(std::string_view format, const std::string& name) {
    const std::size_t at = format.find("{}");
    if (at == std::string_view::npos) return std::string(format);
    std::string out;
    out.reserve(format.size() + name.size());
    out.append(format.substr(0, at)).append(name).append(format.substr(at + 2));
    return out;
}

std::optional<ArgInfo> arginfo_from_identifier(int32_t base, const ExprOperand* op,
                                               ArgNaming naming) {
    const ExprNode* r = operand_node_of_kind(op, NK_NAMED);
    if (!r) return std::nullopt;
    if (const ExprNode* wrap = operand_node_of_kind(&r->first, NK_WRAP)) {
        // a wrapped text constant: its kind-77 node carries the name
        r = operand_node(&wrap->second);
        if (!r) return std::nullopt;
    }
    ArgInfo info;
    info.name = naming == ArgNaming::marked ? format_with_name("@{}", node_name(r)) : node_name(r);
    info.slot = node_slot(r);
    info.value_ref = node_value_ref(r);
    info.base = base;
    return info;
}

std::optional<ArgInfo> arginfo_from_call(int32_t base, const ExprOperand* op, ArgNaming naming) {
    const ExprNode* s = operand_node_of_kind(op, NK_CAPTURE);
    if (!s) return std::nullopt;
    // A slot in place of a name gives a bare "@@" in both namings, with no value reference.
    if (s->first.tag == OPND_SLOT)
        return ArgInfo{std::string("@@"), operand_int(&s->first), nullptr, base, std::string()};
    ArgInfo info;
    info.base = base;
    const ExprNode* p = operand_node(&s->first);
    if (!p) return std::nullopt;
    info.name = format_with_name(naming == ArgNaming::marked ? "@@{}" : "@{}", node_name(p));
    info.slot = node_slot(p);
    info.value_ref = node_value_ref(p);
    return info;
}

std::optional<ArgInfo> arginfo_from_member(int32_t base, const ExprOperand* op) {
    const ExprNode* p = operand_node_of_kind(op, NK_MEMBER);
    if (!p || p->first.tag != OPND_SLOT) return std::nullopt;
    const ExprNode* q = operand_node_of_kind(&p->second, NK_MEMBER_CALL);
    if (!q) return std::nullopt;
    // The name stays empty, so collect_arg_infos files such an entry under "".
    ArgInfo info;
    info.slot = operand_int(&p->first);
    info.value_ref = &q->second;
    info.base = base;
    return info;
}

std::optional<ArgInfo> arginfo_from_slot(int32_t base, const ExprOperand* op) {
    if (!op || op->tag != OPND_SLOT) return std::nullopt;
    return ArgInfo{std::string("@"), operand_int(op), nullptr, base, std::string()};
}

std::optional<ArgInfo> arginfo_from_wrapper(int32_t base, const ExprOperand* op,
                                            ArgNaming naming) {
    const ExprNode* s = operand_node_of_kind(op, NK_ANNOTATED);
    if (!s) return std::nullopt;
    // The annotated operand may be a name or a bare slot; anything else leaves the wrapper
    // unrecognised.
    std::optional<ArgInfo> info = arginfo_from_identifier(base, &s->first, naming);
    if (!info) info = arginfo_from_slot(base, &s->first);
    if (!info) return std::nullopt;
    info->text = operand_name(&s->second);
    return info;
}

std::optional<ArgInfo> arginfo_from_value(VYX_State*, const TObject* v, ArgNaming naming) {
    int32_t base = 0;
    const ExprNode* top = captured_top(v, &base);
    if (!top) return std::nullopt;
    const ExprOperand* op = &top->first;
    if (auto info = arginfo_from_identifier(base, op, naming)) return info;
    if (auto info = arginfo_from_call(base, op, naming)) return info;
    if (auto info = arginfo_from_member(base, op)) return info;
    if (auto info = arginfo_from_wrapper(base, op, naming)) return info;
    return arginfo_from_slot(base, op);
}

// Entries go in from left to right, so when arguments share a name, arg_info_map_find returns the
// leftmost. A null args gives an empty map.
ArgInfoMap collect_arg_infos(VYX_State* L, const TObject* args, int count, ArgNaming naming) {
    ArgInfoMap map;
    for (int i = 0; args && i < count; ++i)
        if (auto info = arginfo_from_value(L, &args[i], naming))
            arg_info_map_insert(map, std::move(*info));
    return map;
}

// Unlike arginfo_from_identifier, this does not step through an NK_WRAP node, and the name gets no
// "@" prefix.
std::optional<CallTarget> parse_call_target(const TObject* v) {
    int32_t base = 0;
    const ExprNode* top = captured_top(v, &base);
    if (!top) return std::nullopt;
    const ExprNode* p = operand_node_of_kind(&top->first, NK_NAMED);
    if (!p) return std::nullopt;
    CallTarget target;
    target.base = base;
    target.args = node_value_ref(p);
    target.function_name = node_name(p);
    return target;
}

}  // namespace vyx
