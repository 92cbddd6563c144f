#include "called_function.h"

namespace vyx::remote {

namespace {

bool word_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// One pass over the text: every start of a name (after "return" and its blanks) lies beyond the
// one before it, so the search for each one's first ')' moves forward only; whether a '(' still
// follows a position is one comparison with the last '(' of the text.
std::string called_function_name(std::string_view body) {
    constexpr std::string_view kReturn = "return";
    constexpr std::string_view kUser = "user(";
    constexpr auto npos = std::string_view::npos;
    const std::size_t last_open = body.rfind('(');
    if (last_open == npos) return "Unknown";
    std::size_t plain = npos;        // where the first plain form's name starts
    std::size_t close = 0;           // the first ')' at or after the last position asked about
    bool close_valid = false;
    for (std::size_t p = body.find(kReturn); p != npos; p = body.find(kReturn, p + 1)) {
        if (p > 0 && word_char(body[p - 1])) continue;  // not at the start of a word
        std::size_t q = p + kReturn.size();
        const std::size_t blanks = q;
        while (q < body.size() && (body[q] == ' ' || body[q] == '\t')) ++q;
        if (q == blanks) continue;  // return needs a space or tab after it
        if (last_open < q) break;   // no '(' follows: neither form matches here or later
        if (plain == npos) plain = q;
        if (body.substr(q, kUser.size()) != kUser) continue;
        const std::size_t from = q + kUser.size();
        if (!close_valid || (close != npos && close < from)) {
            close = body.find(')', from);
            close_valid = true;
        }
        if (close == npos) break;  // no ')' follows: no user form here or later
        if (close + 1 >= body.size() || body[close + 1] != '.' || last_open < close + 2) continue;
        return std::string(body.substr(q, body.find('(', close + 2) - q));
    }
    if (plain != npos) return std::string(body.substr(plain, body.find('(', plain) - plain));
    return "Unknown";
}

}  // namespace vyx::remote
