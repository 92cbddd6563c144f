// Safe reading of the host's parse-tree records (ExprOperand, ExprNode, ExprRef).
#ifndef VYX_SUPPORT_VALUE_PARSE_TREE_H
#define VYX_SUPPORT_VALUE_PARSE_TREE_H

#include <cstdint>
#include <cstring>
#include <string_view>

#include "vyx/host.h"

namespace vyx {

// The node an operand of tag 0 refers to; null for any other tag or a null payload.
inline const ExprNode* operand_node(const ExprOperand* op) {
    if (!op || op->tag != OPND_NODE) return nullptr;
    return reinterpret_cast<const ExprNode*>(static_cast<uintptr_t>(op->payload));
}
// The node an operand refers to when it has the given kind.
inline const ExprNode* operand_node_of_kind(const ExprOperand* op, int32_t kind) {
    const ExprNode* n = operand_node(op);
    return n && n->kind == kind ? n : nullptr;
}
inline int32_t operand_int(const ExprOperand* op) {
    return static_cast<int32_t>(static_cast<uint32_t>(op->payload & 0xffffffffu));
}
inline int64_t operand_int64(const ExprOperand* op) { return static_cast<int64_t>(op->payload); }
inline double operand_real(const ExprOperand* op) {
    double d;
    std::memcpy(&d, &op->payload, sizeof d);
    return d;
}
inline const char* operand_text_ptr(const ExprOperand* op) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(op->payload));
}
inline const char16_t* operand_wtext_ptr(const ExprOperand* op) {
    return reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(op->payload));
}
// Narrow text of a tag-2 operand: the length field minus 1 (so zero bytes inside a literal are
// kept), or measured to its terminator when the field is 0; empty for other operands.
inline std::string_view operand_text(const ExprOperand* op) {
    if (!op || op->tag != OPND_TEXT || !operand_text_ptr(op)) return {};
    if (op->length > 0) return std::string_view(operand_text_ptr(op), op->length - 1);
    return std::string_view(operand_text_ptr(op));
}
// Wide text of a tag-10 operand: the length field minus 1, or measured when the field is 0.
inline std::u16string_view operand_wtext(const ExprOperand* op) {
    if (!op || op->tag != OPND_WTEXT || !operand_wtext_ptr(op)) return {};
    if (op->length > 0) return std::u16string_view(operand_wtext_ptr(op), op->length - 1);
    return std::u16string_view(operand_wtext_ptr(op));
}
// The top node of an unevaluated argument when it is a captured expression (kind 109).
inline const ExprNode* captured_top(const TObject* v, int32_t* base) {
    if (vyx_type(v) != VT_EXPR) return nullptr;
    const auto* ref = static_cast<const ExprRef*>(vyx_payload_ptr(v));
    if (!ref) return nullptr;
    const ExprNode* top = operand_node_of_kind(&ref->top, NK_CAPTURE);
    if (top && base) *base = ref->base;
    return top;
}

}  // namespace vyx

#endif
