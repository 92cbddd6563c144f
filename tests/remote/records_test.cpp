// Payload records at their edges, without a network: what each decoder makes of unusual
// records, the auto-save rule, the table routines, and the generated call texts.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "called_function.h"
#include "catalogue.h"
#include "key_records.h"
#include "program_text.h"
#include "record_tables.h"
#include "records.h"

using namespace vyx::remote;

namespace {

VYX_State* L() { return thread_host_state(); }

// A record built by fill, as a payload.
template <class Fill>
std::string record(Fill&& fill) {
    HostValue v(L());
    fill(VYX_ForceTable(L(), v.get(), 4));
    // The bytes are copied because the stream is a temporary that ends with this statement; a
    // returned view would dangle.
    return std::string(serialise(L(), v.get()).view());
}

// Makes the slot under key a table and returns it, so the caller fills the nested list after it is
// already in place in t.
Hash* list_in(Hash* t, const char* key) { return VYX_ForceTable(L(), VYX_HashSetSZString(L(), t, key), 4); }
void set_int(Hash* t, const char* key, int32_t v) { VYX_SetInt(L(), VYX_HashSetSZString(L(), t, key), v); }
void set_real(Hash* t, const char* key, double v) { VYX_SetReal(L(), VYX_HashSetSZString(L(), t, key), v); }
void set_text(Hash* t, const char* key, const char* v) { VYX_SetString(L(), VYX_HashSetSZString(L(), t, key), v); }

}  // namespace

TEST(RemoteRecords, StatusAndLoginReplies) {
    StatusRecord status;
    // A record without "errormsg" is still a valid status; the message is then absent, which
    // differs from an empty text.
    EXPECT_TRUE(status_reply_decode(record([](Hash* t) { set_int(t, "errorno", 5); }), status));
    EXPECT_EQ(status.code, 5);
    EXPECT_FALSE(status.message.has_value());
    EXPECT_TRUE(status_reply_decode(record([](Hash* t) { set_real(t, "errorno", 5); }), status));
    EXPECT_EQ(status.code, 0);  // a real is no error number
    status.code = 77;
    EXPECT_FALSE(status_reply_decode("not a stream", status));
    EXPECT_EQ(status.code, 77);  // untouched

    LoginReply login;
    ASSERT_TRUE(login_reply_decode(record([](Hash* t) {
                                       set_int(t, "errorno", 0);
                                       // The length is given because the value has a zero inside:
                                       // 3 + 1 + 3 = 7 bytes. The decoder keeps only what comes
                                       // before that zero, "a=1".
                                       VYX_SetBin(L(), VYX_HashSetSZString(L(), t, "usercfg"), "a=1\0b=2", 7);
                                   }),
                                   login));
    EXPECT_EQ(login.user_config, "a=1");
    // The same reply object is used again, so the absent value below also shows that the "a=1" of
    // the previous decode was cleared. "errorno" is missing here, and the record is accepted all
    // the same.
    ASSERT_TRUE(login_reply_decode(record([](Hash* t) { set_int(t, "usercfg", 3); }), login));
    EXPECT_FALSE(login.user_config.has_value());

    // A login request that is no record is refused rather than read as an empty login.
    std::string user = "kept", password;
    double ver = 0;
    EXPECT_FALSE(login_request_decode("not a stream", user, password, ver));
    // A record whose user name is a number is refused as well: being a table is not enough.
    EXPECT_FALSE(login_request_decode(record([](Hash* t) { set_int(t, "username", 1); }), user, password, ver));
    EXPECT_TRUE(login_request_decode(login_request_encode("u", "p").view(), user, password, ver));
    EXPECT_EQ(user + password, "up");
}

