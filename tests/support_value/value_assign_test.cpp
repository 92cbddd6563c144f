/*
 * Checks how a value passes from one record to another and how its content is let go. The
 * ownership byte says who frees a text buffer: an assignment without duplication hands an owned
 * buffer over and leaves the source borrowed, and one with duplication gives the destination a
 * buffer of its own. Many checks compare the 18 record bytes directly, because which bytes are
 * written depends on the source's type and on the raw copy mark.
 */
#include <algorithm>

#include "host_fixture.h"
#include "value/typed_value.h"
#include "value/value_ops.h"

namespace vyx::test {
namespace {

class ValueAssignTest : public HostTest {};

TEST_F(ValueAssignTest, StringWithoutDupMovesTheBuffer) {
    TObject* src = str("hello");
    TObject* dst = local();
    const Bytes before = bytes_of(*src);
    // The result is false for a move and true for a deep copy, as the next test shows. After the
    // move both records point at the same buffer, but only dst frees it, so src is usable only as
    // long as dst keeps that buffer.
    EXPECT_FALSE(value_assign(L, src, dst, false));
    EXPECT_EQ(src->ownership, VYX_BORROWED);
    Bytes expected = before;
    EXPECT_EQ(bytes_of(*dst), expected);  // all 18 bytes, ownership 1 included
    expected[17] = VYX_BORROWED;
    EXPECT_EQ(bytes_of(*src), expected);  // same buffer, now borrowed
}

TEST_F(ValueAssignTest, StringWithDupIsCopiedDeeply) {
    TObject* src = str("hello");
    TObject* dst = local();
    EXPECT_TRUE(value_assign(L, src, dst, true));
    EXPECT_EQ(src->ownership, VYX_OWNED);
    EXPECT_NE(vyx_payload_ptr(dst), vyx_payload_ptr(src));
    EXPECT_EQ(text_of(dst), "hello");
}

TEST_F(ValueAssignTest, Int32OverOwnedStringReleasesItAndKeepsTheLengthWord) {
    // The destination starts with an owned buffer, which has to be freed before the payload is
    // overwritten, since its pointer is lost afterwards.
    TObject* dst = str("abcd");
    const int32_t old_length = dst->length;
    // Only the low half of the payload, 0x22334455, may arrive. The length 99 differs from the old
    // length word, so copying it would show.
    TObject src = make_record(VT_INT, 0x1111111122334455ull, 99, VYX_OWNED);
    value_assign(L, &src, dst, false);
    EXPECT_EQ(dst->type, VT_INT);
    EXPECT_EQ(vyx_payload_int(dst), 0x22334455);
    EXPECT_EQ(int32_t{dst->length}, old_length);  // only the type byte and 4 payload bytes are written
    EXPECT_EQ(dst->ownership, VYX_OWNED);
}

TEST_F(ValueAssignTest, CopyCategoriesWriteExactlyTheirBytes) {
    struct Case {
        const char* name;
        TObject src;
        std::vector<int> written;  // byte positions copied from src
    };
    // Byte 0 is the type, bytes 1 to 8 the payload, bytes 9 to 16 the length and extra fields, and
    // byte 17 the ownership. The lists below are built on this layout.
    std::vector<int> type_and_4{0, 1, 2, 3, 4};
    std::vector<int> type_and_8{0, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> first_17;
    for (int i = 0; i < 17; ++i) first_17.push_back(i);
    std::vector<int> all_18 = first_17;
    all_18.push_back(17);
    const Case cases[] = {
        {"int32", make_record(0, 0xA1A2A3A4A5A6A7A8ull, 0x0B0B0B0B, 0x3), type_and_4},
        {"real", make_record(1, 0xA1A2A3A4A5A6A7A8ull, 160, 0x3), type_and_8},
        {"two-word", make_record(25, 0xA1A2A3A4A5A6A7A8ull, 0x0B0C0D0E, 0x3), first_17},
        {"field reference", make_record(22, 0xA1A2A3A4A5A6A7A8ull, 0x0B0C0D0E, 0x3), all_18},
        {"type 26", make_record(26, 0xA1A2A3A4A5A6A7A8ull, 0x0B0C0D0E, 0x3), all_18},
        {"type 127", make_record(127, 0xA1A2A3A4A5A6A7A8ull, 0x0B0C0D0E, 0x3), all_18},
        {"type -128", make_record(-128, 0xA1A2A3A4A5A6A7A8ull, 0x0B0C0D0E, 0x3), all_18},
        // a raw copy is copied byte for byte whatever its type
        {"raw string", make_record(VT_STRING, 0xA1A2A3A4A5A6A7A8ull, 5, VYX_RAWCOPY), all_18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TObject src = c.src;
        src.extra[0] = 0xE1;
        src.extra[3] = 0xE4;
        const Bytes original = bytes_of(src);
        // The destination is nil, so it has no content to free, and its filler values make every
        // byte that was not written easy to recognise.
        TObject dst = make_record(VT_NIL, 0x5555555555555555ull, 0x66666666, 0x1);
        dst.extra[0] = dst.extra[1] = dst.extra[2] = dst.extra[3] = 0x77;
        const Bytes before = bytes_of(dst);
        // Duplication is asked for, yet none of these cases may follow the payload as a pointer:
        // it is a made-up number.
        value_assign(L, &src, &dst, true);
        const Bytes s = bytes_of(src), d = bytes_of(dst);
        for (int i = 0; i < 18; ++i) {
            const bool copied = std::find(c.written.begin(), c.written.end(), i) != c.written.end();
            // Each position is checked both ways. For "int32", byte 4 must become 0xA5 from the
            // source while byte 5 keeps the filler 0x55.
            EXPECT_EQ(d[i], copied ? s[i] : before[i]) << "byte " << i;
        }
        EXPECT_EQ(bytes_of(src), original);
    }
}

TEST_F(ValueAssignTest, SelfAssignmentKeepsTheValue) {
    TObject* v = str("self");
    const Bytes before = bytes_of(*v);
    // Freeing the destination first would destroy the very text being assigned, and an ordinary
    // move would leave the record borrowed. Unchanged bytes rule out both.
    value_assign(L, v, v, false);
    value_assign(L, v, v, true);
    EXPECT_EQ(bytes_of(*v), before);
    EXPECT_EQ(text_of(v), "self");
}

TEST_F(ValueAssignTest, MoveOrDupAnswersTheSourceOwnership) {
    TObject* owned = str("own");
    TObject* dst1 = local();
    // The answer is the source's ownership after the call, so a moved source reports borrowed. A
    // source that was borrowed already gives the same answer, and only the payload pointers tell a
    // move from a copy.
    EXPECT_EQ(value_move_or_dup(L, owned, dst1), VYX_BORROWED);
    EXPECT_EQ(vyx_payload_ptr(dst1), vyx_payload_ptr(owned));

    static const char kConst[] = "const";
    // A borrowed record has no buffer to give away, so the destination must get a copy that it can
    // free itself.
    TObject* borrowed = VYX_SetConstStringEx(L, local(), kConst, 5);
    TObject* dst2 = local();
    EXPECT_EQ(value_move_or_dup(L, borrowed, dst2), VYX_BORROWED);
    EXPECT_EQ(vyx_payload_ptr(borrowed), kConst);  // unchanged
    EXPECT_NE(vyx_payload_ptr(dst2), kConst);      // duplicated
    EXPECT_EQ(dst2->ownership, VYX_OWNED);
    EXPECT_EQ(text_of(dst2), "const");

    // A raw copy passes on its pointer and its mark without duplicating the text. The length 6
    // counts the five letters and the terminating zero.
    TObject raw = make_record(VT_STRING, reinterpret_cast<uintptr_t>(kConst), 6, VYX_RAWCOPY);
    TObject dst3 = make_record(VT_NIL, 0, 0, VYX_OWNED);
    EXPECT_EQ(value_move_or_dup(L, &raw, &dst3), VYX_RAWCOPY);
    EXPECT_EQ(bytes_of(dst3), bytes_of(raw));
}

TEST_F(ValueAssignTest, ReleaseBufferFreesOwnedTextEvenAtLengthZero) {
    // Hand-made owned records whose length word is 0 still own a host block: releasing must
    // free it (the leak check of the sanitizer build fails otherwise) and null the payload.
    for (int type : {VT_STRING, VT_WSTRING, VT_BINARY}) {
        SCOPED_TRACE(type);
        TObject v = make_record(static_cast<int8_t>(type), reinterpret_cast<uintptr_t>(VYX_Malloc(8)), 0,
                                VYX_OWNED);
        // Only the payload pointer is cleared. The record keeps its type and ownership and does
        // not become nil, unlike after value_free_content.
        value_release_buffer(&v);
        EXPECT_EQ(vyx_payload_ptr(&v), nullptr);
        EXPECT_EQ(v.type, type);
        EXPECT_EQ(v.ownership, VYX_OWNED);
    }
    TObject* s = str("abc");
    value_release_buffer(s);
    EXPECT_EQ(vyx_payload_ptr(s), nullptr);
    EXPECT_EQ(s->ownership, VYX_OWNED);

    static char borrowed[] = "b";
    TObject b = make_record(VT_STRING, reinterpret_cast<uintptr_t>(borrowed), 2, VYX_BORROWED);
    // The buffer is a static array, so a borrowed record must leave it alone and keep its pointer.
    value_release_buffer(&b);
    EXPECT_EQ(vyx_payload_ptr(&b), borrowed);

    // An owned record whose payload is already null has nothing to free and must come through
    // unchanged.
    TObject empty_bin = make_record(VT_BINARY, 0, 0, VYX_OWNED);
    const Bytes before = bytes_of(empty_bin);
    value_release_buffer(&empty_bin);
    EXPECT_EQ(bytes_of(empty_bin), before);
}

TEST_F(ValueAssignTest, FreeContentSkipsContentlessTypes) {
    // 0x1234 is no real address, so the unchanged type and payload show that the record was passed
    // over.
    TObject v = make_record(81, 0x1234, 0, VYX_OWNED);  // contentless: never handed to the host
    value_free_content(L, &v);
    EXPECT_EQ(v.type, 81);
    EXPECT_EQ(vyx_payload_word(&v), 0x1234u);
    TObject* s = str("x");
    value_free_content(L, s);
    EXPECT_EQ(s->type, VT_NIL);
    EXPECT_FALSE(is_contentless_type(VT_TABLE));
    EXPECT_EQ(copy_category(81), CopyCategory::shared_reference);
}

TEST_F(ValueAssignTest, SetNilKeepsThePayload) {
    TObject v = make_record(VT_INT, 42, 7, VYX_BORROWED);
    value_set_nil(&v);
    EXPECT_EQ(v.type, VT_NIL);
    EXPECT_EQ(int32_t{v.length}, 0);
    EXPECT_EQ(v.ownership, VYX_OWNED);
    // The old payload, 42, can still be read after the call, so only the type tells that the
    // record holds nothing.
    EXPECT_EQ(vyx_payload_int(&v), 42);
}

TEST_F(ValueAssignTest, StdStringSetterKeepsZeroBytes) {
    TObject* out = local();
    value_set_std_string(L, out, std::string("a\0b", 3));
    EXPECT_EQ(text_of(out), std::string("a\0b", 3));
    set_int(L, out, true);
    EXPECT_EQ(VYX_AsInt(out), 1);
    // 0.5 is exact in binary, so widening the float to double keeps the comparison exact; 0.1f
    // would not equal 0.1.
    set_real(L, out, 0.5f);
    EXPECT_EQ(VYX_AsDouble(out), 0.5);
}

TEST_F(ValueAssignTest, HostRequestIsForwardedUnchanged) {
    // The lambda captures nothing, so it can serve as a plain function pointer; static variables
    // are how it passes out what it saw.
    static int seen_code;
    static intptr_t seen_arg, seen_reserved;
    L->host_request = [](VYX_State*, int code, intptr_t arg, intptr_t reserved) -> intptr_t {
        seen_code = code;
        seen_arg = arg;
        seen_reserved = reserved;
        return 4242;
    };
    // The code 25 and the reserved 0 are supplied by the wrapper, 77 passes through as the
    // argument, and the hook's answer comes back as it is.
    EXPECT_EQ(host_request_25(L, 77), 4242);
    EXPECT_EQ(seen_code, 25);
    EXPECT_EQ(seen_arg, 77);
    EXPECT_EQ(seen_reserved, 0);
}

}  // namespace
}  // namespace vyx::test
