// Where the value printer writes: a byte sink that only grows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyx::text {

class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void append(const char* bytes, size_t n) = 0;
    void append(std::string_view s) { append(s.data(), s.size()); }
    void append_char(char c) { append(&c, 1); }
    // The last byte written, or 0 when nothing has been written.
    virtual char last_char() const = 0;
    // Drops the last byte (used to remove a trailing separator).
    virtual void drop_last() = 0;
    virtual size_t size() const = 0;
};

// A sink over a standard string.
class StringSink final : public TextSink {
public:
    explicit StringSink(std::string& target) : out(target) {}
    void append(const char* bytes, size_t n) override { out.append(bytes, n); }
    using TextSink::append;
    char last_char() const override { return out.empty() ? '\0' : out.back(); }
    void drop_last() override {
        if (!out.empty()) out.pop_back();
    }
    size_t size() const override { return out.size(); }

private:
    std::string& out;
};

}  // namespace vyx::text
