// The evaluator over hand-built parse trees: shapes the script syntax does not produce, and
// trees too deep to write as script text.
#include <deque>

#include "host_fixture.h"
#include "script_probe.h"
#include "value/expr_evaluator.h"
#include "value/parse_tree.h"

namespace vyx::test {
namespace {

// Builds and owns parse-tree nodes that refer to each other by raw address. Text operands keep the
// caller's pointer, so the characters must outlive every evaluation of the tree.
class TreeBuilder {
public:
    static ExprOperand none() { return make(OPND_NONE, 0, 0); }
    static ExprOperand ref(const ExprNode* n) { return make(OPND_NODE, reinterpret_cast<uintptr_t>(n), 0); }
    static ExprOperand text(const char* s, int32_t length) {
        return make(OPND_TEXT, reinterpret_cast<uintptr_t>(s), length);
    }
    static ExprOperand wtext(const char16_t* s, int32_t length) {
        return make(OPND_WTEXT, reinterpret_cast<uintptr_t>(s), length);
    }
    // The cast to uint32_t stops a negative number from being sign-extended into the upper half of
    // the 64-bit payload: -1 is stored as 0xFFFFFFFF.
    static ExprOperand integer(int32_t i) { return make(OPND_INT, static_cast<uint32_t>(i), 0); }
    static ExprOperand real(double d) {
        uint64_t w;
        std::memcpy(&w, &d, 8);
        return make(OPND_REAL, w, 0);
    }
    static ExprOperand slot(int32_t s) { return make(OPND_SLOT, static_cast<uint32_t>(s), 0); }

    // Returns a pointer that stays valid while the builder lives. The node is zeroed first so that
    // fields not set here have a known value.
    const ExprNode* node(int32_t kind, ExprOperand first, ExprOperand second) {
        ExprNode& n = nodes_.emplace_back();
        std::memset(&n, 0, sizeof n);
        n.kind = kind;
        n.first = first;
        n.second = second;
        return &n;
    }
    // An argument chain (link first, value second) over the given values.
    ExprOperand argument_chain(const std::vector<ExprOperand>& values) {
        // Built from the last value backwards, since a cell must point at a successor that already
        // exists. For {a, b} the cell for b is made first with no link, then the cell for a, which
        // is the head returned. An empty list gives an empty operand.
        ExprOperand next = none();
        for (auto it = values.rbegin(); it != values.rend(); ++it) next = ref(node(NK_CHAIN, next, *it));
        return next;
    }
    // A token chain (token first, link second).
    ExprOperand token_chain(const std::vector<const ExprNode*>& tokens) {
        // The operands are the other way round from an argument chain, so the two are not
        // interchangeable. A null token makes a cell whose token operand is empty.
        ExprOperand next = none();
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
            next = ref(node(NK_CHAIN, *it ? ref(*it) : none(), next));
        return next;
    }
    // A keyless element holds its value in the inner node and leaves the outer second operand
    // empty. A keyed one puts the key in that inner place and the value outside, so the outer
    // operand tells the two apart.
    const ExprNode* element(ExprOperand value) { return node(NK_TBL_ELEM, ref(node(200, none(), value)), none()); }
    const ExprNode* keyed(ExprOperand key, ExprOperand value) {
        return node(NK_TBL_ELEM, ref(node(200, none(), key)), value);
    }

private:
    static ExprOperand make(int32_t tag, uint64_t payload, int32_t length) {
        ExprOperand op;
        std::memset(&op, 0, sizeof op);
        op.tag = tag;
        op.payload = payload;
        op.length = length;
        return op;
    }
    // A deque, because adding at its end leaves existing nodes where they are; a vector could move
    // them and break the links between nodes.
    std::deque<ExprNode> nodes_;
};

using T = TreeBuilder;

// Supplies eight local cells as script variables and records every index the evaluator asks for,
// so tests can check both the value and the address arithmetic.
class ExprTreeTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        current_ = this;
        frame_.base = 4;
        // The lambda captures nothing and therefore reaches the fixture through the static
        // current_, which has to be set first. Indexes outside 0 to 7 are recorded too but give a
        // null pointer.
        L->slot_accessor = [](VYX_State*, int32_t index) -> TObject* {
            current_->accessed_.push_back(index);
            return index >= 0 && index < 8 ? &current_->cells_[index] : nullptr;
        };
        for (TObject& c : cells_) vyx_init_nil(&c);
    }
    void TearDown() override {
        // Freed before the base teardown, because freeing needs L.
        for (TObject& c : cells_) VYX_FreeObjectContent(L, &c);
        HostTest::TearDown();
    }
    // Values are turned into text before the evaluator goes out of scope, because its temporaries
    // are freed with it and a result may point into them.
    std::vector<std::string> evaluate(ExprOperand chain, int32_t base = 4) {
        ExprEvaluator e(L, base);
        evaluate_arguments(e, &chain);
        std::vector<std::string> out;
        for (const TypedValue& v : e.values) out.push_back(describe_typed(v));
        return out;
    }