// The called function's name is found in one pass, with the results of the two patterns
// "\b(return)[ \t]+(user\([^)]*\)\.)([^(]*)\(" (groups 2 and 3) and "\b(return)[ \t]+([^(]*)\("
// (group 2), the first searched over the whole text before the second.
TEST(RemoteRecords, CalledFunctionName) {
    struct Case {
        std::string body;
        std::string name;
    };
    // One mebibyte of filler, to run the search over very long texts. These cases have their names
    // written out, and the standard regex engine, which can exhaust the stack on such input, is
    // used only on the short texts below.
    const std::string mb(1 << 20, 'x');
    const Case cases[] = {
        {"x := 1;", "Unknown"},
        {"return calc(1);", "calc"},
        {"return user(a).calc(1);", "user(a).calc"},
        {"return f(1); return user(2).g(3);", "user(2).g"},  // the user form wins wherever it is
        {"areturn f(1);", "Unknown"},                          // return must start a word
        {"x.return f(1);", "f"},
        {"return\t f (1);", "f "},
        {"return(1);", "Unknown"},                              // a blank must follow return
        {"return  (1);", ""},
        {"return user(a)x.f(1);", "user"},
        {"return user(a).f;", "user"},
        {"return user(a(b)).f(1);", "user"},                    // the first ')' must be followed by '.'
        {"return user(a\n).\nf(1);", "user(a\n).\nf"},
        {"return \"" + mb + "\";", "Unknown"},
        {"return user(" + mb + ".f(1);", "user"},
        {"return " + mb + "(1);", mb},
    };
    // Just the first 40 characters go into the failure message, since some bodies are over a
    // mebibyte long.
    for (const Case& c : cases) EXPECT_EQ(called_function_name(c.body), c.name) << c.body.substr(0, 40);

    // Short texts of the pieces that matter, against the patterns themselves.
    const std::regex user_form(R"(\b(return)[\ \t]+(user\([^\)]*\)\.)([^\(]*)\()");
    const std::regex plain_form(R"(\b(return)[\ \t]+([^\(]*)\()");
    auto by_patterns = [&](const std::string& body) -> std::string {
        std::smatch m;
        // The user form is tried over the whole text before the plain one gets a turn. For "return
        // f(1); return user(2).g(3);" it gives "user(2)." + "g", although the plain form would
        // match earlier in the text.
        if (std::regex_search(body, m, user_form)) return m[2].str() + m[3].str();
        if (std::regex_search(body, m, plain_form)) return m[2].str();
        return "Unknown";
    };
    // Whole tokens instead of single characters, so that "return" and "user(" turn up often in
    // short texts. The letters, the underscore and the byte outside ASCII try out the word
    // boundary before "return".
    const char* pieces[] = {"return", " ", "\t", "user(", "(", ")", ".", "x", "_", "\n", "r", "\xc4"};
    // A fixed seed, and plain remainders instead of a standard distribution, whose results may
    // differ between libraries: each run tries the same texts.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        std::string body;
        // From 0 to 11 pieces, so the empty text occurs too.
        const int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) body += pieces[rng() % (sizeof pieces / sizeof pieces[0])];
        ASSERT_EQ(called_function_name(body), by_patterns(body)) << body;
    }
}

TEST(RemoteRecords, RunRequestsAndReplies) {
    TObject* request = run_request_new(L(), "return 1;");
    TObject* sysparam = nullptr;
    ASSERT_TRUE(table_lookup(L(), request, "sysparam", &sysparam));
    // sysparam is looked up inside the request, so it is read before the request is freed.
    EXPECT_EQ(VYX_HashCount(static_cast<Hash*>(vyx_payload_ptr(sysparam))), 1);  // "@FindRule@" = 0
    VYX_FreeObj(L(), request);

    struct Case {
        const char* body;
        const char* name;
    };
    for (const Case& c : {Case{"x := 1;", "Unknown"}, Case{"return calc(1);", "calc"},
                          Case{"return user(a).calc(1);", "user(a).calc"}}) {
        RunRequestText text;
        // A nil value is no request and must be refused, not read as one with an empty body.
        ASSERT_TRUE(run_request_read(VYX_GetGlobalNilObj(), text) == false);
        HostValue v(L());
        set_text(VYX_ForceTable(L(), v.get(), 4), "body", c.body);
        ASSERT_TRUE(run_request_read(v.get(), text));
        EXPECT_EQ(text.name, c.name) << c.body;
        EXPECT_EQ(text.parameters, "");  // no "sysparam": no text
    }

    // A reply with a result and an environment: both streams decode to their values.
    HostValue result(L()), env(L());
    VYX_SetInt(L(), result.get(), 12);
    set_text(VYX_ForceTable(L(), env.get(), 4), "e", "v");
    const Stream reply = run_reply_encode(L(), result.get(), env.get(), 0, -1);
    HostValue decoded(L()), inner(L());
    ASSERT_TRUE(decode_payload(L(), reply.view(), decoded));
    // Inside the reply the environment is stored as the bytes of a stream of its own. Reading "e"
    // therefore takes two decodes: the reply first, then the bytes under "env".
    ASSERT_TRUE(decode_payload(L(), value_bytes(member(L(), decoded.get(), "env")), inner));
    EXPECT_EQ(member_string(L(), inner.get(), "e"), "v");
    RunReplyValues values;
    ASSERT_TRUE(run_reply_read(L(), reply.view(), values));
    EXPECT_EQ(vyx_payload_int(values.data), 12);
    EXPECT_EQ(VYX_HashCount(static_cast<Hash*>(vyx_payload_ptr(values.env))), 0);  // env bytes are not read
    // run_reply_read passes both values to the caller, who frees them, even though the environment
    // is just a fresh empty table.
    VYX_FreeObj(L(), values.data);
    VYX_FreeObj(L(), values.env);
}

