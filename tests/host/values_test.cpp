// Value records: setters, readers, ownership, release and copy.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "test_support.h"

TEST(Values, NarrowStringsCountTheTerminatorInTheLengthWord) {
    Value a;
    VYX_SetStringEx(nullptr, a.get(), "ab\0c", 4);
    EXPECT_EQ(a.v.type, VT_STRING);
    EXPECT_EQ(+a.v.length, 5);
    EXPECT_EQ(a.v.ownership, VYX_OWNED);
    EXPECT_EQ(VYX_StringLen(a.get()), 4);
    EXPECT_EQ(std::memcmp(VYX_AsString(a.get()), "ab\0c\0", 5), 0);

    VYX_SetString(nullptr, a.get(), "hello");
    EXPECT_EQ(+a.v.length, 6);
    EXPECT_STREQ(VYX_AsString(a.get()), "hello");
}

// Texts beyond the shared limits give nil from the setters (the interpreter reports "string too
// long" from the same limits before it builds such a text).
TEST(Values, TextsBeyondTheLimitsGiveNil) {
    static const char narrow[4] = "abc";
    static const char16_t wide[4] = u"abc";
    Value a;
    VYX_SetInt(nullptr, a.get(), 1);
    VYX_SetStringEx(nullptr, a.get(), narrow, VYX_MAX_NARROW_TEXT + 1);
    EXPECT_EQ(a.v.type, VT_NIL);
    VYX_SetInt(nullptr, a.get(), 1);
    VYX_SetWStringEx(nullptr, a.get(), wide, VYX_MAX_WIDE_TEXT + 1);
    EXPECT_EQ(a.v.type, VT_NIL);
    static_assert(VYX_MAX_NARROW_TEXT + 1 == INT32_MAX, "the length word counts the terminator");
}

TEST(Values, BinariesKeepExactLengthAndAHiddenTerminator) {
    Value a;
    VYX_SetBin(nullptr, a.get(), "xyz", 3);
    EXPECT_EQ(a.v.type, VT_BINARY);
    EXPECT_EQ(+a.v.length, 3);
    EXPECT_EQ(static_cast<const char*>(vyx_payload_ptr(&a.v))[3], '\0');

    char* block = static_cast<char*>(VYX_Malloc(4));
    std::memcpy(block, "abcd", 4);
    VYX_SetBin2(nullptr, a.get(), block, 4, 1);
    EXPECT_EQ(+a.v.length, 4);
    EXPECT_STREQ(VYX_AsString(a.get()), "abcd");  // the terminator the host appended

    VYX_SetBin(nullptr, a.get(), nullptr, 0);
    EXPECT_EQ(+a.v.length, 0);
    EXPECT_STREQ(VYX_AsString(a.get()), "");
}

