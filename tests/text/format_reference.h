// Host value lists built in a test, and what fmt writes for a format and values as the
// formatting plug-ins' general path calls it: the reference the direct writers are held to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "format/double_byte_braces.h"
#include "format/format_arguments.h"
#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace vyx::text {

class Values {
public:
    Values() = default;
    Values(const Values&) = delete;
    ~Values() {
        for (TObject& v : values_) VYX_FreeObjectContent(nullptr, &v);
    }
    TObject* add() {
        values_.emplace_back();
        vyx_init_nil(&values_.back());
        return &values_.back();
    }
    Values& i(int32_t n) { return VYX_SetInt(nullptr, add(), n), *this; }
    Values& l(int64_t n) { return VYX_SetInt64(nullptr, add(), n), *this; }
    Values& r(double x) { return VYX_SetReal(nullptr, add(), x), *this; }
    Values& b(bool x) { return VYX_SetBool(nullptr, add(), x), *this; }
    Values& s(const std::string& t) {
        return VYX_SetStringEx(nullptr, add(), t.data(), static_cast<int32_t>(t.size())), *this;
    }
    Values& block(const char* t) { return VYX_SetStringBlock(nullptr, add(), t, -1), *this; }
    Values& table() { return VYX_ForceTable(nullptr, add(), 0), *this; }
    Values& nil() { return add(), *this; }
    const TObject* data() const { return values_.data(); }
    int count() const { return static_cast<int>(values_.size()); }

private:
    std::vector<TObject> values_ = [] {
        std::vector<TObject> v;
        v.reserve(16);  // records never move while the test reads them
        return v;
    }();
};

// What fmt writes for the format and values, as the general path calls it; fmt's errors as
// "error: " and the message.
inline std::string by_fmt(std::string_view format, const Values& values) {
    FormatArguments args(nullptr, format, values.data(), values.count());
    TextBuffer out;
    args.set_output(&out);
    std::string storage;
    std::string_view f = protect_double_byte_braces(format, storage);
    try {
        fmt::vformat_to(fmt::appender(out), fmt::string_view(f.data(), f.size()), args.store());
    } catch (const fmt::format_error& e) {
        return std::string("error: ") + e.what();
    }
    return std::string(out.data(), out.size());
}

}  // namespace vyx::text