    static inline ExprTreeTest* current_ = nullptr;
    TObject cells_[8];
    std::vector<int32_t> accessed_;
    TreeBuilder tree_;
};

using Lines = std::vector<std::string>;

TEST_F(ExprTreeTest, WideLiteralLengthFieldAndTextCellsAndInt64) {
    const char16_t* w = u"abcdefg";
    const ExprNode* text_cell = tree_.node(NK_TEXT, T::text("const", 6), T::ref(tree_.node(NK_WRAP, T::none(), T::none())));
    ExprOperand chain = tree_.argument_chain({T::wtext(w, 0), T::wtext(w, 5), T::none()});
    // a text constant met as a chain cell: link in nothing, text read from its text operand
    ExprOperand odd = T::ref(text_cell);
    // The length field counts the terminator, so 5 yields the four units "abcd", while 0 measures
    // the whole literal. An empty operand still takes its place as an empty value.
    EXPECT_EQ(evaluate(chain), (Lines{"w:abcdefg", "w:abcd", "empty"}));
    EXPECT_EQ(evaluate(odd), (Lines{"s:const"}));
    ExprOperand empty_head = T::ref(nullptr);
    // A null node as the head means no arguments at all, not one empty argument.
    EXPECT_TRUE(evaluate(empty_head).empty());
}

TEST_F(ExprTreeTest, NarrowLiteralLengthFieldKeepsZeroBytes) {
    static const char kText[] = "a\0b";
    ExprOperand chain = tree_.argument_chain({T::text(kText, 4), T::text(kText, 0)});
    // Length 4 covers a, zero, b and the terminator; length 0 stops at the first zero. The
    // expected string needs its own length of 5, two for "s:" and three for the bytes.
    EXPECT_EQ(evaluate(chain), (Lines{std::string("s:a\0b", 5), "s:a"}));
}

