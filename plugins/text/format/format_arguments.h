// Host values as fmt dynamic arguments: int32 -> int, real -> DoubleOrDatetime, narrow string or
// string block -> its text (read in place, up to its NUL), int64 -> long long, anything else ->
// its literal text from the value printer, held in host memory until the arguments end.
#pragma once

#include <string>
#include <vector>

#include <fmt/args.h>
#include <fmt/format.h>

#include "format/double_or_datetime.h"
#include "vyx/abi.h"

namespace vyx::text {

class FormatArguments {
public:
    explicit FormatArguments(VYX_State* L) : state(L) { printed.reserve(8); }
    ~FormatArguments();
    FormatArguments(const FormatArguments&) = delete;
    FormatArguments& operator=(const FormatArguments&) = delete;

    void add(const TObject* v);
    const fmt::dynamic_format_arg_store<fmt::format_context>& store() const { return args; }

private:
    VYX_State* state;
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    std::vector<char*> printed;  // host blocks of printed values
};

// UTF-16 -> host multibyte text for the value printer.
std::string printer_wide_to_narrow(const char16_t* text, size_t units);

}  // namespace vyx::text
