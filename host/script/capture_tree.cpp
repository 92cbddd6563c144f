/*
 * Turns the operand of a capture expression into linked records that describe it unevaluated:
 * literals as payloads, locals as slot numbers, calls as names with argument chains.
 * build_capture_tree starts a TreeBuilder, which picks a node form by the kind of expression and
 * falls back to a hidden cell of the function for the rest. That fallback adds to the function's
 * locals, so the tree has to be built before run_function sizes a frame with cell_count(). When
 * the capture runs, eval_capture fills the hidden cells and pairs the finished tree with the
 * frame's base.
 */
#include "script/capture_tree.hpp"

#include <cstring>
#include <deque>
#include <string>

namespace vyx::script {

namespace {

// Immortal storage: reachable through a pointer that is never freed, so trees and texts stay
// valid for every value that refers to them, whichever thread holds it.
struct TreeArena {
    // Nodes and texts are referred to by address. A deque that grows at its end leaves its
    // elements where they are, whereas a vector would move them, including short texts stored
    // inside the string object itself.
    std::deque<ExprNode> nodes;
    std::deque<std::string> texts;
    std::deque<std::u16string> wtexts;
};

TreeArena& arena() {
    static TreeArena* a = new TreeArena;
    return *a;
}

class TreeBuilder {
public:
    TreeBuilder(Function& f, std::vector<CaptureTemp>& temps) : f_(f), temps_(temps) {}

    ExprNode* capture(Expr* cap) {
        ExprNode* top = node(NK_CAPTURE, *cap);
        ExprOperand inner = capture_operand(cap->a.get());
        // An annotation moves the operand one level down: top->first points to the annotated node,
        // which holds the operand first and the annotation's text second.
        if (cap->has_as) {
            ExprNode* w = node(NK_ANNOTATED, *cap);
            w->first = inner;
            text(w->second, cap->as_text);
            set_node(top->first, w);
        } else {
            top->first = inner;
        }
        set_none(top->second);
        cap->tree = top;
        return top;
    }

private:
    Function& f_;
    std::vector<CaptureTemp>& temps_;

    ExprNode* node(int kind, const Expr& at) {
        ExprNode& n = arena().nodes.emplace_back();
        std::memset(&n, 0, sizeof n);
        n.kind = kind;
        n.line = static_cast<uint32_t>(at.line);
        n.column = static_cast<uint32_t>(at.column);
        set_none(n.first);
        set_none(n.second);
        return &n;
    }
    static void clear(ExprOperand& o) { std::memset(&o, 0, sizeof o); }
    static void set_none(ExprOperand& o) { clear(o); o.tag = OPND_NONE; }
    static void set_node(ExprOperand& o, ExprNode* n) {
        clear(o);
        o.tag = OPND_NODE;
        o.payload = reinterpret_cast<uint64_t>(n);
    }
    // The slot counts from the base of the function's frame, which eval_capture stores beside the
    // tree, so one tree serves repeated and recursive calls. The number fills the first four
    // payload bytes; clear has zeroed the others.
    static void set_slot(ExprOperand& o, int slot) {
        clear(o);
        o.tag = OPND_SLOT;
        int32_t s = slot;
        std::memcpy(&o.payload, &s, 4);
    }
    // The text is copied into the arena so that the tree does not depend on the syntax tree's
    // strings. The length includes the closing zero: "abc" gives 4. wtext counts the same way, in
    // 16-bit units rather than bytes.
    static void text(ExprOperand& o, const std::string& s) {
        clear(o);
        const std::string& kept = arena().texts.emplace_back(s);
        o.tag = OPND_TEXT;
        o.payload = reinterpret_cast<uint64_t>(kept.c_str());
        o.length = static_cast<int32_t>(kept.size() + 1);
    }
    static void wtext(ExprOperand& o, const std::u16string& s) {
        clear(o);
        const std::u16string& kept = arena().wtexts.emplace_back(s);
        o.tag = OPND_WTEXT;
        o.payload = reinterpret_cast<uint64_t>(kept.c_str());
        o.length = static_cast<int32_t>(kept.size() + 1);
    }

    static bool is_scalar_literal(const Expr* e) {
        return e->kind == EK::Int || e->kind == EK::Int64 || e->kind == EK::Real ||
               e->kind == EK::String || e->kind == EK::WString;
    }
    // Literal operand; strings as tag 2 text.
    static void literal(ExprOperand& o, const Expr* e) {
        clear(o);
        switch (e->kind) {
            case EK::Int: {
                o.tag = OPND_INT;
                int32_t v = static_cast<int32_t>(e->ival);
                std::memcpy(&o.payload, &v, 4);
                break;
            }
            case EK::Int64: o.tag = OPND_INT64; std::memcpy(&o.payload, &e->ival, 8); break;
            case EK::Real: o.tag = OPND_REAL; std::memcpy(&o.payload, &e->rval, 8); break;
            case EK::String: text(o, e->text); break;
            case EK::WString: wtext(o, e->wtext); break;
            default: o.tag = OPND_NONE; break;
        }
    }