// A binary reads as narrow text of its byte length, unless the evaluator keeps binaries: then it
// is the host value itself, also in the arguments of a nested call.
TEST_F(ExprTreeTest, BinariesStayHostValuesWhenKept) {
    VYX_SetBin2(L, &cells_[2], VYX_StrdupEx("x\0y", 3), 3, 1);
    ExprOperand chain = tree_.argument_chain({T::slot(2)});
    EXPECT_EQ(evaluate(chain), (Lines{std::string("s:x\0y", 5)}));

    // a nested call echo_arg(x) gets the binary, and its result is kept as a binary too
    const ExprNode* call = tree_.node(NK_NAMED, T::text("echo_arg", 9), tree_.argument_chain({T::slot(2)}));
    ExprOperand head = tree_.argument_chain({T::slot(2), T::ref(call)});
    // Static so that the callback, which captures nothing, can write to it. It is reset in a
    // separate statement because a static keeps its value if the test runs again in the same
    // process.
    static int seen_type;
    seen_type = -1;
    L->call_by_name = [](const char*, VYX_State* S, TObject* args, int argc, TObject* result) -> int {
        if (argc != 1) return 0;
        seen_type = VYX_GetType(&args[0]);
        VYX_DupObject(S, result, &args[0], 1);
        return 1;
    };
    ExprEvaluator e(L, 4);
    // Set before evaluating; the same cell came out as narrow text above, where the flag was left
    // alone.
    e.keep_binaries = true;
    evaluate_arguments(e, &head);
    ASSERT_EQ(e.values.size(), 2u);
    ASSERT_EQ(e.values[0].index(), kTypedHostValue);
    // Pointer equality shows that the variable's own cell is handed out, not a copy, so the cell
    // must live as long as the value is used.
    EXPECT_EQ(std::get<TObject*>(e.values[0]), &cells_[2]);
    EXPECT_EQ(seen_type, VT_BINARY);
    ASSERT_EQ(e.values[1].index(), kTypedHostValue);
    // The call result is a separate object, so it is compared by content.
    EXPECT_EQ(describe_value(std::get<TObject*>(e.values[1])), describe_value(&cells_[2]));
}

TEST_F(ExprTreeTest, VariablesAreReachedThroughTheCurrentFrame) {
    VYX_SetString(L, &cells_[6], "six");
    ExprOperand chain = tree_.argument_chain({T::slot(2), T::slot(100)});
    // slot 2 of a frame at base 8, read from the current frame at base 4: index 6
    EXPECT_EQ(evaluate(chain, 8), (Lines{"s:six", "empty"}));
    // The index is slot plus evaluator base minus current frame base: 2 + 8 - 4 = 6 and 100 + 8 -
    // 4 = 104. The second lies outside the cells, and the null pointer becomes an empty value.
    EXPECT_EQ(accessed_, (std::vector<int32_t>{6, 104}));
}

TEST_F(ExprTreeTest, FailedCallKeepsItsResultTemporary) {
    const ExprNode* call = tree_.node(NK_NAMED, T::text("missing", 8), tree_.argument_chain({T::integer(1)}));
    ExprOperand head = tree_.argument_chain({T::ref(call)});
    ExprEvaluator e(L, 4);
    evaluate_arguments(e, &head);
    ASSERT_EQ(e.values.size(), 1u);
    EXPECT_EQ(e.values[0].index(), kTypedEmpty);
    EXPECT_EQ(e.temporaries.size(), 1u);  // freed with the evaluator
}

TEST_F(ExprTreeTest, LeafReadsLiteralsAndVariablesOnly) {
    VYX_SetInt(L, &cells_[0], 9);
    LeafContext r{L, 4};
    TypedValue v;
    const ExprNode* text = tree_.node(NK_TEXT, T::text("t77", 4), T::text("t77", 4));
    // The cast makes a temporary operand whose address can be taken; it lives until the end of the
    // full expression, which covers the call.
    EXPECT_EQ(describe_typed(evaluate_leaf(r, v, &(const ExprOperand&)T::ref(text))), "s:t77");
    ExprOperand op = T::slot(0);
    EXPECT_EQ(describe_typed(evaluate_leaf(r, v, &op)), "i:9");
    op = T::wtext(u"w", 2);
    // A leaf does not read wide literals. The same v served the integer read just before, so the
    // earlier 9 must not show through.
    EXPECT_EQ(describe_typed(evaluate_leaf(r, v, &op)), "empty");
    op = T::real(0.5);
    EXPECT_EQ(describe_typed(evaluate_leaf(r, v, &op)), "d:0.5");
}