TEST(RemoteRecords, BackgroundRunLists) {
    const Stream two = bgrun_list_encode({{1.5, "a", 100, 0}, {2.5, "b", 101, 10}});
    BackgroundRunList list;
    ASSERT_TRUE(bgrun_list_decode(two.view(), list));
    ASSERT_EQ(list.runs.size(), 2u);
    EXPECT_EQ(list.runs[1].name, "b");
    // Four parallel lists of three rows each, correct except that the last submit time is a real
    // where the others are int32. Reading stops at that row, so rows 0 and 1 remain.
    const std::string real_at_2 = record([](Hash* t) {
        for (const char* key : {"FuncHandle", "FuncName", "SubmitTime", "ElapsedTime"}) {
            Hash* l = list_in(t, key);
            for (int32_t i = 0; i < 3; ++i) {
                TObject* slot = VYX_HashSetInt(L(), l, i);
                if (std::string(key) == "FuncHandle") VYX_SetReal(L(), slot, i);
                else if (std::string(key) == "FuncName") VYX_SetString(L(), slot, "n");
                else if (std::string(key) == "SubmitTime" && i == 2) VYX_SetReal(L(), slot, 1);
                else VYX_SetInt(L(), slot, i);
            }
        }
    });
    ASSERT_TRUE(bgrun_list_decode(real_at_2, list));
    // The list still held two runs from the first decode; a decoder that appended would give 4
    // here.
    EXPECT_EQ(list.runs.size(), 2u);
    // An error reply that also lacks the "ElapsedTime" list.
    EXPECT_FALSE(bgrun_list_decode(record([](Hash* t) {
                                       set_int(t, "errorno", 4);
                                       for (const char* key : {"FuncHandle", "FuncName", "SubmitTime"}) list_in(t, key);
                                   }),
                                   list));
    double handle = 0;
    // A handle has to be a real; the int32 3 is not converted.
    EXPECT_FALSE(bgrun_handle_decode(record([](Hash* t) { set_int(t, "FuncHandle", 3); }), handle));
}

