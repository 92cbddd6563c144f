// Every capture form produces the node kinds, operand tags and chain orientations that the
// argument readers of plug-ins walk. A native "grab" keeps copies of the captured values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vyx/embed.h"
#include "vyx/hostctl.h"

namespace {

// cell_text stays empty unless the argument is a capture whose top node leads to a cell, directly
// or through an NK_EVALSLOT node.
struct Grabbed {
    TObject value;           // deep copy of the argument (type 13 keeps pointing into the tree)
    std::string cell_text;   // the captured variable or temporary cell, read at call time
};

// grab is a plain function pointer without a context argument, so this one list is how it hands
// its findings to the tests.
std::vector<Grabbed>& grabbed() {
    static std::vector<Grabbed> g;
    return g;
}

// The value's payload leads to the ExprRef, and the payload of its top operand is the node's
// address. The type is not checked here, so v must already be known to be VT_EXPR.
const ExprNode* top_of(const TObject& v) {
    auto* ref = static_cast<const ExprRef*>(vyx_payload_ptr(&v));
    return reinterpret_cast<const ExprNode*>(ref->top.payload);
}

// Slots and 32-bit integers both sit in the first four bytes of the payload, so expect_int uses
// this as well. Copying the bytes keeps the sign.
int32_t slot_of(const ExprOperand& o) {
    int32_t s;
    std::memcpy(&s, &o.payload, 4);
    return s;
}

// A captured slot counts from the base of the frame it was captured in, while the accessor counts
// from the running frame. Slot 0 with base 0, read while the running frame has base 2, becomes 0 +
// 0 - 2 = -2, a cell below the running frame.
std::string cell_text(VYX_State* L, const ExprRef* ref, int32_t slot) {
    TObject* cell = L->slot_accessor(L, slot + ref->base - L->frame->base);
    if (!cell) return "<no cell>";
    // The text is copied into the std::string before VYX_Free gives the buffer back. String values
    // come with their quotes, so a cell holding in f reads as "in f" in quotes.
    char* t = VYX_ObjToStr(L, cell, 1);
    std::string s = t ? t : "";
    VYX_Free(t);
    return s;
}

int grab(VYX_State* L, TObject* args, int argc, TObject*) {
    for (int i = 0; i < argc; ++i) {
        Grabbed g;
        // The target is made nil first, so VYX_DupObject is not handed an uninitialised object.
        vyx_init_nil(&g.value);
        VYX_DupObject(L, &g.value, &args[i], 1);
        // The cell is read during the call because the tests look at the list only after
        // run_script has returned, when frames and temporary cells can no longer be relied on.
        if (args[i].type == VT_EXPR) {
            auto* ref = static_cast<const ExprRef*>(vyx_payload_ptr(&args[i]));
            const ExprNode* top = top_of(args[i]);
            const ExprOperand& f = top->first;
            if (f.tag == OPND_SLOT) g.cell_text = cell_text(L, ref, slot_of(f));
            if (f.tag == OPND_NODE) {
                auto* n = reinterpret_cast<const ExprNode*>(f.payload);
                // Of the operands that are nodes, only an NK_EVALSLOT node names a cell, and it
                // does so in its second operand.
                if (n->kind == NK_EVALSLOT) g.cell_text = cell_text(L, ref, slot_of(n->second));
            }
        }
        // Nothing here frees g.value; the entry in the list keeps the copied content until
        // TearDown releases it.
        grabbed().push_back(g);
    }
    return 1;
}

// Each test runs a script that calls grab and then walks the recorded trees. The list is emptied
// before and after each test, so index 0 is the first argument grabbed by the test's own script.
class CaptureTree : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vyx::embed::register_function("grab", grab); }
    void SetUp() override { grabbed().clear(); }
    void TearDown() override {
        // Clearing the vector does not release what the copies hold, so the content is freed
        // first, on the main state.
        for (auto& g : grabbed()) VYX_FreeObjectContent(vyx::embed::main_state(), &g.value);
        grabbed().clear();
    }

    // Runs the script and answers the top node of the first grabbed argument.
    const ExprNode* capture(const std::string& script) {
        vyx::embed::RunResult r = vyx::embed::run_script(script);
        // The helper returns a value, and gtest's ASSERT macros work only in void functions. A
        // failed run is therefore reported here and the helper carries on.
        EXPECT_EQ(r.status, 0) << r.error;
        // The list is empty when the script did not get as far as grab, for instance after a
        // syntax error.
        if (grabbed().empty()) return nullptr;
        EXPECT_EQ(grabbed()[0].value.type, VT_EXPR);
        // The node belongs to the script's tree, not to the copied value, so the checks rely on
        // that tree outliving the run.
        const ExprNode* top = top_of(grabbed()[0].value);
        EXPECT_EQ(top->kind, NK_CAPTURE);
        return top;
    }
    // The index is not checked, so the script must have grabbed more than i arguments.
    const ExprRef* ref(size_t i = 0) {
        return static_cast<const ExprRef*>(vyx_payload_ptr(&grabbed()[i].value));
    }
};