TEST_F(ExprTreeTest, ConstantAndCopiedTextLiterals) {
    static const char kText[] = "literal";
    ExprOperand op = T::text(kText, 8);
    TObject out;
    vyx_init_nil(&out);
    frame_.copy_strings = 0;
    // With both flags false and copy_strings at 0, the value points straight at the literal. The
    // first flag forces an owned copy, as the next call shows.
    set_value_from_literal(L, &op, &frame_, &out, false, false);
    EXPECT_EQ(out.ownership, VYX_BORROWED);
    EXPECT_EQ(vyx_payload_ptr(&out), kText);
    set_value_from_literal(L, &op, &frame_, &out, true, false);
    EXPECT_EQ(out.ownership, VYX_OWNED);
    EXPECT_NE(vyx_payload_ptr(&out), kText);
    EXPECT_EQ(text_of(&out), "literal");
    set_value_from_literal(L, &op, &frame_, &out, true, true);  // constant wins
    EXPECT_EQ(out.ownership, VYX_BORROWED);

    // constructor elements from constant text are duplicated into the table
    const ExprNode* ctor = tree_.node(NK_CONSTRUCTOR, T::none(),
                                      tree_.token_chain({tree_.element(op), tree_.keyed(T::text("k", 2), op)}));
    ExprEvaluator e(L, 4);
    TObject* table = e.new_temporary();
    build_table_literal(e, ctor, table);
    // The keyed element takes no number, so the keyless one gets 0 although it comes first in the
    // chain.
    EXPECT_EQ(describe_value(table), R"({"k":"literal",0:"literal"})");
    EXPECT_NE(vyx_payload_ptr(VYX_HashGetInt(table_of(table), 0)), kText);
}

TEST_F(ExprTreeTest, UnbalancedCloseAndUnknownTokensAreSkipped) {
    const ExprNode* close = tree_.node(NK_TBL_CLOSE, T::none(), T::none());
    const ExprNode* other = tree_.node(999, T::none(), T::none());
    const ExprNode* ctor = tree_.node(
        NK_CONSTRUCTOR, T::none(),
        tree_.token_chain({close, tree_.element(T::integer(1)), nullptr, other, tree_.element(T::integer(2))}));
    ExprEvaluator e(L, 4);
    TObject* table = e.new_temporary();
    build_table_literal(e, ctor, table);
    // The stray close must not end the root table, and skipped tokens use up no number, so the two
    // elements get 0 and 1.
    EXPECT_EQ(describe_value(table), "{0:1,1:2}");
}

TEST_F(ExprTreeTest, DeepUnnamedNestingStopsAtTheDepthLimit) {
    std::vector<const ExprNode*> tokens;
    tokens.push_back(tree_.element(T::integer(0)));
    const ExprNode* open = tree_.node(NK_TBL_OPEN, T::none(), T::none());
    // Ten more opening tokens than the limit, and none is closed, so the builder has to stop
    // nesting by itself.
    for (int i = 0; i < kMaxConstructorDepth + 10; ++i) tokens.push_back(open);
    tokens.push_back(tree_.element(T::integer(1)));
    const ExprNode* ctor = tree_.node(NK_CONSTRUCTOR, T::none(), tree_.token_chain(tokens));
    ExprEvaluator e(L, 4);
    TObject* out = e.new_temporary();
    build_table_literal(e, ctor, out);
    // root, then one nested table per level below it, up to depth limit - 1
    int depth = 0;
    const TObject* v = out;
    while (VYX_GetType(v) == VT_TABLE) {
        Hash* t = table_of(v);
        // The root holds the integer 0 under key 0 and the nested table under key 1. Each table
        // below it holds just the next one, under key 0.
        const TObject* next = VYX_HashGetInt(t, depth == 0 ? 1 : 0);
        // A table without an entry at that key ends the walk and is not counted in depth.
        if (!next) break;
        ASSERT_EQ(VYX_HashCount(t), depth == 0 ? 2 : 1) << "at depth " << depth;
        v = next;
        ++depth;
    }
    EXPECT_EQ(depth, kMaxConstructorDepth - 1);
}

}  // namespace
}  // namespace vyx::test