    // A hidden cell of the function that receives the expression's value when the capture runs.
    int temp_slot(const Expr* e) {
        // With cell_count() at 4, the value gets slot 4 and the name $capture4. eval_capture goes
        // through the recorded pairs in order on each run, so e must live as long as the function
        // does.
        int slot = f_.cell_count();
        f_.locals.push_back("$capture" + std::to_string(slot));
        temps_.push_back({slot, e});
        return slot;
    }

    static bool is_local(const Expr* e) { return e->kind == EK::Name && e->slot >= 0; }

    // kind 3 {name, argument chain or none}
    ExprNode* named(const Expr* e) {
        ExprNode* n = node(NK_NAMED, *e);
        text(n->first, e->text);
        if (e->kind == EK::Call && !e->args.empty()) set_node(n->second, chain(e->args));
        return n;
    }

    // Argument chain: each cell has the link first and the value second.
    ExprNode* chain(const std::vector<ExprP>& args) {
        // Arguments 1 and 2 give a first cell with 1 in second and a link to the next cell in
        // first; the last cell's link stays none.
        ExprNode* head = nullptr;
        ExprNode* prev = nullptr;
        for (const auto& a : args) {
            ExprNode* cell = node(NK_CHAIN, *a);
            chain_value(cell->second, a.get());
            if (prev) set_node(prev->first, cell); else head = cell;
            prev = cell;
        }
        return head;
    }

    // Unlike capture_operand, this stores text as a plain operand, has no list form, and puts a
    // hidden cell's slot straight into the chain. A list of literals therefore becomes a
    // constructor node here, and a list containing a local is evaluated into a hidden cell.
    void chain_value(ExprOperand& o, const Expr* e) {
        if (is_scalar_literal(e)) { literal(o, e); return; }
        if (is_local(e)) { set_slot(o, e->slot); return; }
        if ((e->kind == EK::Name || e->kind == EK::Call) && e->slot < 0) {
            set_node(o, named(e));
            return;
        }
        if (e->kind == EK::Capture) { set_node(o, nested_capture(e)); return; }
        if (ExprNode* s = subscript(e)) { set_node(o, s); return; }
        if (ExprNode* c = constructor(e)) { set_node(o, c); return; }
        set_slot(o, temp_slot(e));
    }

    // The cast is needed because capture stores the finished tree in the expression. The same
    // builder is used, so hidden cells of the inner capture are recorded with the outer one and
    // filled when the outer one runs.
    ExprNode* nested_capture(const Expr* e) {
        Expr* inner = const_cast<Expr*>(e);
        return capture(inner);
    }

    // kind 4 {variable slot, index chain}: only for a local with literal indices.
    ExprNode* subscript(const Expr* e) {
        if (e->kind != EK::Index || !is_local(e->a.get())) return nullptr;
        // The indices are checked before the first node is made, because arena nodes are not given
        // back. Null tells the caller to try the next form.
        for (const auto& it : e->index) {
            if (it.lo && !is_scalar_literal(it.lo.get())) return nullptr;
            if (it.hi && !is_scalar_literal(it.hi.get())) return nullptr;
            if (!it.range && !it.lo) return nullptr;
        }
        ExprNode* n = node(NK_SUBSCRIPT, *e);
        set_slot(n->first, e->a->slot);
        ExprNode* prev = nullptr;
        // Index 1 followed by the range 2 to 3 gives a cell holding 1, linked through second to a
        // cell whose first points to a range node {2, 3}. An open end of a range stays none.
        for (const auto& it : e->index) {
            ExprNode* cell = node(NK_CHAIN, *e);
            if (it.range) {
                ExprNode* r = node(NK_RANGE, *e);
                if (it.lo) literal(r->first, it.lo.get());
                if (it.hi) literal(r->second, it.hi.get());
                set_node(cell->first, r);
            } else {
                literal(cell->first, it.lo.get());
            }
            if (prev) set_node(prev->second, cell); else set_node(n->second, cell);
            prev = cell;
        }
        return n;
    }

    static bool literal_items(const std::vector<TableItem>& items) {
        for (const auto& it : items) {
            if (it.key && !is_scalar_literal(it.key.get())) return false;
            if (it.nested) {
                if (!literal_items(it.items)) return false;
            } else if (!is_scalar_literal(it.value.get())) {
                return false;
            }
        }
        return true;
    }

    // kind 45 {none, token chain}: cells hold the token first and the link second.
    ExprNode* constructor(const Expr* e) {
        if (e->kind != EK::Table || !literal_items(e->items)) return nullptr;
        ExprNode* n = node(NK_CONSTRUCTOR, *e);
        ExprNode* last = nullptr;
        tokens(e->items, *e, n, last);
        return n;
    }

    // last is passed by reference so that nested calls of tokens go on extending the same chain;
    // the first cell hangs from the head's second operand.
    void append_token(ExprNode* token, const Expr& at, ExprNode* head, ExprNode*& last) {
        ExprNode* cell = node(NK_CHAIN, at);
        set_node(cell->first, token);
        if (last) set_node(last->second, cell); else set_node(head->second, cell);
        last = cell;
    }