// A wrong tag is reported and answered with null, which lets the caller stop with ASSERT_TRUE
// before it dereferences the result.
const ExprNode* node(const ExprOperand& o) {
    EXPECT_EQ(o.tag, OPND_NODE);
    return o.tag == OPND_NODE ? reinterpret_cast<const ExprNode*>(o.payload) : nullptr;
}

// The length counts the terminating zero, so "abc" has length 4. A failed ASSERT leaves only this
// helper; the calling test goes on.
void expect_text(const ExprOperand& o, const char* text) {
    ASSERT_EQ(o.tag, OPND_TEXT);
    EXPECT_STREQ(reinterpret_cast<const char*>(o.payload), text);
    EXPECT_EQ(o.length, static_cast<int32_t>(std::strlen(text) + 1));
}
void expect_slot(const ExprOperand& o, int32_t slot) {
    ASSERT_EQ(o.tag, OPND_SLOT);
    EXPECT_EQ(slot_of(o), slot);
}
void expect_int(const ExprOperand& o, int32_t v) {
    ASSERT_EQ(o.tag, OPND_INT);
    EXPECT_EQ(slot_of(o), v);
}
// Exact comparison is fine for the values used here, since 2.5 and 2.0 have exact binary forms.
void expect_real(const ExprOperand& o, double v) {
    ASSERT_EQ(o.tag, OPND_REAL);
    double d;
    std::memcpy(&d, &o.payload, 8);
    EXPECT_EQ(d, v);
}
void expect_none(const ExprOperand& o) { EXPECT_EQ(o.tag, OPND_NONE); }

// In f the parameters take slots 0 and 1, so the local x is slot 2, on a base of 2. The grab
// inside f runs first and is entry 0; main's own x, slot 1 on base 0, is entry 1.
TEST_F(CaptureTree, LocalVariableIsASlotWithTheFrameBase) {
    // main has cells a, x (slots 0, 1); f's frame starts after them.
    const ExprNode* top = capture(
        "function f(p, q); var x; begin x := \"in f\"; grab(@x); end;\n"
        "a := 1; x := 2; f(1, 2); grab(@x);");
    ASSERT_TRUE(top);
    expect_slot(top->first, 2);
    expect_none(top->second);
    EXPECT_EQ(ref(0)->base, 2);
    EXPECT_EQ(grabbed()[0].cell_text, "\"in f\"");
    const ExprNode* main_top = top_of(grabbed()[1].value);
    expect_slot(main_top->first, 1);
    EXPECT_EQ(ref(1)->base, 0);
    EXPECT_EQ(grabbed()[1].cell_text, "2");
}

TEST_F(CaptureTree, NestedCaptureOfASlot) {
    const ExprNode* top = capture("x := 1; grab(@@x);");
    const ExprNode* inner = node(top->first);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->kind, NK_CAPTURE);
    expect_slot(inner->first, 0);
}

// Timeout is not assigned in the script and so has no slot. Calls are NK_NAMED too, but carry
// their argument chain in the second operand, which is empty here.
TEST_F(CaptureTree, NonLocalNameIsANamedReference) {
    const ExprNode* top = capture("grab(@Timeout);");
    const ExprNode* n = node(top->first);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, NK_NAMED);
    expect_text(n->first, "Timeout");
    expect_none(n->second);
}

