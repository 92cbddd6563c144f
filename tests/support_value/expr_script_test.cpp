// Argument expressions written in real scripts, read through the host's @ captures.
#include "script_probe.h"

namespace vyx::test {
namespace {

using Lines = std::vector<std::string>;

// Each evalcall capture prints one line: its name, a colon, then every evaluated argument behind a
// type tag, with i for integer, d for real, s for narrow text, w for wide text, l for 64-bit and v
// for other host values.
class EvaluatorScriptTest : public ScriptTest {};

TEST_F(EvaluatorScriptTest, LiteralsAndVariablesInChainOrder) {
    const Lines got = run(R"(
function probe(a, s);
begin
  var w, i, blk;
  w := L"wide";
  i := 7L;
  blk := strblock("block");
  evalcall(@f(1, 2.5, "txt", L"wl", 5000000000L, a, s, w, i, blk), @g(), @h);
end;
probe(42, "param");
)");
    // Variables print with the same tags as literals of their type, and a string block reads as
    // narrow text. The value 7L stays 64-bit although it would fit in 32. An empty list and no
    // list both give a bare name.
    EXPECT_EQ(got, (Lines{
                       "f: i:1; d:2.5; s:txt; w:wl; l:5000000000; i:42; s:param; w:wide; l:7; s:block;",
                       "g:",
                       "h:",
                   }));
}

TEST_F(EvaluatorScriptTest, NamedCallsRunThroughTheHost) {
    const Lines got = run(R"(
function twice(x); begin return x * 2; end;
function pair(a, b); begin return array(a, b); end;
function probe();
begin
  var v;
  v := 20;
  evalcall(@f(twice(21), twice(v), pair("p", L"q"), nosuchfunction(1), twice(twice(1))));
end;
probe();
)");
    // The unknown function leaves an empty argument in its place and the later ones are still
    // evaluated. Nested calls run from the inside out: 1 becomes 2, then 4.
    EXPECT_EQ(got, (Lines{"f: i:42; i:40; v:{0:\"p\",1:\"q\"}; empty; i:4;"}));
}

TEST_F(EvaluatorScriptTest, CapturedExpressionsBecomeCaptureTables) {
    const Lines got = run(R"(
function probe();
begin
  var x;
  x := "xv";
  evalcall(@f(@h(x, 2)), @f(@name));
end;
probe();
)");
    // Key 0 holds the name and the arguments start at key 3, already evaluated, which is why x
    // appears as "xv". Key 1 is 0 for the capture with arguments and -1 for the bare name.
    EXPECT_EQ(got, (Lines{"f: v:{0:\"h\",1:0,2:\"\",3:\"xv\",4:2};", "f: v:{0:\"name\",1:-1,2:\"\"};"}));
}

TEST_F(EvaluatorScriptTest, TableConstructorsNumberKeylessElements) {
    const Lines got = run(R"(
evalcall(@f(array("a", "b", 2.0: "x", "c")));
evalcall(@f(array("a", "b", 2: "x", "c")));
evalcall(@f(array(1, (2, (3, 4)), "k": (5, 6), "z": 7L)));
evalcall(@f(array()));
)");
    // The real key 2.0 is stored as integer key 2 and "c" then takes 3. The integer key 2 does not
    // move the numbering, so "c" also lands on 2 and replaces "x". Parenthesised lists become
    // nested tables numbered from 0 again, and string keys use up no number.
    EXPECT_EQ(got, (Lines{
                       R"(f: v:{0:"a",1:"b",2:"x",3:"c"};)",
                       R"(f: v:{0:"a",1:"b",2:"c"};)",
                       R"(f: v:{"k":{0:5,1:6},"z":7,0:1,1:{0:2,1:{0:3,1:4}}};)",
                       "f: v:{};",
                   }));
}

TEST_F(EvaluatorScriptTest, SubscriptsSelectFromTableVariables) {
    const Lines got = run(R"(
function probe();
begin
  var t, rows, n, m;
  t := array(10, 20, 30, 40, "name": "x");
  rows := array(array("x": 1, "y": 2), array("x": 3, "y": 4), array("x": 5, "y": 6));
  n := 5;
  m := CreateMatrix(2, 2, array("a", "b"), 1, 2, 3, 4);
  evalcall(@f(t[1], t["name"], t[7], t[1:2], t[:1], t[2:]));
  evalcall(@f(rows[:, "x"], rows[1:2, "y"], rows[0, "x"]));
  evalcall(@f(t[0:1, "x"]));
  evalcall(@f(n[0], m[0], m[0, 1]));
end;
probe();
)");
    ASSERT_EQ(got.size(), 4u);
    // one key selects its element (absent: out stays nil); a range builds a table
    EXPECT_EQ(got[0], "f: i:20; s:x; v:nil; v:{0:20,1:30}; v:{0:10,1:20}; v:{0:30,1:40};");
    // Range bounds are inclusive and results are renumbered from 0, so rows 1 to 2 give {0:4,1:6}.
    // With the single row 0 the result is the plain number, not a table.
    EXPECT_EQ(got[1], "f: v:{0:1,1:3,2:5}; v:{0:4,1:6}; i:1;");
    // elements that are not tables end a multi-level selection quietly: out stays as it was
    // built (an empty table made before the first element failed)
    EXPECT_EQ(got[2], "f: v:{};");
    // a number or a matrix is not subscripted here: out stays nil
    EXPECT_EQ(got[3], "f: v:nil; v:nil; v:nil;");
}

// Here argnames prints a plain and a marked form for each argument and then the collected names,
// while option looks up one named setting among captures.
class IntrospectionScriptTest : public ScriptTest {};

TEST_F(IntrospectionScriptTest, NamesOfEachCaptureForm) {
    const Lines got = run(R"(
function probe(x, o);
begin
  argnames(@x, @@x, @name, @name(1), @@i32(x), @i32(x) as ":id, out", @x as "t", "plain", 5,
           @"abc");
end;
probe(1, 2);
)");
    // The fields are the name, a number, the text given after "as", and ref for captures written
    // with an argument list or noref for bare ones. Plain values print none and stay out of the
    // map, which is sorted and keeps repeated names.
    EXPECT_EQ(got, (Lines{
                       "plain=@|0||noref marked=@|0||noref",
                       "plain=@@|0||noref marked=@@|0||noref",
                       "plain=name|-1||noref marked=@name|-1||noref",
                       "plain=name|-1||ref marked=@name|-1||ref",
                       "plain=@i32|0||ref marked=@@i32|0||ref",
                       "plain=i32|0|:id, out|ref marked=@i32|0|:id, out|ref",
                       "plain=@|0|t|noref marked=@|0|t|noref",
                       "plain=none marked=none",
                       "plain=none marked=none",
                       "plain=abc|-1||noref marked=@abc|-1||noref",
                       "map: @ @ @@ @i32 abc i32 name name",
                   }));
}

TEST_F(IntrospectionScriptTest, OptionsAreFoundWithoutRegardToCase) {
    const Lines got = run(R"(
option("TIMEOUT", @Timeout(5000), @timeout(10), @service("s"));
option("service", @Timeout(5000), @timeout(10), @service("s"));
option("retries", @Timeout(5000));
option("flag", @flag);
argnames(@Timeout(1), @timeout(2), @b(3), @A(4));
)");
    // The first match wins, so TIMEOUT yields 5000 and not 10. A bare @flag is found but reports
    // that it has no value, which differs from absent. The map ignores case when sorting but keeps
    // both spellings of timeout; byte order would put Timeout before b.
    EXPECT_EQ(got, (Lines{
                       "i:5000",
                       "s:s",
                       "absent",
                       "novalue",
                       "plain=Timeout|-1||ref marked=@Timeout|-1||ref",
                       "plain=timeout|-1||ref marked=@timeout|-1||ref",
                       "plain=b|-1||ref marked=@b|-1||ref",
                       "plain=A|-1||ref marked=@A|-1||ref",
                       "map: A b Timeout timeout",
                   }));
}

TEST_F(IntrospectionScriptTest, MemberCallsAndCallTargets) {
    const Lines got = run(R"(
function probe(o);
begin
  argnames(@o.m(1, 2));
  evalcall(@o.m(1), "text", @x);
end;
probe(array());
)");
    // A member call has an empty name and, like plain text, gives no call target. Since x is not
    // declared in this function, @x counts as a bare name.
    EXPECT_EQ(got, (Lines{"plain=|0||ref marked=|0||ref", "map: ", "none", "none", "x:"}));
}

}  // namespace
}  // namespace vyx::test
