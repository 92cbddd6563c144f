// The trees the interpreter builds, read back by the support library that plug-ins use: names,
// slots and texts (argument introspection) and evaluated arguments (argument evaluation).
#include <gtest/gtest.h>

#include <string>

#include "value/arg_info.h"
#include "value/expr_evaluator.h"
#include "value/typed_value.h"
#include "vyx/embed.h"

namespace {

// probe(@expr): array(name, slot, text, evaluated arguments...), or nil when nothing is named.
int probe(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc != 1) return 0;
    auto info = vyx::arginfo_from_value(L, &args[0]);
    // Returning 1 without touching result leaves the script a nil, which is how probe(@(x + 1))
    // comes to print NIL.
    if (!info) return 1;
    Hash* t = VYX_ForceTable(L, result, 4);
    int32_t k = 0;
    VYX_SetString(L, VYX_HashSetInt(L, t, k++), info->name.c_str());
    VYX_SetInt(L, VYX_HashSetInt(L, t, k++), info->slot);
    VYX_SetString(L, VYX_HashSetInt(L, t, k++), info->text.c_str());
    // The evaluator works from the base recorded with the captured expression, so slots resolve in
    // the frame that wrote it rather than in probe's own.
    vyx::ExprEvaluator e(L, info->base);
    vyx::evaluate_arguments(e, info->value_ref);
    // Evaluated arguments follow the three descriptive entries, so the first one lands at key 3.
    for (const auto& v : e.values) vyx::typed_to_value(L, v, VYX_HashSetInt(L, t, k++));
    return 1;
}

// slotval(@x): the captured variable's value through the evaluator's leaf reader.
int slotval(VYX_State* L, TObject* args, int argc, TObject* result) {
    // The type check has to come before the cast below, which reads the payload as an ExprRef.
    if (argc != 1 || args[0].type != VT_EXPR) return 0;
    auto* ref = static_cast<const ExprRef*>(vyx_payload_ptr(&args[0]));
    auto* top = reinterpret_cast<const ExprNode*>(ref->top.payload);
    vyx::TypedValue v;
    vyx::evaluate_leaf({L, ref->base}, v, &top->first);
    vyx::typed_to_value(L, v, result);
    return 1;
}

class SupportRoundTrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vyx::embed::register_function("probe", probe);
        vyx::embed::register_function("slotval", slotval);
    }
    std::string run(const std::string& script) {
        vyx::embed::RunResult r = vyx::embed::run_script(script);
        // EXPECT lets the helper go on and return the output, so a failing script reports its
        // error as well as the text mismatch.
        EXPECT_EQ(r.status, 0) << r.error;
        return r.output;
    }
};

TEST_F(SupportRoundTrip, CallArgumentsEvaluateInOrder) {
    // The script defines no f: the captured call is described and its arguments evaluated, but f
    // itself is not run. Slot 0 is that of a, the first argument.
    EXPECT_EQ(run("a := 5; echo(probe(@f(a, 2, \"s\", 2.5, 7L, L\"w\")));"),
              "array(\"f\",0,\"\",5,2,\"s\",2.5,7L,L\"w\")\n");
}

TEST_F(SupportRoundTrip, VariablesOfAnInnerFrame) {
    // In g, p has slot 0 and q slot 1. The 1 in the result is q's slot, and g(4) gives q = 8. Read
    // against the outer frame, slot 0 would be z and yield 0.
    EXPECT_EQ(run("z := 0;\n"
                  "function g(p); var q; begin q := p * 2; return probe(@f(q, p)); end;\n"
                  "echo(g(4));"),
              "array(\"f\",1,\"\",8,4)\n");
    // One call reads a local of h (41 + 1 = 42), the other the outer x, so both frames are covered
    // in one script.
    EXPECT_EQ(run("function h(p); var q; begin q := p + 1; return slotval(@q); end;\n"
                  "x := 1; echo(h(41), slotval(@x));"),
              "42 1\n");
}

TEST_F(SupportRoundTrip, SubscriptsConstructorsAndNestedCalls) {
    // The first argument is a subscript, not a plain variable, so the slot is -1. The range t[0:1]
    // includes both ends, and twice(21) really runs.
    EXPECT_EQ(run("function twice(v); begin return v * 2; end;\n"
                  "t := array(10, 20, 30);\n"
                  "echo(probe(@f(t[1], t[0:1], twice(21))));"),
              "array(\"f\",-1,\"\",20,(10,20),42)\n");
    // The constructor read by the plug-in side equals the one the interpreter builds itself
    // (nested tables print without the word "array").
    EXPECT_EQ(run("echo(probe(@f(array(\"a\", 1.0: \"x\", \"b\", (1, 2), \"k\": (3, 4)))));\n"
                  "echo(array(\"a\", 1.0: \"x\", \"b\", (1, 2), \"k\": (3, 4)));"),
              "array(\"f\",-1,\"\",(\"a\",\"x\",\"b\",(1,2),\"k\":(3,4)))\n"
              "array(\"a\",\"x\",\"b\",(1,2),\"k\":(3,4))\n");
}

TEST_F(SupportRoundTrip, NamesSlotsAndTexts) {
    // A bare variable reports its @ signs as the name, while a call reports the callee, with one @
    // kept for @@i32. The text comes from the "as" clause, and a string literal is its own name
    // with slot -1.
    EXPECT_EQ(run("x := 1;\n"
                  "echo(probe(@x), probe(@@x), probe(@x as \"t\"));\n"
                  "echo(probe(@Timeout(5000)), probe(@i32(x) as \":id, out\"));\n"
                  "echo(probe(@\"abc\"), probe(@(x + 1)), probe(@@i32(x)));"),
              "array(\"@\",0,\"\") array(\"@@\",0,\"\") array(\"@\",0,\"t\")\n"
              "array(\"Timeout\",-1,\"\",5000) array(\"i32\",0,\":id, out\",1)\n"
              "array(\"abc\",-1,\"\") NIL array(\"@i32\",0,\"\",1)\n");
}

TEST_F(SupportRoundTrip, MemberCallOnALocal) {
    // For a member call the slot is that of the object o, although the first argument is the
    // constant 7; the name stays empty.
    EXPECT_EQ(run("o := 1; echo(probe(@o.m(7, \"x\")));"), "array(\"\",0,\"\",7,\"x\")\n");
}

}  // namespace