// The variables get slots in order of first assignment: a is 0, t is 1 and y is 2.
TEST_F(CaptureTree, CallArgumentChainHasTheLinkFirstAndTheValueSecond) {
    const ExprNode* top = capture(
        "a := 7; t := array(5, 6); y := 3;\n"
        "grab(@f(a, 2, \"s\", t[1], g(3), array(1, 2), @y, 2.5, 5L, L\"w\"));");
    const ExprNode* call = node(top->first);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, NK_NAMED);
    expect_text(call->first, "f");
    std::vector<const ExprNode*> cells;
    for (const ExprNode* c = node(call->second); c;) {
        EXPECT_EQ(c->kind, NK_CHAIN);
        cells.push_back(c);
        // The last cell has no link. The loop must stop before calling node(), which would report
        // the empty operand as a failure.
        if (c->first.tag == OPND_NONE) break;
        c = node(c->first);
    }
    ASSERT_EQ(cells.size(), 10u);
    expect_slot(cells[0]->second, 0);
    expect_int(cells[1]->second, 2);
    expect_text(cells[2]->second, "s");

    const ExprNode* sub = node(cells[3]->second);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->kind, NK_SUBSCRIPT);
    expect_slot(sub->first, 1);
    // Index chains run the other way round from argument chains: the item is in the first operand
    // and the link in the second.
    const ExprNode* item = node(sub->second);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, NK_CHAIN);
    expect_int(item->first, 1);
    expect_none(item->second);

    const ExprNode* g = node(cells[4]->second);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->kind, NK_NAMED);
    expect_text(g->first, "g");
    const ExprNode* gcell = node(g->second);
    ASSERT_TRUE(gcell);
    expect_none(gcell->first);
    expect_int(gcell->second, 3);

    const ExprNode* ctor = node(cells[5]->second);
    ASSERT_TRUE(ctor);
    EXPECT_EQ(ctor->kind, NK_CONSTRUCTOR);

    const ExprNode* cap = node(cells[6]->second);
    ASSERT_TRUE(cap);
    EXPECT_EQ(cap->kind, NK_CAPTURE);
    expect_slot(cap->first, 2);

    expect_real(cells[7]->second, 2.5);
    ASSERT_EQ(cells[8]->second.tag, OPND_INT64);
    EXPECT_EQ(static_cast<int64_t>(cells[8]->second.payload), 5);
    ASSERT_EQ(cells[9]->second.tag, OPND_WTEXT);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(cells[9]->second.payload)), u"w");
    // The length is in 16-bit units, not bytes: one for the letter and one for the terminator.
    EXPECT_EQ(cells[9]->second.length, 2);
}

TEST_F(CaptureTree, NestedCaptureOfACall) {
    const ExprNode* top = capture("x := 1; grab(@@i32(x));");
    const ExprNode* inner = node(top->first);
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->kind, NK_CAPTURE);
    const ExprNode* call = node(inner->first);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, NK_NAMED);
    expect_text(call->first, "i32");
    const ExprNode* cell = node(call->second);
    ASSERT_TRUE(cell);
    expect_slot(cell->second, 0);
    expect_none(cell->first);
}

// The annotation node sits between the capture and what is captured: the first operand is the call
// or slot, the second the annotation text, kept whole with its comma.
TEST_F(CaptureTree, AnnotatedCallAndAnnotatedSlot) {
    capture("x := 1; grab(@i32(x) as \":id, out\", @x as \"t\");");
    ASSERT_EQ(grabbed().size(), 2u);
    const ExprNode* w = node(top_of(grabbed()[0].value)->first);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind, NK_ANNOTATED);
    const ExprNode* call = node(w->first);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->kind, NK_NAMED);
    expect_text(call->first, "i32");
    expect_text(w->second, ":id, out");

    const ExprNode* w2 = node(top_of(grabbed()[1].value)->first);
    ASSERT_TRUE(w2);
    EXPECT_EQ(w2->kind, NK_ANNOTATED);
    expect_slot(w2->first, 0);
    expect_text(w2->second, "t");
}

