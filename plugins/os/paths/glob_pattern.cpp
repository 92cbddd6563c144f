#include "paths/glob_pattern.h"

#include <Poco/Unicode.h>

namespace vyx::os::paths {
namespace {

// Bytes that do not begin a well-formed UTF-8 sequence each stand for a value beyond Unicode,
// so that such a byte matches only itself (and '?', '*' and complemented sets).
constexpr char32_t kStrayByteBase = 0x110000;

// Decodes the next character of text at pos and moves pos past it.
char32_t next_char(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t length = 0;
    char32_t c = 0, least = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2, c = b0 & 0x1F, least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3, c = b0 & 0x0F, least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4, c = b0 & 0x07, least = 0x10000;
    }
    if (length == 0 || pos + length > text.size()) {
        ++pos;
        return kStrayByteBase + b0;
    }
    for (size_t i = 1; i < length; ++i) {
        const unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kStrayByteBase + b0;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kStrayByteBase + b0;
    }
    pos += length;
    return c;
}

char32_t lower(char32_t c) {
    return c < kStrayByteBase ? static_cast<char32_t>(Poco::Unicode::toLower(static_cast<int>(c))) : c;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) out.push_back(next_char(text, pos));
    return out;
}

}  // namespace

GlobPattern::GlobPattern(std::string_view utf8) {
    const std::u32string p = decode(utf8);
    const size_t n = p.size();
    size_t i = 0;
    while (i < n && valid_) {
        const char32_t c = p[i++];
        if (c == U'*') {
            if (tokens_.empty() || tokens_.back().kind != Kind::star) tokens_.push_back({Kind::star});
        } else if (c == U'?') {
            tokens_.push_back({Kind::any_one});
        } else if (c == U'\\') {
            if (i == n) valid_ = false;
            else tokens_.push_back({Kind::literal, false, lower(p[i++])});
        } else if (c == U'[') {
            Token set{Kind::set};
            set.first_range = static_cast<uint32_t>(ranges_.size());
            if (i < n && p[i] == U'!') set.invert = true, ++i;
            bool closed = false;
            while (i < n && !closed && valid_) {
                if (p[i] == U']') {
                    ++i;
                    closed = true;
                    break;
                }
                if (p[i] == U'\\' && ++i == n) break;
                const char32_t first = p[i++];
                char32_t last = first;
                // A '-' right before the closing ']' is a character of the set, not a range.
                if (i + 1 < n && p[i] == U'-' && p[i + 1] != U']') {
                    ++i;
                    last = p[i++];
                }
                ranges_.emplace_back(lower(first), lower(last));
            }
            if (!closed) valid_ = false;
            set.range_count = static_cast<uint32_t>(ranges_.size()) - set.first_range;
            tokens_.push_back(set);
        } else {
            tokens_.push_back({Kind::literal, false, lower(c)});
        }
    }
}

bool GlobPattern::token_matches(const Token& token, char32_t c) const {
    switch (token.kind) {
        case Kind::any_one: return true;
        case Kind::literal: return lower(c) == token.ch;
        case Kind::set: {
            const char32_t l = lower(c);
            bool in = false;
            for (uint32_t r = token.first_range; r < token.first_range + token.range_count && !in; ++r)
                in = ranges_[r].first <= l && l <= ranges_[r].second;
            return in != token.invert;
        }
        case Kind::star: break;
    }
    return false;
}

bool GlobPattern::matches(std::string_view utf8_name) const {
    if (!valid_) return false;
    const std::u32string name = decode(utf8_name);
    const size_t n = name.size(), m = tokens_.size();
    size_t s = 0, t = 0;
    // The last '*' seen and the name position it was last tried to end at. Every token but '*'
    // takes exactly one character, so on a mismatch only the last '*' needs to take one more:
    // whatever an earlier '*' could take instead, the last one can take as well.
    size_t star = m, star_end = 0;
    while (s < n) {
        if (t < m && tokens_[t].kind == Kind::star) {
            star = t++;
            star_end = s;
        } else if (t < m && token_matches(tokens_[t], name[s])) {
            ++t;
            ++s;
        } else if (star < m) {
            t = star + 1;
            s = ++star_end;
        } else {
            return false;
        }
    }
    while (t < m && tokens_[t].kind == Kind::star) ++t;
    return t == m;
}

}  // namespace vyx::os::paths
