// A format read once and kept: its text between fields with the braces unescaped, and every
// field with its argument and its spec already read, down to fmt's own formatter of the number
// it writes. A call then writes each value straight into the output, without fmt's argument
// list and without reading the format or a spec again.
//
// It writes byte for byte what the general path (fmt::vformat_to over FormatArguments) writes.
// Whatever it does not take, it leaves to that path: a format it cannot read (fmt's errors, a
// named argument, a brace inside a double-byte character), and a call whose values meet an
// error (a missing argument, a spec the value's type refuses, a bad dynamic size), so that the
// general path writes fmt's error text.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/chrono.h>

#include "format/field_format.h"
#include "format/text_buffer.h"
#include "vyx/abi.h"

namespace vyx::text {

struct PreparedField;  // one replacement field, read (prepared_format.cpp)

class PreparedFormat {
public:
    // hash: any number the owner keys the format by (kept with it).
    PreparedFormat(std::string_view format, size_t hash);
    PreparedFormat(const PreparedFormat&) = delete;
    PreparedFormat& operator=(const PreparedFormat&) = delete;
    ~PreparedFormat();

    // False for a format every call of which goes to the general path.
    bool usable() const { return usable_; }
    std::string_view text() const { return text_; }
    size_t hash() const { return hash_; }
    // Bytes held, for the bound of the cache that keeps prepared formats.
    size_t bytes() const;

    // Appends the format with values[0..count) in its fields and answers true; answers false,
    // with the buffer as it was, when the general path must format the call.
    bool write(VYX_State* L, const TObject* values, int count, TextBuffer& out) const;

private:
    using Field = PreparedField;
    struct Piece {
        size_t literal_at;    // the text before the field, in literals_
        size_t literal_size;
        int field;            // index into fields_, or -1 after the last field
    };

    bool read();
    bool write_field(VYX_State* L, const Field& field, const TObject* value, const FieldContext& context,
                     fmt::format_context& ctx) const;
    static bool write_text(const Field& field, std::string_view text, const FieldContext& context,
                           fmt::format_context& ctx);
    [[gnu::noinline]] static bool write_printed(VYX_State* L, const Field& field, const TObject* value,
                                                const FieldContext& context, fmt::format_context& ctx);

    const std::string text_;  // fills and chrono specs of the fields point into it
    const size_t hash_;
    std::string literals_;
    std::vector<Piece> pieces_;
    std::vector<std::unique_ptr<Field>> fields_;
    bool usable_ = false;
};

}  // namespace vyx::text