// z takes slot 0, so o is slot 1 and a zeroed operand would not match. The NK_MEMBER node holds
// the object and leads to an NK_MEMBER_CALL node with the name and an ordinary argument chain.
TEST_F(CaptureTree, MemberCallOnALocal) {
    const ExprNode* top = capture("z := 0; o := 1; grab(@o.m(1));");
    const ExprNode* m = node(top->first);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->kind, NK_MEMBER);
    expect_slot(m->first, 1);
    const ExprNode* q = node(m->second);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->kind, NK_MEMBER_CALL);
    expect_text(q->first, "m");
    const ExprNode* cell = node(q->second);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->kind, NK_CHAIN);
    expect_int(cell->second, 1);
    expect_none(cell->first);
}

// The first operand of this NK_NAMED node is a node and not a name, so a reader must check its tag
// before taking it as text.
TEST_F(CaptureTree, TextConstantIsWrappedAndCarriesTheTextInBothOperands) {
    const ExprNode* top = capture("grab(@\"abc\");");
    const ExprNode* n = node(top->first);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, NK_NAMED);
    expect_none(n->second);
    const ExprNode* w = node(n->first);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->kind, NK_WRAP);
    const ExprNode* t = node(w->second);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->kind, NK_TEXT);
    expect_text(t->first, "abc");
    expect_text(t->second, "abc");
}

// The list has no separate header: the NK_LIST node itself holds the first element, and NK_CHAIN
// cells hold the rest. Five elements give one NK_LIST and four NK_CHAIN nodes. Text elements are
// NK_TEXT nodes here, whereas call arguments carry text directly in the operand.
TEST_F(CaptureTree, ListLiteralHasTheElementFirstAndTheLinkSecond) {
    const ExprNode* top = capture("y := 9; grab(@[1, 2.5, \"s\", y, [3, 4]]);");
    const ExprNode* head = node(top->first);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->kind, NK_LIST);
    std::vector<const ExprNode*> cells{head};
    for (const ExprNode* c = head; c->second.tag == OPND_NODE;) {
        c = node(c->second);
        EXPECT_EQ(c->kind, NK_CHAIN);
        cells.push_back(c);
    }
    ASSERT_EQ(cells.size(), 5u);
    expect_none(cells[4]->second);
    expect_int(cells[0]->first, 1);
    expect_real(cells[1]->first, 2.5);
    const ExprNode* text = node(cells[2]->first);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->kind, NK_TEXT);
    expect_text(text->first, "s");
    expect_slot(cells[3]->first, 0);
    const ExprNode* nested = node(cells[4]->first);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->kind, NK_LIST);
    expect_int(nested->first, 3);
    const ExprNode* second = node(nested->second);
    ASSERT_TRUE(second);
    expect_int(second->first, 4);
    expect_none(second->second);
}

TEST_F(CaptureTree, SubscriptIndexChainWithRanges) {
    const ExprNode* top = capture("t := array(1); grab(@f(t[1, 2:4, :, \"k\", 3:]));");
    const ExprNode* call = node(top->first);
    ASSERT_TRUE(call);
    // The inner node() gives the call's only argument cell, whose second operand is the value,
    // here the subscript.
    const ExprNode* sub = node(node(call->second)->second);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->kind, NK_SUBSCRIPT);
    expect_slot(sub->first, 0);
    std::vector<const ExprNode*> items;
    for (const ExprNode* c = node(sub->second); c;) {
        EXPECT_EQ(c->kind, NK_CHAIN);
        items.push_back(c);
        if (c->second.tag != OPND_NODE) break;
        c = node(c->second);
    }
    ASSERT_EQ(items.size(), 5u);
    expect_none(items[4]->second);
    expect_int(items[0]->first, 1);
    const ExprNode* r1 = node(items[1]->first);
    ASSERT_TRUE(r1);
    EXPECT_EQ(r1->kind, NK_RANGE);
    expect_int(r1->first, 2);
    expect_int(r1->second, 4);
    // A range keeps an empty operand for each missing end, so a lone colon is an NK_RANGE node
    // with neither end, and 3: has only the first.
    const ExprNode* r2 = node(items[2]->first);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->kind, NK_RANGE);
    expect_none(r2->first);
    expect_none(r2->second);
    expect_text(items[3]->first, "k");
    const ExprNode* r3 = node(items[4]->first);
    ASSERT_TRUE(r3);
    expect_int(r3->first, 3);
    expect_none(r3->second);
}

