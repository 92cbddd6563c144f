// Reading a table shares it: reads cost nothing in the table's size, and a write through any
// holder, a plug-in's included, gives that holder a table of its own first.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "vyx/embed.h"
#include "vyx/hostctl.h"

namespace {

// What a script copied while it ran: table entries and bytes of text.
struct Copies {
    uint64_t entries = 0;
    uint64_t text = 0;
};

Copies copies_so_far() {
    Copies c;
    vyx_copy_counts(nullptr, &c.entries, &c.text);
    return c;
}

// Runs a script and answers what it copied.
Copies copies_made_by(const std::string& source, std::string* output) {
    const Copies before = copies_so_far();
    vyx::embed::RunResult r = vyx::embed::run_script(source);
    EXPECT_EQ(r.status, 0) << r.error;
    if (output) *output = r.output;
    const Copies after = copies_so_far();
    return {after.entries - before.entries, after.text - before.text};
}

// entry_count(t): a plug-in that only reads its argument.
int entry_count(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || VYX_GetType(&args[0]) != VT_TABLE) return 0;
    VYX_SetInt(L, result, VYX_HashCount(static_cast<Hash*>(vyx_payload_ptr(&args[0]))));
    return 1;
}

const char* kBigTable =
    "t := array(); i := 0;"
    "while i < 1000000 do begin t[i] := i; i := i + 1; end;"
    "w := [t];";

TEST(TableSharing, ReadingABigElementCopiesNothing) {
    vyx::embed::register_function("entry_count", entry_count);
    std::string out;
    const uint64_t reads = copies_made_by(
        std::string("function pass(x); begin return x; end;") + kBigTable +
            "n := 0; i := 0;"
            "while i < 1000 do begin"
            "  n := n + len(w[0]) + entry_count(w[0]) + len(pass(w[0])) + w[0][999999];"
            "  x := w[0]; y := x; i := i + 1;"
            "end;"
            "echo(n, len(x), len(y));",
        &out).entries;
    EXPECT_EQ(out, "3999999000L 1000000 1000000\n");
    EXPECT_EQ(reads, 0u);

    // The counter does see copies: a write into a shared table copies its top level once.
    const uint64_t write = copies_made_by(std::string(kBigTable) + "b := t; b[0] := -1; b[1] := -2;"
                                                                   "echo(t[0], b[0], t[1], b[1]);",
                                          &out).entries;
    EXPECT_EQ(out, "0 -1 1 -2\n");
    EXPECT_EQ(write, 1000000u);
}

// An element read as an argument is handed over where it lies: a big string element costs
// nothing to read either, however often.
TEST(TableSharing, ReadingABigStringElementCopiesNothing) {
    vyx::embed::register_function("entry_count", entry_count);
    std::string out;
    const uint64_t copied = copies_made_by(
        "s := \"x\"; while len(s) < 1000000 do s := s + s;"   // 2^20 bytes, grown in place
        "w := [s, array(\"k\": s)]; s := nil;"                 // two copies of 2^20 bytes
        "n := 0; i := 0; zero := 0;"
        "while i < 1000 do begin"
        "  n := n + len(w[0]) + len(w[zero]) + len(w[1].k) + len(w[1][\"k\"]);"
        "  i := i + 1;"
        "end;"
        "echo(n, len(w[5]), len(w[1].nothing));",
        &out).text;
    EXPECT_EQ(out, "4194304000L 0 0\n");
    EXPECT_LT(copied, 3u << 20);
}

// fill_argument(t): writes into the table of its argument record after VYX_ForceTable.
int fill_argument(VYX_State* L, TObject* args, int argc, TObject*) {
    if (argc < 1) return 0;
    VYX_SetString(L, VYX_HashSetInt(L, VYX_ForceTable(L, &args[0], 4), 0), "plug-in");
    return 1;
}

// fill_variable(v): writes into the caller's variable written as argument 0 (its cell).
int fill_variable(VYX_State* L, TObject*, int, TObject*) {
    TObject* cell = L->slot_accessor(L, 0);
    if (!cell) return 0;
    Hash* t = VYX_ForceTable(L, cell, 4);
    VYX_SetString(L, VYX_HashSetInt(L, t, 0), "plug-in");
    // a nested table of the variable, made its own the same way
    VYX_SetString(L, VYX_HashSetInt(L, VYX_ForceTable(L, VYX_HashSetInt(L, t, 1), 4), 0), "nested");
    return 1;
}

