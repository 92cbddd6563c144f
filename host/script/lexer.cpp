/*
 * Turns UTF-8 script source into a flat vector of tokens, stamped with the line and column where
 * they start. The public entry builds a short-lived scanner that alternates between skipping
 * blanks and reading one token until the text runs out, then appends a last token as the end
 * marker. The scanning methods share one byte position, and each step starts where the one before
 * it stopped. Narrow string text is converted to the host code page, wide text to UTF-16. The
 * first error throws a SyntaxError carrying the current position, so no partial token list comes
 * back.
 */
#include "script/lexer.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "vyx/host.h"
#include "vyx/hostctl.h"

namespace vyx::script {

// Changes only A to Z, independent of the C locale; bytes of 0x80 and above pass through, so UTF-8
// text stays intact.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The spellings carry their own quotes, so a message can insert them as they are. The result is a
// string literal that the caller must not free.
const char* token_name(Tok t) {
    switch (t) {
        case Tok::End: return "end of text";
        case Tok::Ident: return "identifier";
        case Tok::Int: case Tok::Int64: case Tok::Real: return "number";
        case Tok::String: case Tok::WString: return "string";
        case Tok::LParen: return "'('";
        case Tok::RParen: return "')'";
        case Tok::LBracket: return "'['";
        case Tok::RBracket: return "']'";
        case Tok::Comma: return "','";
        case Tok::Semicolon: return "';'";
        case Tok::Colon: return "':'";
        case Tok::Dot: return "'.'";
        case Tok::At: return "'@'";
        case Tok::Assign: return "':='";
        case Tok::PlusAssign: return "'+='";
        case Tok::MinusAssign: return "'-='";
        case Tok::StarAssign: return "'*='";
        case Tok::SlashAssign: return "'/='";
        case Tok::Plus: return "'+'";
        case Tok::Minus: return "'-'";
        case Tok::Star: return "'*'";
        case Tok::Slash: return "'/'";
        case Tok::Percent: return "'%'";
        case Tok::Eq: return "'='";
        case Tok::Ne: return "'<>'";
        case Tok::Lt: return "'<'";
        case Tok::Le: return "'<='";
        case Tok::Gt: return "'>'";
        case Tok::Ge: return "'>='";
        case Tok::KwProgram: return "'program'";
        case Tok::KwVar: return "'var'";
        case Tok::KwBegin: return "'begin'";
        case Tok::KwEnd: return "'end'";
        case Tok::KwFunction: return "'function'";
        case Tok::KwReturn: return "'return'";
        case Tok::KwIf: return "'if'";
        case Tok::KwThen: return "'then'";
        case Tok::KwElse: return "'else'";
        case Tok::KwWhile: return "'while'";
        case Tok::KwDo: return "'do'";
        case Tok::KwNil: return "'nil'";
        case Tok::KwTrue: return "'true'";
        case Tok::KwFalse: return "'false'";
        case Tok::KwArray: return "'array'";
        case Tok::KwMod: return "'mod'";
        case Tok::KwAnd: return "'and'";
        case Tok::KwOr: return "'or'";
        case Tok::KwNot: return "'not'";
        case Tok::KwAs: return "'as'";
    }
    // Reached only for a value that has no case above; keeps the function from running off its
    // end.
    return "token";
}

namespace {

// Built on the first call and then reused. Keys must be lower case because lex_one lowers a word
// before looking it up: "While" finds "while", but a key with a capital would never match.
const std::unordered_map<std::string, Tok>& keywords() {
    static const std::unordered_map<std::string, Tok> k = {
        {"program", Tok::KwProgram}, {"var", Tok::KwVar},       {"begin", Tok::KwBegin},
        {"end", Tok::KwEnd},         {"function", Tok::KwFunction}, {"return", Tok::KwReturn},
        {"if", Tok::KwIf},           {"then", Tok::KwThen},     {"else", Tok::KwElse},
        {"while", Tok::KwWhile},     {"do", Tok::KwDo},         {"nil", Tok::KwNil},
        {"true", Tok::KwTrue},       {"false", Tok::KwFalse},   {"array", Tok::KwArray},
        {"mod", Tok::KwMod},         {"and", Tok::KwAnd},       {"or", Tok::KwOr},
        {"not", Tok::KwNot},         {"as", Tok::KwAs}};
    return k;
}

// Decodes one UTF-8 sequence; invalid bytes give U+FFFD and advance by one.
char32_t decode_utf8(const std::string& s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
    // instead of being read past the end.
    auto cont = [&](size_t k) {
        return k < s.size() && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80;
    };
    if (c < 0x80) { ++i; return c; }
    int n = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else { ++i; return 0xFFFD; }
    for (int k = 1; k <= n; ++k)
        if (!cont(i + k)) { ++i; return 0xFFFD; }
    // Each continuation byte adds six bits: C3 A9 starts as 3, then 3 << 6 | 0x29 gives 0xE9.
    for (int k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n + 1;
    // The sequence has already been skipped whole here, so ED A0 80, which decodes to the
    // surrogate 0xD800, moves i by three and yields a single U+FFFD.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

// Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
void append_utf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

class Lexer {
public:
    // Keeps a reference to the source, which must outlive the scanner. A leading UTF-8 byte order
    // mark is stepped over, since lex_one would reject its bytes.
    explicit Lexer(const std::string& src) : s_(src) {
        if (s_.size() >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    }

    std::vector<Token> run() {
        std::vector<Token> out;
        for (;;) {
            skip_space();
            Token t;
            // The position is taken after the blanks and before lexing, so it marks the token's
            // first byte even when the token is long.
            t.line = line_;
            t.column = column();
            if (pos_ >= s_.size()) {
                // The end token gets nothing but its position and otherwise stays as constructed.
                // It is always pushed, so the result is never empty, even for empty source.
                out.push_back(t);
                return out;
            }
            lex_one(t);
            out.push_back(std::move(t));
        }
    }

private:
    const std::string& s_;
    size_t pos_ = 0;
    int line_ = 1;
    // Byte index where the current line begins; column() subtracts it from pos_.
    size_t line_start_ = 0;

    // Counts bytes from 1, so a tab counts as one column and a two-byte UTF-8 character as two.
    int column() const { return static_cast<int>(pos_ - line_start_) + 1; }
    // Past the end this gives '\0', which matches none of the characters the callers look for, so
    // lookahead needs no bounds checks of its own.
    char peek(size_t k = 0) const { return pos_ + k < s_.size() ? s_[pos_ + k] : '\0'; }

    // Reports where scanning stands now, which inside a string or number can be well past the
    // start of the token.
    [[noreturn]] void fail(const std::string& msg) const { throw SyntaxError{msg, line_, column()}; }

    // Call only after pos_ has moved past the '\n'. With the line end at byte 9, pos_ is 10,
    // line_start_ becomes 10 and the next character is column 1.
    void newline() {
        ++line_;
        line_start_ = pos_;
    }

    // Carriage returns are plain blanks, so a CR LF pair counts as one line. A // comment stops
    // before its '\n', leaving that for the next pass to count; a single '/' is left to lex_one.
    void skip_space() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\n') {
                ++pos_;
                newline();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '/' && peek(1) == '/') {
                while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
            } else {
                return;
            }
        }
    }

    static bool ident_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    }
    static bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

