// A host state for unit tests, with helpers that build and inspect host values.
#ifndef TESTS_SUPPORT_VALUE_HOST_FIXTURE_H
#define TESTS_SUPPORT_VALUE_HOST_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <cstring>
#include <string>
#include <vector>

#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace vyx::test {

using Bytes = std::array<uint8_t, 18>;

inline Bytes bytes_of(const TObject& v) {
    Bytes b;
    std::memcpy(b.data(), &v, 18);
    return b;
}

// A record from raw fields (payload as a 64-bit word).
inline TObject make_record(int8_t type, uint64_t payload, int32_t length, uint8_t ownership) {
    TObject v;
    std::memset(&v, 0, sizeof v);
    v.type = type;
    vyx_set_payload_word(&v, payload);
    v.length = length;
    v.ownership = ownership;
    return v;
}

// A stand-alone state: one frame at base 0 that copies literal texts, no variables, no
// functions to call by name.
inline void init_test_state(VYX_State* L, CallFrame* frame) {
    std::memset(L, 0, sizeof *L);
    std::memset(frame, 0, sizeof *frame);
    frame->copy_strings = 1;
    L->frame = frame;
    L->slot_accessor = [](VYX_State*, int32_t) -> TObject* { return nullptr; };
    L->call_by_name = [](const char*, VYX_State*, TObject*, int, TObject*) { return 0; };
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_test_state(&state_, &frame_);
        L = &state_;
        vyx_set_current_state(L);
    }
    void TearDown() override {
        for (TObject& v : locals_) VYX_FreeObjectContent(L, &v);
        vyx_release_thread_arena();
        char* message = nullptr;
        if (vyx_take_error(&message)) VYX_Free(message);
    }

    // A nil record that the fixture releases at the end of the test.
    TObject* local() {
        locals_.emplace_back();
        vyx_init_nil(&locals_.back());
        return &locals_.back();
    }
    TObject* str(const std::string& s) { return VYX_SetStringEx(L, local(), s.data(), static_cast<int32_t>(s.size())); }
    TObject* wstr(const std::u16string& s) {
        return VYX_SetWStringEx(L, local(), s.data(), static_cast<int32_t>(s.size()));
    }
    TObject* num(int32_t i) { return VYX_SetInt(L, local(), i); }
    TObject* real(double d) { return VYX_SetReal(L, local(), d); }
    TObject* nil() { return local(); }
    // A table value with integer keys mapped to integers.
    TObject* int_table(std::initializer_list<std::pair<int32_t, int32_t>> items) {
        TObject* v = local();
        Hash* t = VYX_ForceTable(L, v, 4);
        for (auto [k, x] : items) VYX_SetInt(L, VYX_HashSetInt(L, t, k), x);
        return v;
    }
    static Hash* table_of(const TObject* v) { return static_cast<Hash*>(vyx_payload_ptr(v)); }
    static std::string text_of(const TObject* v) {
        return std::string(VYX_AsString(v), static_cast<std::size_t>(VYX_StringLen(v)));
    }
    // The error a boundary guard reported, or "" when none is pending.
    static std::string take_error() {
        char* message = nullptr;
        if (!vyx_take_error(&message)) return {};
        std::string s = message ? message : "";
        VYX_Free(message);
        return s;
    }

    VYX_State state_{};
    CallFrame frame_{};
    VYX_State* L = nullptr;
    std::deque<TObject> locals_;
};

}  // namespace vyx::test

#endif
