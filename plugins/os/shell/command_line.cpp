/*
 * Cuts a line into words in one left-to-right scan. Each pass of the loop consumes one blank, one
 * whole quoted piece or one literal character and moves the index past it, while a blank or the
 * end of the line closes the word being built.
 */
#include "shell/command_line.h"

namespace vyx::os::shell {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::optional<std::vector<std::string>> split_command_line(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from the word's text because `a "" b` must give three words: the quotes add no
    // character but still set this.
    bool in_word = false;
    size_t i = 0;
    const size_t n = line.size();
    while (i < n) {
        const char c = line[i];
        if (is_blank(c)) {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
            ++i;
        } else if (c == '\'') {
            const size_t close = line.find('\'', i + 1);
            if (close == std::string::npos) return std::nullopt;
            word.append(line, i + 1, close - i - 1);
            in_word = true;
            i = close + 1;
        } else if (c == '"') {
            ++i;
            for (;;) {
                if (i >= n) return std::nullopt;
                if (line[i] == '"') break;
                // Steps onto the escaped character, so the push below stores it and it is not
                // taken for the closing quote.
                if (line[i] == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
                word.push_back(line[i]);
                ++i;
            }
            in_word = true;
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= n) return std::nullopt;
            word.push_back(line[i + 1]);
            in_word = true;
            i += 2;
        } else {
            word.push_back(c);
            in_word = true;
            ++i;
        }
    }
    if (in_word) words.push_back(std::move(word));
    if (words.empty()) return std::nullopt;
    return words;
}

}  // namespace vyx::os::shell