TEST(RemoteRecords, KeyRecordEdges) {
    StatusRecord status;
    int32_t type = 0, stamp = 0;
    std::string name;
    double datetime = 0;
    // With an error number in the record the decoder hands out the status only. The type in the
    // record is 1, but the caller's 0 stays.
    EXPECT_FALSE(key_stamp_reply_decode(record([](Hash* t) {
                                            set_int(t, "errorno", 3);
                                            set_text(t, "errormsg", "m");
                                            set_int(t, "type", 1);
                                        }),
                                        status, type, stamp, name, datetime));
    EXPECT_EQ(status.code, 3);
    EXPECT_EQ(type, 0);  // no key fields handed out

    std::vector<KeyListEntry> entries;
    // Builds a key list whose two columns can differ in length, with stamps counting up from 10.
    // lists(0, 3, 2) has the stamps 10, 11 and 12 but only two names, and the shorter column
    // decides: two entries.
    auto lists = [](int32_t errorno, int stamps, int names) {
        return record([=](Hash* t) {
            set_int(t, "errorno", errorno);
            set_int(t, "type", 1);
            Hash* s = list_in(t, "lastmodified");
            Hash* n = list_in(t, "key");
            for (int32_t i = 0; i < stamps; ++i) VYX_SetInt(L(), VYX_HashSetInt(L(), s, i), 10 + i);
            for (int32_t i = 0; i < names; ++i) VYX_SetString(L(), VYX_HashSetInt(L(), n, i), "k");
        });
    };
    ASSERT_TRUE(key_list_decode(lists(0, 3, 2), status, type, entries));
    EXPECT_EQ(entries.size(), 2u);
    // Emptied so that the two entries counted below must come from the next decode and not from
    // the last one.
    entries.clear();
    // Unlike the stamp reply above, a list with an error number is still read: code 7 and both
    // entries are handed out.
    ASSERT_TRUE(key_list_decode(lists(7, 2, 2), status, type, entries));
    EXPECT_EQ(status.code, 7);
    EXPECT_EQ(entries.size(), 2u);

    // A date of 0 is not written.
    HostValue v(L());
    ASSERT_TRUE(decode_payload(L(), key_data_encode(1, 2, "k", "d").view(), v));
    EXPECT_EQ(member(L(), v.get(), "datetime"), nullptr);

    // The auto-save flag.
    struct Case {
        int kind;  // 0 int32, 1 real, 2 int64, 3 missing
        double value;
        bool expected;
    };
    // Reals very close to 1 or -1 count as set and 0.4 does not, so the flag is not simply "not
    // zero" for reals. For both integer kinds the non-zero values tried, 2 and 5, count as set.
    // Values between 0.4 and nearly 1 are not pinned down here.
    for (const Case& c : {Case{1, 0.9999995, true}, Case{1, 0.4, false}, Case{1, -0.9999995, true},
                          Case{0, 2, true}, Case{0, 0, false}, Case{2, 5, true}, Case{3, 0, false}}) {
        TObject t;
        // Kind 3 matches none of the assignments below, so the value stays nil and stands for a
        // missing flag.
        vyx_init_nil(&t);
        if (c.kind == 0) VYX_SetInt(L(), &t, static_cast<int32_t>(c.value));
        if (c.kind == 1) VYX_SetReal(L(), &t, c.value);
        if (c.kind == 2) VYX_SetInt64(L(), &t, static_cast<int64_t>(c.value));
        EXPECT_EQ(key_auto_save(&t), c.expected) << c.kind << " " << c.value;
    }
    ByteBuffer data;
    bool auto_save = false;
    // The record has no key data, so decoding fails. auto_save went in as false and comes out
    // true, which means the output is written even on failure; a caller cannot count on its own
    // value surviving.
    EXPECT_FALSE(key_upload_decode(record([](Hash* t) { set_text(t, "keyname", "k"); }), type, name, data, auto_save));
    EXPECT_TRUE(auto_save);  // stopped before the flag was read
    ASSERT_TRUE(key_upload_decode(key_upload_encode(4, "k", "bytes", 1, 0).view(), type, name, data, auto_save));
    EXPECT_EQ(data.view(), "bytes");
    int32_t only_type = -1;
    EXPECT_TRUE(key_type_decode(record([](Hash* t) { set_text(t, "type", "x"); }), only_type));
    EXPECT_EQ(only_type, -1);  // any table; the type only when it is an int32
}

