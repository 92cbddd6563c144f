// Small helpers shared by the kernel tests.
#pragma once

#include <string>

#include "vyx/hostctl.h"

// A stack value record that releases what it holds.
struct Value {
    TObject v;
    Value() { vyx_init_nil(&v); }
    ~Value() { VYX_FreeObjectContent(nullptr, &v); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    TObject* get() { return &v; }
};

// VYX_ObjToStr as a std::string.
inline std::string literal(const TObject* v) {
    char* text = VYX_ObjToStr(nullptr, v, 1);
    std::string s = text ? text : "<null>";
    VYX_Free(text);
    return s;
}

inline std::string utf8_to_mbcs(const std::string& utf8) {
    size_t n = 0;
    char* p = vyx_utf8_to_mbcs(utf8.data(), utf8.size(), &n);
    std::string s(p ? p : "", p ? n : 0);
    VYX_Free(p);
    return s;
}
