/*
 * Builds the text of a remote call and reads such a text back by comparing it with what the
 * builder would have written. Both directions share kCallHead and append_argument, so a change of
 * spelling there reaches both. The code-and-body template differs: program_with_code spells it out
 * in its own literal, which must stay equal to the three kTemplate constants that
 * split_program_with_code searches for.
 */
#include "program_text.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

namespace vyx::remote {

namespace {

constexpr std::string_view kCallHead = "Paras:=GetSysParam(\"Paras\"); return ";
constexpr std::string_view kTemplateHead = "program client_plugin;\n\t\t\t";
constexpr std::string_view kTemplateMiddle = "\n\t\t\tBEGIN\n\t\t\t  ";
constexpr std::string_view kTemplateTail = "\n\t\t\tEND.\n\t\t\t ";

// Appends "Paras[i]".
void append_argument(std::string& out, int64_t i) {
    // A 64-bit integer needs at most 20 decimal characters with its sign, so to_chars has room and
    // its error result is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
    out += "Paras[";
    out.append(digits, end);
    out += ']';
}

}  // namespace

std::string call_program_text(std::string_view function, int64_t n) {
    std::string text;
    if (n < 1) {
        text.reserve(function.size() + 10);
        text += "return ";
        text += function;
        text += "();";
        return text;
    }
    // The size is an estimate of 10 bytes per argument, capped at 65536 arguments so that a huge n
    // does not reserve a huge block up front; the string still grows if needed.
    text.reserve(kCallHead.size() + function.size() + static_cast<std::size_t>(std::min<int64_t>(n, 1 << 16)) * 10 + 3);
    text += kCallHead;
    text += function;
    text += '(';
    for (int64_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        append_argument(text, i);
    }
    text += ");";
    return text;
}

std::string program_with_code(std::string_view code, std::string_view body) {
    return fmt::format("program client_plugin;\n\t\t\t{}\n\t\t\tBEGIN\n\t\t\t  {}\n\t\t\tEND.\n\t\t\t ", code, body);
}

int64_t param_argument_count(Hash* params) {
    if (!params) return 0;
    int32_t low = 0, high = -1;
    if (VYX_HashGetIntIndex(params, &low, &high, -1) <= 0 || high < 0) return 0;
    // Keys 0 and 5 give 6, so gaps count as arguments. Widening before the addition keeps the
    // largest int32 key from overflowing.
    return static_cast<int64_t>(high) + 1;
}

std::optional<CallForm> parse_call_program(std::string_view body) {
    const bool with_arguments = body.substr(0, kCallHead.size()) == kCallHead;
    std::string_view rest;
    if (with_arguments) rest = body.substr(kCallHead.size());
    else if (body.substr(0, 7) == "return ") rest = body.substr(7);
    else return std::nullopt;
    // The first parenthesis ends the name. An empty name is refused; its characters are otherwise
    // not checked.
    const auto paren = rest.find('(');
    if (paren == std::string_view::npos || paren == 0) return std::nullopt;
    CallForm form;
    form.function = std::string(rest.substr(0, paren));
    rest.remove_prefix(paren + 1);
    if (!with_arguments) {
        if (rest != ");") return std::nullopt;
        return form;
    }
    // Exactly "Paras[0],Paras[1],...,Paras[n-1]);" with n >= 1, read in one pass: each argument
    // is compared with the text the generator writes for its position.
    std::string expected;
    for (int64_t i = 0;; ++i) {
        if (i >= kMaxCallArguments) return std::nullopt;
        expected.clear();
        append_argument(expected, i);
        if (rest.substr(0, expected.size()) != expected) return std::nullopt;
        rest.remove_prefix(expected.size());
        // For "Paras[0],Paras[1]);" the first pass strips "Paras[0]" and the comma, the second
        // leaves ");" with i = 1, so arguments becomes 2.
        if (rest == ");") {
            form.arguments = i + 1;
            return form;
        }
        if (rest.empty() || rest.front() != ',') return std::nullopt;
        rest.remove_prefix(1);
    }
}

std::optional<std::pair<std::string, std::string>> split_program_with_code(std::string_view t) {
    if (t.substr(0, kTemplateHead.size()) != kTemplateHead) return std::nullopt;
    // The length test keeps head and tail from sharing bytes, and it must come first because the
    // subtraction after it would wrap on a short text.
    if (t.size() < kTemplateHead.size() + kTemplateTail.size() ||
        t.substr(t.size() - kTemplateTail.size()) != kTemplateTail)
        return std::nullopt;
    // The first middle marker after the head ends the code; a later one stays part of the body.
    const auto middle = t.find(kTemplateMiddle, kTemplateHead.size());
    if (middle == std::string_view::npos || middle + kTemplateMiddle.size() > t.size() - kTemplateTail.size())
        return std::nullopt;
    std::string code(t.substr(kTemplateHead.size(), middle - kTemplateHead.size()));
    std::string body(t.substr(middle + kTemplateMiddle.size(), t.size() - kTemplateTail.size() - middle - kTemplateMiddle.size()));
    return std::make_pair(std::move(code), std::move(body));
}

}  // namespace vyx::remote