TEST(RemoteRecords, TableRoutines) {
    HostValue table(L());
    Hash* t = VYX_ForceTable(L(), table.get(), 4);
    VYX_SetInt(L(), VYX_HashSetInt(L(), t, 0), 1);
    // Key 1 is left out on purpose. The array runs from 0 to the highest integer key, so keys 0
    // and 2 give three values with a nil in the middle.
    VYX_SetString(L(), VYX_HashSetInt(L(), t, 2), "x");
    TObject* values = nullptr;
    int32_t count = 0;
    table_to_values(L(), table.get(), &values, &count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(vyx_payload_int(&values[0]), 1);
    EXPECT_EQ(vyx_type(&values[1]), VT_NIL);
    EXPECT_STREQ(VYX_AsString(&values[2]), "x");
    // The array belongs to the caller, who must free it with the count that came with it.
    VYX_FreeObjs(L(), values, count);
    HostValue text_only(L());
    set_text(VYX_ForceTable(L(), text_only.get(), 4), "k", "v");
    // values and count still hold the results of the previous call. A table with text keys alone
    // resets them to null and 0, so there is nothing to free.
    table_to_values(L(), text_only.get(), &values, &count);
    EXPECT_EQ(values, nullptr);
    EXPECT_EQ(count, 0);

    // In-place scalars release what the value held.
    TObject v;
    vyx_init_nil(&v);
    VYX_SetString(L(), &v, "text");
    value_assign_real(L(), &v, 2.5);
    EXPECT_EQ(vyx_payload_real(&v), 2.5);
    value_assign_int(L(), &v, 3);
    EXPECT_EQ(vyx_type(&v), VT_INT);

    HostValue rows(L());
    // rows is not a table yet: the call creates the outer table and row 4 inside it. v is the int
    // 3 from above and remains usable, as the later copies show.
    EXPECT_TRUE(row_field_put(L(), rows.get(), 4, "id", &v));
    TObject* field = nullptr;
    ASSERT_TRUE(row_field_get(L(), rows.get(), 4, "id", &field));
    EXPECT_EQ(vyx_payload_int(field), 3);
    EXPECT_FALSE(row_field_get(L(), rows.get(), 5, "id", &field));
    // A null target is reported with false.
    EXPECT_FALSE(value_put_copy(L(), nullptr, "k", &v, true));
    // Adds a text key beside row 4. The row count of 1 below shows that text keys are not counted
    // as rows.
    EXPECT_TRUE(value_put_copy(L(), rows.get(), "k", &v, true));
    int32_t count_rows = -1;
    EXPECT_FALSE(row_list_check(rows.get(), count_rows));  // a row at 4 only
    EXPECT_EQ(count_rows, 1);
    HostValue empty(L());
    VYX_ForceTable(L(), empty.get(), 4);
    // An empty table is a valid list with no rows, unlike the one above whose single row does not
    // sit at 0.
    EXPECT_TRUE(row_list_check(empty.get(), count_rows));
    EXPECT_EQ(count_rows, 0);

    // Setting the flag returns the value it had before. The last call puts that value back, so
    // later tests find the flag as it was.
    const uint8_t before = record_flag_set(7);
    EXPECT_EQ(record_flag_get(), 7);
    EXPECT_EQ(record_flag_set(before), 7);
}

TEST(RemoteRecords, GeneratedCallTexts) {
    // With arguments the program first fetches the "Paras" array and then passes its elements by
    // index; without any it skips the fetch, as the next line shows.
    EXPECT_EQ(call_program_text("sum", 2), "Paras:=GetSysParam(\"Paras\"); return sum(Paras[0],Paras[1]);");
    EXPECT_EQ(call_program_text("f", 0), "return f();");
    auto form = parse_call_program(call_program_text("sum", 3));
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->function, "sum");
    EXPECT_EQ(form->arguments, 3);
    EXPECT_EQ(parse_call_program("return f();")->arguments, 0);
    // A literal argument is never generated, and in the next case the blank after the comma
    // already makes the text a foreign one. The reader accepts the generator's exact spelling, not
    // every equivalent call.
    EXPECT_FALSE(parse_call_program("return f(1);").has_value());
    EXPECT_FALSE(parse_call_program("Paras:=GetSysParam(\"Paras\"); return f(Paras[0], Paras[1]);").has_value());
    // The first 36 characters are the fixed text up to and including "return ", so the comparison
    // starts at the function's name. Twelve arguments take the indexes past 9 into two digits.
    EXPECT_EQ(call_program_text("f", 12).substr(36), "f(Paras[0],Paras[1],Paras[2],Paras[3],Paras[4],Paras[5],Paras[6],"
                                                     "Paras[7],Paras[8],Paras[9],Paras[10],Paras[11]);");
    const std::string text = program_with_code("var x;", "return 1;");
    EXPECT_EQ(text, "program client_plugin;\n\t\t\tvar x;\n\t\t\tBEGIN\n\t\t\t  return 1;\n\t\t\tEND.\n\t\t\t ");
    // The split gives back both parts without the line breaks and tabs that the frame put around
    // them.
    auto parts = split_program_with_code(text);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->first, "var x;");
    EXPECT_EQ(parts->second, "return 1;");
}