    void lex_one(Token& t) {
        char c = peek();
        // Must be tested before identifiers, or L"abc" would become the identifier L followed by a
        // narrow string.
        if ((c == 'L' || c == 'l') && (peek(1) == '"' || peek(1) == '\'')) {
            ++pos_;
            lex_string(t, true);
            return;
        }
        if (ident_start(c)) {
            size_t b = pos_;
            while (pos_ < s_.size() && ident_char(s_[pos_])) ++pos_;
            // The text keeps the spelling of the source; only the copy used for the keyword lookup
            // is lowered.
            t.text = s_.substr(b, pos_ - b);
            auto it = keywords().find(lower_ascii(t.text));
            t.kind = it == keywords().end() ? Tok::Ident : it->second;
            return;
        }
        if (c >= '0' && c <= '9') {
            lex_number(t);
            return;
        }
        if (c == '"' || c == '\'') {
            lex_string(t, false);
            return;
        }
        // The first character is consumed up front, so peek() below sees the second one.
        // Two-character operators are tried first: "<=" is one Le, while "< =" gives Lt and Eq.
        ++pos_;
        switch (c) {
            case '(': t.kind = Tok::LParen; return;
            case ')': t.kind = Tok::RParen; return;
            case '[': t.kind = Tok::LBracket; return;
            case ']': t.kind = Tok::RBracket; return;
            case ',': t.kind = Tok::Comma; return;
            case ';': t.kind = Tok::Semicolon; return;
            case '.': t.kind = Tok::Dot; return;
            case '@': t.kind = Tok::At; return;
            case '%': t.kind = Tok::Percent; return;
            case '=': t.kind = Tok::Eq; return;
            case ':':
                if (peek() == '=') { ++pos_; t.kind = Tok::Assign; } else t.kind = Tok::Colon;
                return;
            case '+':
                if (peek() == '=') { ++pos_; t.kind = Tok::PlusAssign; } else t.kind = Tok::Plus;
                return;
            case '-':
                if (peek() == '=') { ++pos_; t.kind = Tok::MinusAssign; } else t.kind = Tok::Minus;
                return;
            case '*':
                if (peek() == '=') { ++pos_; t.kind = Tok::StarAssign; } else t.kind = Tok::Star;
                return;
            case '/':
                if (peek() == '=') { ++pos_; t.kind = Tok::SlashAssign; } else t.kind = Tok::Slash;
                return;
            case '<':
                if (peek() == '=') { ++pos_; t.kind = Tok::Le; }
                else if (peek() == '>') { ++pos_; t.kind = Tok::Ne; }
                else t.kind = Tok::Lt;
                return;
            case '>':
                if (peek() == '=') { ++pos_; t.kind = Tok::Ge; } else t.kind = Tok::Gt;
                return;
            default:
                // Steps back so that both the reported column and character_at refer to the
                // offending character, not the one after it.
                --pos_;
                fail("unexpected " + character_at(pos_));
        }
    }