TEST_F(CaptureTree, ConstructorTokens) {
    const ExprNode* top = capture("grab(@f(array(\"a\", 2.0: \"x\", (1, 2), \"k\": (3))));");
    const ExprNode* call = node(top->first);
    ASSERT_TRUE(call);
    const ExprNode* ctor = node(node(call->second)->second);
    ASSERT_TRUE(ctor);
    EXPECT_EQ(ctor->kind, NK_CONSTRUCTOR);
    expect_none(ctor->first);
    std::vector<const ExprNode*> tokens;
    for (const ExprNode* c = node(ctor->second); c;) {
        EXPECT_EQ(c->kind, NK_CHAIN);
        tokens.push_back(node(c->first));
        if (c->second.tag != OPND_NODE) break;
        c = node(c->second);
    }
    ASSERT_EQ(tokens.size(), 9u);
    // Nested tables are flattened into one token stream. The unnamed (1, 2) gives open, two
    // elements and close. The named (3) has a close token but no open token of its own, because
    // its opening sits inside the element for "k"; a reader that tracks depth must count it there.
    const int kinds[] = {NK_TBL_ELEM, NK_TBL_ELEM, NK_TBL_OPEN, NK_TBL_ELEM, NK_TBL_ELEM,
                         NK_TBL_CLOSE, NK_TBL_ELEM, NK_TBL_ELEM, NK_TBL_CLOSE};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(tokens[i]->kind, kinds[i]) << "token " << i;
    // keyless "a": the holder has the value, the element's second operand is "no key"
    expect_text(node(tokens[0]->first)->second, "a");
    expect_none(tokens[0]->second);
    // 2.0: "x": the holder has the key, the element's second operand the value
    expect_real(node(tokens[1]->first)->second, 2.0);
    expect_text(tokens[1]->second, "x");
    expect_int(node(tokens[3]->first)->second, 1);
    expect_int(node(tokens[4]->first)->second, 2);
    // "k": (3): a named nested table opens with a kind-7 node in the element
    expect_text(node(tokens[6]->first)->second, "k");
    const ExprNode* open = node(tokens[6]->second);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->kind, NK_TBL_OPEN);
    expect_int(node(tokens[7]->first)->second, 3);
    expect_none(tokens[7]->second);
}

TEST_F(CaptureTree, OtherExpressionsAreEvaluatedIntoAHiddenCell) {
    const ExprNode* top = capture("a := 2; b := 3; grab(@(a * b + 1));");
    const ExprNode* n = node(top->first);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->kind, NK_EVALSLOT);
    expect_none(n->first);
    ASSERT_EQ(n->second.tag, OPND_SLOT);
    // a and b occupy slots 0 and 1, so a hidden cell that does not overwrite them must be slot 2
    // or higher. Its text, read inside grab, is 2 * 3 + 1 = 7.
    EXPECT_GE(slot_of(n->second), 2);
    EXPECT_EQ(grabbed()[0].cell_text, "7");
}

// Slot 0 is main's x but would also be pass's parameter e, so only the base of 0 shows that the
// capture still refers to the place where @x was written.
TEST_F(CaptureTree, CapturedValuesAreFirstClass) {
    // A script function receives a capture, stores it and passes it on.
    capture("function pass(e); var keep; begin keep := e; grab(keep); end; x := 5; pass(@x);");
    ASSERT_EQ(grabbed().size(), 1u);
    EXPECT_EQ(grabbed()[0].value.type, VT_EXPR);
    expect_slot(top_of(grabbed()[0].value)->first, 0);
    EXPECT_EQ(ref()->base, 0);
}

}  // namespace