TEST(TableSharing, PluginWritesStayWithTheirHolder) {
    vyx::embed::register_function("fill_argument", fill_argument);
    vyx::embed::register_function("fill_variable", fill_variable);
    vyx::embed::RunResult r = vyx::embed::run_script(
        "a := [1, [2, 3]]; b := a; c := [a];"
        "fill_variable(a); echo(a, b, c);"
        "d := [[1], [2]]; e := d[0];"
        "fill_argument(d[0]); fill_argument(e); echo(d, e);"
        "f := e; fill_variable(f); echo(d, e, f);"
        // an element handed over in place: the writer gets a copy, the table keeps its element
        "g := [[1, 2]]; fill_argument(g[0]); echo(g);");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output,
              "array(\"plug-in\",(\"nested\",3)) array(1,(2,3)) array((1,(2,3)))\n"
              "array((1),(2)) array(1)\n"
              "array((1),(2)) array(1) array(\"plug-in\",(\"nested\"))\n"
              "array((1,2))\n");
}

// keep(t) holds a shallow copy of its argument beyond the call, as a plug-in that builds a
// request around the caller's table does; kept() answers it; drop() lets it go.
TObject g_kept = [] {
    TObject v;
    vyx_init_nil(&v);
    return v;
}();

int keep_shallow(VYX_State* L, TObject* args, int argc, TObject*) {
    if (argc < 1) return 0;
    VYX_DupObject(L, &g_kept, &args[0], 0);
    return 1;
}

int kept(VYX_State* L, TObject*, int, TObject* result) {
    VYX_DupObject(L, result, &g_kept, 1);
    return 1;
}

int drop_kept(VYX_State* L, TObject*, int, TObject*) {
    VYX_FreeObjectContent(L, &g_kept);
    return 1;
}

// A plug-in's shallow copy is one more holder: it sees the table as it was when it took it, and
// letting it go leaves the other holders sharing the table as before.
TEST(TableSharing, APluginsShallowCopyIsAHolder) {
    vyx::embed::register_function("keep", keep_shallow);
    vyx::embed::register_function("kept", kept);
    vyx::embed::register_function("drop", drop_kept);
    vyx::embed::RunResult r = vyx::embed::run_script(
        "p := [10, 20]; q := p; keep(p); drop(); p[0] := 99; echo(p, q);"
        "r := [1, 2]; keep(r); s := r; drop(); s[0] := 5; echo(r, s);"
        "u := [1, [2]]; keep(u); u[0] := 3; u[1][0] := 4; echo(u, kept()); drop();"
        "v := [7]; keep(v); v := nil; echo(kept()); drop();");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output,
              "array(99,20) array(10,20)\n"
              "array(1,2) array(5,2)\n"
              "array(3,(4)) array(1,(2))\n"
              "array(7)\n");
}

// text_length(t, ...): the length of a text argument; the other arguments are not read.
int text_length(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1) return 0;
    VYX_SetInt(L, result, VYX_StringLen(&args[0]));
    return 1;
}

// A variable's text read before a call that could write the variable keeps its value without
// being copied: the text grows in place in `s := s + f(...)` and `s += f(...)`, and an argument
// read before a later call costs nothing in its length.
TEST(TableSharing, TextTakenBeforeACallIsNotCopied) {
    vyx::embed::register_function("text_length", text_length);
    std::string out;
    const uint64_t copied = copies_made_by(
        "s := \"\"; i := 0;"
        "while i < 20000 do begin s := s + str(i % 10); s += str(1); i := i + 1; end;"
        "n := 0; i := 0;"
        "while i < 1000 do begin n := n + text_length(s, len(s)) + len(s); i := i + 1; end;"
        "echo(len(s), n);",
        &out).text;
    EXPECT_EQ(out, "40000 80000000\n");
    EXPECT_LT(copied, 1u << 16);
}

}  // namespace