TEST(Values, WideStringsCountUnitsAndReadAsGb18030) {
    Value w;
    VYX_SetWString(nullptr, w.get(), u"\u4e2d\u6587");
    EXPECT_EQ(w.v.type, VT_WSTRING);
    EXPECT_EQ(+w.v.length, 3);
    EXPECT_EQ(VYX_StringLen(w.get()), 2);
    EXPECT_EQ(VYX_WStringLen(w.get()), 2);
    EXPECT_STREQ(VYX_AsString(w.get()), "\xD6\xD0\xCE\xC4");
    vyx_release_thread_arena();

    Value n;
    VYX_SetString(nullptr, n.get(), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(VYX_WStringLen(n.get()), 2);
    EXPECT_EQ(std::u16string(VYX_AsWString(n.get())), u"\u4e2d\u6587");
    vyx_release_thread_arena();
}

TEST(Values, BooleansAreMarkedReals) {
    Value b;
    VYX_SetBool(nullptr, b.get(), 7);
    EXPECT_EQ(b.v.type, VT_REAL);
    EXPECT_EQ(+b.v.length, VYX_BOOL_MARK);
    EXPECT_EQ(VYX_AsDouble(b.get()), 1.0);
    EXPECT_TRUE(VYX_AsBool(b.get()));
    VYX_SetReal(nullptr, b.get(), 0.0);
    EXPECT_EQ(+b.v.length, 0);  // a plain real again
    EXPECT_FALSE(VYX_AsBool(b.get()));
}

TEST(Values, NumberReadersTruncateAndSaturate) {
    struct Case {
        double real;
        int32_t as_int;
        int64_t as_int64;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {2.9, 2, 2},
        {-2.9, -2, -2},
        {1e12, INT32_MAX, 1000000000000},
        {-1e12, INT32_MIN, -1000000000000},
        {1e30, INT32_MAX, INT64_MAX},
        {nan, 0, 0},
    };
    for (const Case& c : cases) {
        Value v;
        VYX_SetReal(nullptr, v.get(), c.real);
        EXPECT_EQ(VYX_AsInt(v.get()), c.as_int) << c.real;
        EXPECT_EQ(VYX_AsInt64(v.get()), c.as_int64) << c.real;
    }
    Value big;
    VYX_SetInt64(nullptr, big.get(), INT64_C(5000000000));
    EXPECT_EQ(VYX_AsInt(big.get()), INT32_MAX);
    EXPECT_EQ(VYX_AsDouble(big.get()), 5e9);
}

TEST(Values, TypeTestsAndReadersTreatNullAsNil) {
    EXPECT_TRUE(VYX_NilCheck(nullptr));
    EXPECT_FALSE(VYX_NumberCheck(nullptr));
    EXPECT_STREQ(VYX_AsString(nullptr), "");
    EXPECT_EQ(VYX_AsInt(nullptr), 0);
    EXPECT_EQ(VYX_GetType(nullptr), VT_NIL);
    EXPECT_EQ(std::u16string(VYX_AsWString(nullptr)), u"");

    Value s, b, w, i, blob;
    VYX_SetString(nullptr, s.get(), "x");
    VYX_SetStringBlock(nullptr, b.get(), "key", -1);
    VYX_SetWString(nullptr, w.get(), u"x");
    VYX_SetInt64(nullptr, i.get(), 1);
    VYX_SetBin(nullptr, blob.get(), "x", 1);
    EXPECT_TRUE(VYX_StringCheckAll(s.get()) && VYX_StringCheckAll(b.get()) && VYX_StringCheckAll(w.get()));
    EXPECT_TRUE(VYX_StringCheck(b.get()));
    EXPECT_FALSE(VYX_StringCheck(w.get()));
    EXPECT_FALSE(VYX_StringCheckCompatible(blob.get()));
    EXPECT_TRUE(VYX_NumberCheck(i.get()));
    EXPECT_EQ(VYX_StringLen(b.get()), 3);
    EXPECT_STREQ(VYX_AsString(b.get()), "key");
}

TEST(Values, FreeObjectContentKeepsLengthAndOwnership) {
    Value owned;
    VYX_SetString(nullptr, owned.get(), "abc");
    VYX_FreeObjectContent(nullptr, owned.get());
    EXPECT_EQ(owned.v.type, VT_NIL);
    EXPECT_EQ(vyx_payload_ptr(&owned.v), nullptr);
    EXPECT_EQ(+owned.v.length, 4);
    EXPECT_EQ(owned.v.ownership, VYX_OWNED);

    static const char literal_text[] = "borrowed";
    Value borrowed;
    VYX_SetConstStringEx(nullptr, borrowed.get(), literal_text, -1);
    EXPECT_EQ(borrowed.v.ownership, VYX_BORROWED);
    EXPECT_EQ(+borrowed.v.length, 9);
    EXPECT_EQ(VYX_AsString(borrowed.get()), literal_text);
    VYX_FreeObjectContent(nullptr, borrowed.get());  // must not free the literal
    EXPECT_EQ(borrowed.v.type, VT_NIL);
    EXPECT_EQ(borrowed.v.ownership, VYX_BORROWED);
}

TEST(Values, SettersAcceptTheirOwnText) {
    Value v;
    VYX_SetString(nullptr, v.get(), "same text");
    VYX_SetString(nullptr, v.get(), VYX_AsString(v.get()));
    EXPECT_STREQ(VYX_AsString(v.get()), "same text");
}

TEST(Values, DeepCopyDuplicatesTextAndTables) {
    Value src;
    Hash* t = VYX_ForceTable(nullptr, src.get(), 0);
    VYX_SetString(nullptr, VYX_HashSetSZString(nullptr, t, "name"), "value");
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, 0), 42);

    Value copy;
    VYX_SetString(nullptr, copy.get(), "released first");
    VYX_DupObject(nullptr, copy.get(), src.get(), 1);
    ASSERT_EQ(copy.v.type, VT_TABLE);
    Hash* c = static_cast<Hash*>(vyx_payload_ptr(&copy.v));
    EXPECT_NE(c, t);
    TObject* name = VYX_HashGetSZString(nullptr, c, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_NE(vyx_payload_ptr(name), vyx_payload_ptr(VYX_HashGetSZString(nullptr, t, "name")));
    VYX_SetInt(nullptr, VYX_HashGetInt(t, 0), 7);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(c, 0)), 42);
}

