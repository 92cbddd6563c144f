#include "program_text.h"

#include <fmt/format.h>

namespace vyx::remote {

namespace {

constexpr std::string_view kCallHead = "Paras:=GetSysParam(\"Paras\"); return ";
constexpr std::string_view kTemplateHead = "program client_plugin;\n\t\t\t";
constexpr std::string_view kTemplateMiddle = "\n\t\t\tBEGIN\n\t\t\t  ";
constexpr std::string_view kTemplateTail = "\n\t\t\tEND.\n\t\t\t ";

}  // namespace

std::string call_program_text(std::string_view function, int64_t n) {
    if (n < 1) return fmt::format("return {}();", function);
    std::string args;
    args.reserve(static_cast<std::size_t>(n) * 10);
    for (int64_t i = 0; i + 1 < n; ++i) fmt::format_to(std::back_inserter(args), "Paras[{}],", i);
    fmt::format_to(std::back_inserter(args), "Paras[{}]", n - 1);
    return fmt::format("Paras:=GetSysParam(\"Paras\"); return {}({});", function, args);
}

std::string program_with_code(std::string_view code, std::string_view body) {
    return fmt::format("program client_plugin;\n\t\t\t{}\n\t\t\tBEGIN\n\t\t\t  {}\n\t\t\tEND.\n\t\t\t ", code, body);
}

int64_t param_argument_count(Hash* params) {
    if (!params) return 0;
    int32_t low = 0, high = -1;
    if (VYX_HashGetIntIndex(params, &low, &high, -1) <= 0 || high < 0) return 0;
    return static_cast<int64_t>(high) + 1;
}

std::optional<CallForm> parse_call_program(std::string_view body) {
    const bool with_arguments = body.substr(0, kCallHead.size()) == kCallHead;
    std::string_view rest;
    if (with_arguments) rest = body.substr(kCallHead.size());
    else if (body.substr(0, 7) == "return ") rest = body.substr(7);
    else return std::nullopt;
    const auto paren = rest.find('(');
    if (paren == std::string_view::npos || paren == 0) return std::nullopt;
    CallForm form;
    form.function = std::string(rest.substr(0, paren));
    if (with_arguments) {
        // One "Paras[" per argument; the comparison below checks everything else.
        for (auto at = rest.find("Paras[", paren); at != std::string_view::npos; at = rest.find("Paras[", at + 6))
            ++form.arguments;
        if (form.arguments < 1 || form.arguments > kMaxCallArguments) return std::nullopt;
    }
    if (call_program_text(form.function, form.arguments) != body) return std::nullopt;
    return form;
}

std::optional<std::pair<std::string, std::string>> split_program_with_code(std::string_view t) {
    if (t.substr(0, kTemplateHead.size()) != kTemplateHead) return std::nullopt;
    if (t.size() < kTemplateHead.size() + kTemplateTail.size() ||
        t.substr(t.size() - kTemplateTail.size()) != kTemplateTail)
        return std::nullopt;
    const auto middle = t.find(kTemplateMiddle, kTemplateHead.size());
    if (middle == std::string_view::npos || middle + kTemplateMiddle.size() > t.size() - kTemplateTail.size())
        return std::nullopt;
    std::string code(t.substr(kTemplateHead.size(), middle - kTemplateHead.size()));
    std::string body(t.substr(middle + kTemplateMiddle.size(), t.size() - kTemplateTail.size() - middle - kTemplateMiddle.size()));
    return std::make_pair(std::move(code), std::move(body));
}

}  // namespace vyx::remote
