// Secrets removed from texts that reach scripts: the values of password-like keys and the
// password of URI user information. Messages quote whatever the server or the script handed
// over, so a text may be megabytes long: both scans run in one pass over it, without recursion
// and without going back more than a bounded distance.
#include <cstddef>
#include <string>
#include <string_view>

#include "common.h"

namespace vyx::database {
namespace {

constexpr std::size_t npos = std::string::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first position at or after `from` whose character `stops` accepts, or the text's size.
// Asked with positions that never decrease, it reads every character at most once.
template <class Stops>
class NextStop {
public:
    NextStop(const std::string& t, Stops stops) : t_(t), stops_(stops) {}
    std::size_t at_or_after(std::size_t from) {
        if (found_ != npos && found_ >= from) return found_;
        std::size_t i = from;
        while (i < t_.size() && !stops_(t_[i])) ++i;
        found_ = i;
        return i;
    }

private:
    const std::string& t_;
    Stops stops_;
    std::size_t found_ = npos;
};

// The key (password, passwd, pwd or pass, any letter case, at the start of a word) that starts
// at i, followed by "=" with optional space around it: the position of the value, or npos.
std::size_t value_after_key(const std::string& t, std::size_t i) {
    static constexpr std::string_view kKeys[] = {"password", "passwd", "pwd", "pass"};
    if (i > 0 && is_word(t[i - 1])) return npos;
    for (std::string_view key : kKeys) {
        if (t.size() - i < key.size()) continue;
        bool same = true;
        for (std::size_t k = 0; k < key.size() && same; ++k) same = lower(t[i + k]) == key[k];
        if (!same) continue;
        std::size_t j = i + key.size();
        while (j < t.size() && is_space(t[j])) ++j;
        if (j == t.size() || t[j] != '=') continue;
        ++j;
        while (j < t.size() && is_space(t[j])) ++j;
        return j;
    }
    return npos;
}

// The end of a quoted value whose opening quote is at `open` (the position after its closing
// quote), or the text's size when it never closes. Inside the quotes a backslash escapes the next
// character (libpq: \' and \\) and a doubled quote stands for one (SQL text): neither ends it.
std::size_t quoted_end(const std::string& t, std::size_t open) {
    for (std::size_t i = open + 1; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '\'') {
            if (i + 1 < t.size() && t[i + 1] == '\'') ++i;
            else return i + 1;
        }
    }
    return t.size();
}

// The end of a value in braces whose "{" is at `open` (the position after its "}"), or the text's
// size when it never closes. A doubled "}" stands for one (ODBC connection strings): it does not
// end the value.
std::size_t braced_end(const std::string& t, std::size_t open) {
    for (std::size_t i = open + 1; i < t.size(); ++i) {
        if (t[i] != '}') continue;
        if (i + 1 < t.size() && t[i + 1] == '}') ++i;
        else return i + 1;
    }
    return t.size();
}

// key=value pairs: ODBC "PWD=x;", libpq "password=x ", MySQL "password=x;". A value is quoted
// ('x y'), in braces ({x;y}) or runs to the next ";", "&", space or tab. A value whose end is
// not found (a quote or brace that never closes, a value running into a line break or the end of
// the text) was cut short by the message's writer, and may go on further down: everything after
// the key is hidden. Each value is read once and the scan goes on after it, so the whole text is
// read once.
std::string hide_key_values(const std::string& t) {
    std::string out;
    std::size_t copied = 0, i = 0;
    while (i < t.size()) {
        if (lower(t[i]) != 'p') {
            ++i;
            continue;
        }
        const std::size_t value = value_after_key(t, i);
        if (value == npos) {
            ++i;
            continue;
        }
        std::size_t end = npos;
        if (value < t.size() && t[value] == '\'') end = quoted_end(t, value);
        else if (value < t.size() && t[value] == '{') end = braced_end(t, value);
        if (end == npos) {
            end = value;
            while (end < t.size() && t[end] != ';' && t[end] != '&' && t[end] != ' ' && t[end] != '\t') {
                if (is_space(t[end])) end = t.size();  // a line break
                else ++end;
            }
        }
        out.append(t, copied, value - copied);
        out += "***";
        copied = i = end;
    }
    if (copied == 0) return t;
    out.append(t, copied, npos);
    return out;
}

// True when t[from, end) is a port number: one to five digits.
bool is_port(const std::string& t, std::size_t from, std::size_t end) {
    if (end == from || end - from > 5) return false;
    for (std::size_t i = from; i < end; ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// URI user information: scheme://user:secret@host keeps user and host. A password written with
// an "@" of its own (unencoded) runs to the last "@" before the next space: rather too much is
// hidden (a host) than a piece of the password shown. When no "@" follows before the next space,
// the text after the colon is a port, a path or a password whose end was cut off (a message cut
// short by its writer): all but ports and paths is hidden, and with it everything after the
// colon, since where the password ended can't be told.
std::string hide_userinfo(const std::string& t) {
    auto at_or_space = NextStop(t, [](char c) { return c == '@' || is_space(c); });
    auto space = NextStop(t, [](char c) { return is_space(c); });
    auto path_mark = NextStop(t, [](char c) { return c == '/' || c == '?' || c == '#'; });
    std::string out;
    std::size_t copied = 0, from = 0;
    for (std::size_t p; (p = t.find("://", from)) != npos;) {
        std::size_t user = p + 3;
        while (user < t.size() && t[user] != ':' && t[user] != '/' && t[user] != '@' && !is_space(t[user])) ++user;
        if (user < t.size() && t[user] == ':') {
            const std::size_t at = at_or_space.at_or_after(user + 1);
            if (at < t.size() && t[at] == '@') {
                const std::size_t last_at = t.rfind('@', space.at_or_after(at + 1) - 1);
                out.append(t, copied, user + 1 - copied);
                out += "***@";
                copied = from = last_at + 1;
                continue;
            }
            if (at > user + 1 && !is_port(t, user + 1, at) && path_mark.at_or_after(user + 1) >= at) {
                out.append(t, copied, user + 1 - copied);
                out += "***";
                copied = t.size();
                break;
            }
        }
        from = p + 1;
    }
    if (copied == 0) return t;
    out.append(t, copied, npos);
    return out;
}

}  // namespace

std::string redact_secrets(std::string text) { return hide_userinfo(hide_key_values(text)); }

}  // namespace vyx::database