    // Nested tables are flattened into one chain between open and close tokens. The items 1 and
    // "a" = {2} give an element holding 1, an element holding "a" with an open token in second, an
    // element holding 2, and a close token. For a keyless item the holder has the value and second
    // stays none; for a keyed one the holder has the key.
    void tokens(const std::vector<TableItem>& items, const Expr& at, ExprNode* head,
                ExprNode*& last) {
        for (const auto& it : items) {
            if (!it.key && it.nested) {
                append_token(node(NK_TBL_OPEN, at), at, head, last);
                tokens(it.items, at, head, last);
                append_token(node(NK_TBL_CLOSE, at), at, head, last);
                continue;
            }
            ExprNode* el = node(NK_TBL_ELEM, at);
            ExprNode* k = node(NK_CONST_HOLDER, at);
            set_node(el->first, k);
            if (!it.key) {
                literal(k->second, it.value.get());
                append_token(el, at, head, last);
            } else if (it.nested) {
                literal(k->second, it.key.get());
                set_node(el->second, node(NK_TBL_OPEN, at));
                append_token(el, at, head, last);
                tokens(it.items, at, head, last);
                append_token(node(NK_TBL_CLOSE, at), at, head, last);
            } else {
                literal(k->second, it.key.get());
                literal(el->second, it.value.get());
                append_token(el, at, head, last);
            }
        }
    }

    // List literal: kind 106 head, then 105 cells; each cell has the element first and the link
    // second. Elements: numbers, text (as kind 77), locals and nested lists.
    static bool list_literal(const Expr* e) {
        if (e->kind != EK::Table || !e->list_syntax) return false;
        for (const auto& it : e->items) {
            const Expr* v = it.value.get();
            if (!is_scalar_literal(v) && !is_local(v) && !list_literal(v)) return false;
        }
        return true;
    }

    // The head doubles as the first cell: 1, 2, 3 gives a list node with 1, then chain cells with
    // 2 and 3. An empty list is a head with both operands none.
    ExprNode* list(const Expr* e) {
        ExprNode* head = node(NK_LIST, *e);
        ExprNode* prev = nullptr;
        for (const auto& it : e->items) {
            ExprNode* cell = prev ? node(NK_CHAIN, *it.value) : head;
            list_element(cell->first, it.value.get());
            if (prev) set_node(prev->second, cell);
            prev = cell;
        }
        return head;
    }

    void list_element(ExprOperand& o, const Expr* v) {
        if (v->kind == EK::String) set_node(o, text_constant(v));
        else if (is_local(v)) set_slot(o, v->slot);
        else if (v->kind == EK::Table) set_node(o, list(v));
        else literal(o, v);
    }

    // kind 77: the text in both operands.
    ExprNode* text_constant(const Expr* e) {
        ExprNode* n = node(NK_TEXT, *e);
        text(n->first, e->text);
        n->second = n->first;
        return n;
    }

    ExprOperand capture_operand(Expr* e) {
        ExprOperand o;
        clear(o);
        if (is_local(e)) { set_slot(o, e->slot); return o; }
        if ((e->kind == EK::Name || e->kind == EK::Call) && e->slot < 0) {
            set_node(o, named(e));
            return o;
        }
        if (e->kind == EK::Capture) { set_node(o, capture(e)); return o; }
        if ((e->kind == EK::MemberCall || e->kind == EK::Member) && is_local(e->a.get())) {
            // The member node holds the local's slot first and a second node with the member's
            // name and arguments. Plain access and a call without arguments look the same.
            ExprNode* m = node(NK_MEMBER, *e);
            set_slot(m->first, e->a->slot);
            ExprNode* q = node(NK_MEMBER_CALL, *e);
            text(q->first, e->text);
            if (e->kind == EK::MemberCall && !e->args.empty()) set_node(q->second, chain(e->args));
            set_node(m->second, q);
            set_node(o, m);
            return o;
        }
        if (e->kind == EK::String) {
            ExprNode* n = node(NK_NAMED, *e);
            ExprNode* w = node(NK_WRAP, *e);
            set_node(w->second, text_constant(e));
            set_node(n->first, w);
            set_node(o, n);
            return o;
        }
        // Tried before constructor, which would also accept a list made only of literals.
        if (list_literal(e)) { set_node(o, list(e)); return o; }
        if (ExprNode* s = subscript(e)) { set_node(o, s); return o; }
        if (ExprNode* c = constructor(e)) { set_node(o, c); return o; }
        // What is left, plain numbers included, is evaluated into a hidden cell, and the node
        // refers to it by slot.
        ExprNode* n = node(NK_EVALSLOT, *e);
        set_slot(n->second, temp_slot(e));
        set_node(o, n);
        return o;
    }
};

}  // namespace

void build_capture_tree(Expr* cap, Function& f) {
    // Building a second time would add another set of hidden cells to the function.
    if (cap->tree) return;
    TreeBuilder(f, cap->temps).capture(cap);
}

}  // namespace vyx::script