TEST(Values, CopyHandlesAliasingAndNull) {
    Value v;
    Hash* t = VYX_ForceTable(nullptr, v.get(), 0);
    VYX_SetString(nullptr, VYX_HashSetInt(nullptr, t, 0), "inner");
    // Copying an element over the table that holds it.
    VYX_DupObject(nullptr, v.get(), VYX_HashGetInt(t, 0), 1);
    EXPECT_STREQ(VYX_AsString(v.get()), "inner");

    EXPECT_EQ(VYX_DupObject(nullptr, v.get(), v.get(), 1), v.get());
    EXPECT_STREQ(VYX_AsString(v.get()), "inner");
    VYX_DupObject(nullptr, v.get(), nullptr, 1);
    EXPECT_EQ(v.v.type, VT_NIL);
}

// Every holder of a table beyond the first is counted once in extra_refs, whatever kind of hold
// it is, and every release takes one off: a shallow copy is a holder like any other, so while it
// lives the table is shared and a write through either record goes into a copy of its own.
TEST(Values, AShallowCopyIsAHolderLikeAnyOther) {
    Value a, b;
    Hash* t = VYX_ForceTable(nullptr, a.get(), 0);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, t, 0), 10);
    VYX_DupObject(nullptr, b.get(), a.get(), 0);
    EXPECT_EQ(vyx_payload_ptr(&b.v), t);
    EXPECT_EQ(t->extra_refs, 1);

    // A write through the shallow copy leaves the original as it was.
    Hash* own = VYX_ForceTable(nullptr, b.get(), 0);
    EXPECT_NE(own, t);
    VYX_SetInt(nullptr, VYX_HashSetInt(nullptr, own, 0), 99);
    EXPECT_EQ(VYX_AsInt(VYX_HashGetInt(t, 0)), 10);
    EXPECT_EQ(t->extra_refs, 0);  // the copy let go of t when it took its own

    // Released in either order, the last holder frees the table (LeakSanitizer checks).
    VYX_DupObject(nullptr, b.get(), a.get(), 0);
    VYX_FreeObjectContent(nullptr, a.get());
    EXPECT_EQ(t->extra_refs, 0);
    EXPECT_EQ(VYX_ForceTable(nullptr, b.get(), 0), t);  // b is the only holder left: no copy
}

// Holders taken and let go on several threads at once keep the count exact: the table survives
// all of them and no longer counts as shared afterwards.
TEST(Values, HoldsFromSeveralThreadsKeepTheCountExact) {
    Value a;
    Hash* t = VYX_ForceTable(nullptr, a.get(), 0);
    VYX_SetString(nullptr, VYX_HashSetInt(nullptr, t, 0), "kept");
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&a] {
            for (int r = 0; r < kRounds; ++r) {
                TObject copy;
                vyx_init_nil(&copy);
                VYX_DupObject(nullptr, &copy, a.get(), 0);
                VYX_FreeObjectContent(nullptr, &copy);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(t->extra_refs, 0);
    EXPECT_EQ(VYX_ForceTable(nullptr, a.get(), 0), t);
    EXPECT_STREQ(VYX_AsString(VYX_HashGetInt(t, 0)), "kept");
}

TEST(Values, HeapRecordsStartNil) {
    TObject* arr = VYX_NewObjects(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(arr[i].type, VT_NIL);
        EXPECT_EQ(arr[i].ownership, VYX_OWNED);
        EXPECT_EQ(+arr[i].length, 0);
    }
    VYX_SetString(nullptr, &arr[1], "owned");
    VYX_FreeObjs(nullptr, arr, 3);

    TObject* one = VYX_NewObject(nullptr);
    VYX_SetString(nullptr, one, "x");
    VYX_FreeObj(nullptr, one);

    TObject* nil = VYX_GetGlobalNilObj();
    EXPECT_EQ(nil, VYX_GetGlobalNilObj());
    EXPECT_TRUE(VYX_NilCheck(nil));
}

TEST(Values, MemoryFunctions) {
    char* s = VYX_StrdupEx("abcdef", 3);
    EXPECT_STREQ(s, "abc");
    s = static_cast<char*>(VYX_Realloc2(s, 100));
    EXPECT_STREQ(s, "abc");
    VYX_Free(s);
    VYX_Free(nullptr);
}

TEST(CodePages, ConvertBetweenUtf8Gb18030AndUtf16) {
    std::string mbcs = utf8_to_mbcs("\xE4\xB8\xAD\xE6\x96\x87");  // two CJK characters
    EXPECT_EQ(mbcs, "\xD6\xD0\xCE\xC4");
    size_t units = 0;
    char16_t* wide = vyx_mbcs_to_utf16(mbcs.data(), mbcs.size(), &units);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide, units), u"\u4e2d\u6587");
    size_t n = 0;
    char* back = vyx_utf16_to_mbcs(wide, units, &n);
    EXPECT_EQ(std::string(back, n), mbcs);
    char* utf8 = vyx_mbcs_to_utf8(back, n, &n);
    EXPECT_EQ(std::string(utf8, n), "\xE4\xB8\xAD\xE6\x96\x87");
    VYX_Free(wide);
    VYX_Free(back);
    VYX_Free(utf8);

    EXPECT_EQ(vyx_utf8_to_mbcs("\xFF\xFE", 2, &n), nullptr);  // not UTF-8
}

