// What an unevaluated argument expression names, read from the host's parse tree without
// evaluating anything.
//
// Two namings exist. Plain: a named reference is "name", a captured expression around a name
// "@name", around a slot "@@". Marked (the database plug-in's): a named reference is "@name", a
// captured expression around a name "@@name". In both a bare slot operand is "@".
#ifndef VYX_SUPPORT_VALUE_ARG_INFO_H
#define VYX_SUPPORT_VALUE_ARG_INFO_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "vyx/host.h"

namespace vyx {

enum class ArgNaming { plain, marked };

struct ArgInfo {
    std::string name;
    int32_t slot = -1;
    const ExprOperand* value_ref = nullptr;  // where the name's own argument chain starts
    int32_t base = 0;                        // frame base captured with the expression
    std::string text;                        // source text kept by the host (kind 388)
};

// Case-insensitive order: bytes compared after tolower, a prefix ordering first.
bool iless_char(char a, char b);
bool iless_range(std::string_view a, std::string_view b);
bool iless_string(const std::string& a, const std::string& b);

struct ILess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return iless_range(a, b); }
};

// Names compared without regard to case; equal names all kept, in insertion order.
using ArgInfoMap = std::multimap<std::string, ArgInfo, ILess>;

void arg_info_map_insert(ArgInfoMap& map, ArgInfo info);
// The first entry inserted under name (any case), or null.
const ArgInfo* arg_info_map_find(const ArgInfoMap& map, std::string_view name);

struct CallTarget {
    int32_t base = 0;
    const ExprOperand* args = nullptr;  // the called function's argument chain, or null
    std::string function_name;
};

// ---- node readers ------------------------------------------------------------------------
std::string operand_name(const ExprOperand* op);
std::string node_name(const ExprNode* n);
int32_t node_slot(const ExprNode* n);
const ExprOperand* node_value_ref(const ExprNode* n);
// Fills the single "{}" of format ("@{}" or "@@{}") with name.
std::string format_with_name(std::string_view format, const std::string& name);

// ---- walkers: (base, operand) -> what the operand names --------------------------------
std::optional<ArgInfo> arginfo_from_identifier(int32_t base, const ExprOperand* op,
                                               ArgNaming naming = ArgNaming::plain);
std::optional<ArgInfo> arginfo_from_call(int32_t base, const ExprOperand* op,
                                         ArgNaming naming = ArgNaming::plain);
std::optional<ArgInfo> arginfo_from_member(int32_t base, const ExprOperand* op);
std::optional<ArgInfo> arginfo_from_wrapper(int32_t base, const ExprOperand* op,
                                            ArgNaming naming = ArgNaming::plain);
std::optional<ArgInfo> arginfo_from_slot(int32_t base, const ExprOperand* op);

// ---- entry points ------------------------------------------------------------------------
// v must be an unevaluated argument (type 13) whose top node is a captured expression.
std::optional<ArgInfo> arginfo_from_value(VYX_State* L, const TObject* v,
                                          ArgNaming naming = ArgNaming::plain);
// args: count host records, 18 bytes apart; the ones that name nothing are skipped.
ArgInfoMap collect_arg_infos(VYX_State* L, const TObject* args, int count,
                             ArgNaming naming = ArgNaming::plain);
std::optional<CallTarget> parse_call_target(const TObject* v);

}  // namespace vyx

#endif