    // The character at byte i, for a message in the host code page: a UTF-8 sequence whole, an
    // ASCII control character or a byte that starts no UTF-8 sequence by its code.
    std::string character_at(size_t i) const {
        const auto byte = static_cast<unsigned char>(s_[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        if (byte >= 0x20 && byte < 0x7f) return std::string("character '") + static_cast<char>(byte) + "'";
        if (byte < 0x80) return std::string("character '") + hex + "'";
        // Length implied by the lead byte. C0, C1 and F5 to FF can't start valid UTF-8 and get 0,
        // as do stray continuation bytes, which leads to the message that shows the byte's code.
        const size_t length = byte >= 0xc2 && byte <= 0xdf   ? 2
                              : byte >= 0xe0 && byte <= 0xef ? 3
                              : byte >= 0xf0 && byte <= 0xf4 ? 4
                                                             : 0;
        bool whole = length > 0 && i + length <= s_.size();
        for (size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(s_[i + k]) & 0xc0) == 0x80;
        if (whole) {
            size_t n = 0;
            if (char* m = vyx_utf8_to_mbcs(s_.data() + i, length, &n)) {
                // Copied with its explicit length before the converted buffer is released.
                std::string text(m, n);
                VYX_Free(m);
                return "character '" + text + "'";
            }
        }
        return std::string("byte '") + hex + "' (not UTF-8)";
    }

    // Expects a digit at pos_. A fraction needs a digit after the dot, so "1." gives the number 1
    // and a Dot. There is no hexadecimal form: "0x10" stops at the x and is malformed.
    void lex_number(Token& t) {
        size_t b = pos_;
        bool real = false;
        while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        if (peek() == '.' && std::isdigit(static_cast<unsigned char>(peek(1)))) {
            real = true;
            ++pos_;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        }
        if ((peek() == 'e' || peek() == 'E') &&
            (std::isdigit(static_cast<unsigned char>(peek(1))) ||
             ((peek(1) == '+' || peek(1) == '-') && std::isdigit(static_cast<unsigned char>(peek(2)))))) {
            real = true;
            // Skips the e together with the sign or first digit already checked: for "1e+5" the
            // loop below still takes the 5, for "1e5" it finds nothing more.
            pos_ += 2;
            while (std::isdigit(static_cast<unsigned char>(peek()))) ++pos_;
        }
        std::string digits = s_.substr(b, pos_ - b);
        // The suffix counts only on whole numbers and only when no identifier character follows,
        // so "1.5L" and "12Lx" both end as malformed numbers.
        if (!real && (peek() == 'L' || peek() == 'l') && !ident_char(peek(1))) {
            ++pos_;
            // strtoull sets errno on overflow but never clears it, so an old ERANGE would be
            // mistaken for a new one. Base 10 makes "010" ten, not eight.
            errno = 0;
            unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
            if (errno == ERANGE || v > static_cast<unsigned long long>(INT64_MAX) + 1ULL)
                fail("integer literal out of range: " + digits + "L");
            t.kind = Tok::Int64;
            // 9223372036854775808L is only valid after a unary minus; the parser folds it.
            t.ival = static_cast<int64_t>(v);
            t.text = digits;
            return;
        }
        // Keeps a number from running straight into a word: "12abc" is an error, not 12 followed
        // by abc.
        if (ident_char(peek())) fail("malformed number");
        t.text = digits;
        if (!real) {
            errno = 0;
            unsigned long long v = std::strtoull(digits.c_str(), nullptr, 10);
            if (errno != ERANGE && v <= static_cast<unsigned long long>(INT32_MAX) + 1ULL) {
                t.kind = Tok::Int;  // 2147483648 is folded with a unary minus or becomes a real
                t.ival = static_cast<int64_t>(v);
                return;
            }
        }
        // Also taken by whole numbers too large for Int: 2147483649 is above the limit of
        // 2147483648 and becomes a real.
        t.kind = Tok::Real;
        t.rval = std::strtod(digits.c_str(), nullptr);
    }

    // Returns -1 for anything else, including the '\0' that peek gives at the end of the text, so
    // a cut-off escape is refused.
    int hex_value(char c) const {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Narrow literals: runs of source text are converted from UTF-8 to the host code page;
    // escaped bytes (\xhh) are kept as written. Wide literals become UTF-16.
    void lex_string(Token& t, bool wide) {
        char quote = s_[pos_++];
        std::string narrow;
        std::string run;  // UTF-8 text waiting for conversion
        std::u16string w;
        // Converts the pending text in one piece and appends it. It must run before a raw byte is
        // added, or the output order would change: in "ab\x41" the ab has to land before the 0x41.
        auto flush_run = [&] {
            if (run.empty()) return;
            size_t n = 0;
            char* m = vyx_utf8_to_mbcs(run.data(), run.size(), &n);
            if (!m) fail("string literal cannot be converted to the host code page");
            narrow.append(m, n);
            VYX_Free(m);
            run.clear();
        };
        auto put_raw = [&](unsigned v) {
            if (wide) {
                w.push_back(static_cast<char16_t>(v));
            } else {
                flush_run();
                narrow.push_back(static_cast<char>(v));
            }
        };
        for (;;) {
            if (pos_ >= s_.size()) fail("unterminated string literal");
            char c = s_[pos_];
            // Only the quote that opened the literal closes it, so "it's" needs no escape.
            if (c == quote) {
                ++pos_;
                break;
            }
            // Since a literal can't span lines, line_ and line_start_ need no update in this loop.
            if (c == '\n') fail("line end inside a string literal");
            if (c == '\\') {
                char e = peek(1);
                // Moves past the backslash and the letter, so the hex cases read their digits from
                // peek() on.
                pos_ += 2;
                switch (e) {
                    // Takes a single digit, not an octal number: \012 is a zero followed by the
                    // characters 1 and 2.
                    case '0': put_raw(0); break;
                    case 'a': put_raw(7); break;
                    case 'b': put_raw(8); break;
                    case 't': put_raw(9); break;
                    case 'n': put_raw(10); break;
                    case 'v': put_raw(11); break;
                    case 'f': put_raw(12); break;
                    case 'r': put_raw(13); break;
                    case '"': case '\'': case '\\': put_raw(static_cast<unsigned char>(e)); break;
                    case 'x': {
                        // Exactly two digits are read, so \x414 is the byte 0x41 followed by the
                        // character 4.
                        int h1 = hex_value(peek()), h2 = hex_value(peek(1));
                        if (h1 < 0 || h2 < 0) fail("\\x needs two hexadecimal digits");
                        pos_ += 2;
                        put_raw(static_cast<unsigned>(h1 * 16 + h2));
                        break;
                    }
                    case 'u': {
                        if (!wide) fail("\\u is only allowed in wide strings");
                        unsigned v = 0;
                        for (int k = 0; k < 4; ++k) {
                            int h = hex_value(peek());
                            if (h < 0) fail("\\u needs four hexadecimal digits");
                            v = v * 16 + static_cast<unsigned>(h);
                            ++pos_;
                        }
                        put_raw(v);
                        break;
                    }
                    default:
                        // Puts the error column on the character after the backslash.
                        pos_ -= 1;
                        fail("unknown escape sequence");
                }
                continue;
            }
            if (wide) {
                append_utf16(w, decode_utf8(s_, pos_));
            } else {
                size_t b = pos_;
                // Called only to find where the character ends; the source bytes go into run
                // unchanged and the host conversion works on them later.
                decode_utf8(s_, pos_);
                run.append(s_, b, pos_ - b);
            }
        }
        // Text after the last escape is still waiting here and would be lost otherwise. For wide
        // literals run is empty and this does nothing.
        flush_run();
        if (wide) {
            t.kind = Tok::WString;
            t.wtext = std::move(w);
        } else {
            t.kind = Tok::String;
            t.text = std::move(narrow);
        }
    }
};

}  // namespace

// The scanner lives only for this expression, so its reference to the source stays valid
// throughout. A SyntaxError passes on to the caller.
std::vector<Token> tokenize(const std::string& utf8_source) { return Lexer(utf8_source).run(); }

}  // namespace vyx::script