// The exported conversions refuse text that does not convert; the value readers never fail and
// give one "?" for each piece of it (a byte that starts no GB18030 sequence, a lone surrogate).
TEST(CodePages, TextThatDoesNotConvert) {
    size_t n = 0;
    EXPECT_EQ(vyx_mbcs_to_utf8("a\xFF", 2, &n), nullptr);
    EXPECT_EQ(vyx_mbcs_to_utf16("a\x81", 2, &n), nullptr);
    EXPECT_EQ(vyx_utf16_to_mbcs(u"a\xD800", 2, &n), nullptr);
    EXPECT_EQ(vyx_utf8_to_mbcs("\xED\xA0\x80", 3, &n), nullptr);  // an encoded surrogate

    struct Case {
        const char* narrow;
        const char16_t* wide;
    };
    const Case narrow_cases[] = {
        {"a\xFF" "b", u"a?b"},
        {"\xD6\xD0\x81", u"\u4e2d?"},
        {"\x81\x30", u"?0"},  // a four-byte form cut short: the lead byte alone is bad
    };
    for (const Case& c : narrow_cases) {
        Value v;
        VYX_SetString(nullptr, v.get(), c.narrow);
        EXPECT_EQ(std::u16string(VYX_AsWString(v.get())), c.wide) << c.narrow;
        EXPECT_EQ(VYX_WStringLen(v.get()), static_cast<int32_t>(std::char_traits<char16_t>::length(c.wide)));
        vyx_release_thread_arena();
    }
    const Case wide_cases[] = {
        {"a?b", u"a\xD800" "b"},
        {"?\xD6\xD0", u"\xDC00\u4e2d"},
        {"??", u"\xDBFF\xDBFF"},
    };
    for (const Case& c : wide_cases) {
        Value v;
        VYX_SetWString(nullptr, v.get(), c.wide);
        EXPECT_STREQ(VYX_AsString(v.get()), c.narrow);
        vyx_release_thread_arena();
    }
}

TEST(Errors, PendingErrorBelongsToTheRaisingThread) {
    VYX_SetError(nullptr, "bad argument");
    std::thread([] {
        char* other = nullptr;
        EXPECT_EQ(vyx_take_error(&other), 0);
    }).join();
    char* message = nullptr;
    ASSERT_EQ(vyx_take_error(&message), 1);
    EXPECT_STREQ(message, "bad argument");
    VYX_Free(message);
    EXPECT_EQ(vyx_take_error(&message), 0);
}

TEST(States, CurrentStateIsPerThreadWithAFallback) {
    VYX_State* fallback = vyx_current_state();
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(fallback->frame, nullptr);
    EXPECT_EQ(fallback->slot_accessor(fallback, 0), nullptr);
    VYX_State mine{};
    vyx_set_current_state(&mine);
    EXPECT_EQ(vyx_current_state(), &mine);
    std::thread([fallback] { EXPECT_EQ(vyx_current_state(), fallback); }).join();
    vyx_set_current_state(nullptr);
    EXPECT_EQ(vyx_current_state(), fallback);
}