namespace {

// What a generated call is by definition: the body the generator makes for the name before the
// first '(' and the number of "Paras[" after it, written out here independently.
std::optional<CallForm> call_form_by_definition(std::string_view body) {
    const std::string_view head = "Paras:=GetSysParam(\"Paras\"); return ";
    // substr shortens the range when the body is shorter than the head, so short texts simply
    // compare unequal.
    const bool with_arguments = body.substr(0, head.size()) == head;
    std::string_view rest;
    if (with_arguments) rest = body.substr(head.size());
    else if (body.substr(0, 7) == "return ") rest = body.substr(7);
    else return std::nullopt;
    const auto paren = rest.find('(');
    // Without a '(' there is no call, and with one at position 0 the name would be empty, as in
    // "return ();".
    if (paren == std::string_view::npos || paren == 0) return std::nullopt;
    CallForm form;
    form.function = std::string(rest.substr(0, paren));
    // The search starts at the '(' so that a "Paras[" inside the name is not counted, and moves on
    // by 6, the length of "Paras[".
    for (auto at = rest.find("Paras[", paren); at != std::string_view::npos; at = rest.find("Paras[", at + 6))
        ++form.arguments;
    std::string expected;
    if (!with_arguments) {
        // Whatever was counted is dropped here. "return f(Paras[0]);" counts 1, but the rebuilt
        // text is "return f();", so the comparison at the end refuses it.
        form.arguments = 0;
        expected = "return " + form.function + "();";
    } else {
        // The fetching head without arguments is refused, since the generator leaves the head out
        // in that case. The upper limit comes before the rebuild, which bounds the work of the
        // loop below.
        if (form.arguments < 1 || form.arguments > kMaxCallArguments) return std::nullopt;
        expected = std::string(head) + form.function + "(";
        for (int64_t i = 0; i < form.arguments; ++i)
            expected += (i ? ",Paras[" : "Paras[") + std::to_string(i) + "]";
        expected += ");";
    }
    // The count alone proves nothing: "f(Paras[0],Paras[2]);" counts 2, but the rebuilt text has
    // Paras[1] in second place. Comparing whole texts catches wrong indexes, stray blanks and
    // anything after the end.
    if (expected != body) return std::nullopt;
    return form;
}

void expect_same_reading(const std::string& body) {
    const auto parsed = parse_call_program(body);
    const auto defined = call_form_by_definition(body);
    // Presence is compared first, because the members may be read only when both hold a value. A
    // failing ASSERT leaves just this helper, so the caller's loop goes on with the next text.
    ASSERT_EQ(parsed.has_value(), defined.has_value()) << body;
    if (parsed) {
        EXPECT_EQ(parsed->function, defined->function) << body;
        EXPECT_EQ(parsed->arguments, defined->arguments) << body;
    }
}

}  // namespace

// The one-pass reading of generated calls accepts exactly the texts the generator makes: edge
// cases, then random edits of generated texts.
TEST(RemoteRecords, GeneratedCallsAreReadByTheirDefinition) {
    const std::string head = "Paras:=GetSysParam(\"Paras\"); return ";
    // Mostly near misses, but not all: "return a b();" and the name "Paras[" are accepted, since
    // any non-empty text before the first '(' counts as a name. No expected result is listed; each
    // text is judged by the definition.
    const std::vector<std::string> cases = {
        "return f();", "return f()", "return f(); ", "return ();", "return f(Paras[0]);", "return a b();",
        head + "f();", head + "f(Paras[1]);", head + "f(Paras[01]);", head + "f(Paras[-0]);",
        head + "f(Paras[0],,Paras[1]);", head + "f(Paras[0],Paras[1],);", head + "f(Paras[0]));",
        head + "f(Paras[0]);;", head + "f(Paras[0], Paras[1]);", head + "f(g(Paras[0]));",
        head + "f((Paras[0]);", head + "(Paras[0]);", head + "f Paras[0]);", head + "f(Paras[0]",
        head + "f(Paras[0],Paras[2]);", head + "f(Paras[0]Paras[1]);", head + "f(Paras[0],Paras[1]);",
        head + "Paras[(Paras[0]);", "", "return", head,
    };
    for (const auto& c : cases) expect_same_reading(c);
    // The sizes sit around the points where an index gains a digit, with a few large ones to
    // exercise long texts.
    for (int64_t n : {1, 2, 9, 10, 11, 100, 1000, 5000}) {
        expect_same_reading(call_program_text("fn", n));
        ASSERT_EQ(parse_call_program(call_program_text("fn", n))->arguments, n);
    }
    std::mt19937 rng(26);
    // Nearly all of these characters also occur in generated calls, so an edit tends to give a
    // text that is almost right, which is harder to refuse than random noise.
    const std::string alphabet = "Paras[](),;01289 f";
    for (int round = 0; round < 20000; ++round) {
        // Between 0 and 13 arguments, which covers the form without the fetch as well as two-digit
        // indexes.
        std::string body = call_program_text(round % 3 ? "svc" : "g", static_cast<int64_t>(rng() % 14));
        for (int edits = 1 + static_cast<int>(rng() % 2); edits > 0; --edits) {
            // The position may equal the length, which lets an insertion append at the end.
            // Erasing and replacing do nothing there.
            const std::size_t at = rng() % (body.size() + 1);
            const char c = alphabet[rng() % alphabet.size()];
            switch (rng() % 3) {
            case 0: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), c); break;
            case 1: if (at < body.size()) body.erase(at, 1); break;
            default: if (at < body.size()) body[at] = c; break;
            }
        }
        // An edit can leave a valid text, for example by changing a letter of the name or
        // replacing a character with itself. That is why both readings are compared instead of
        // expecting a refusal.
        expect_same_reading(body);
    }
}
