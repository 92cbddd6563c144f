// The program texts of remote runs: a call of a named function whose arguments travel as the
// system parameter "Paras", and the template that puts declarations in front of a body. The
// client generates them; a service recognises them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vyx/host.h"

namespace vyx::remote {

// "Paras:=GetSysParam("Paras"); return F(Paras[0],...,Paras[n-1]);" for n >= 1, "return F();"
// for n = 0.
std::string call_program_text(std::string_view function, int64_t n);
// "program client_plugin;\n\t\t\t{code}\n\t\t\tBEGIN\n\t\t\t  {body}\n\t\t\tEND.\n\t\t\t ".
std::string program_with_code(std::string_view code, std::string_view body);
// The argument count of a param table: its largest integer key + 1 (0 without one).
int64_t param_argument_count(Hash* params);
// Largest argument count a generated call may have; larger param tables are refused.
inline constexpr int64_t kMaxCallArguments = 1 << 20;

// A body that is exactly call_program_text(F, n) for some function name F: F and n.
struct CallForm {
    std::string function;
    int64_t arguments = 0;
};
std::optional<CallForm> parse_call_program(std::string_view body);
// The declarations and body of a text made by program_with_code.
std::optional<std::pair<std::string, std::string>> split_program_with_code(std::string_view text);

}  // namespace vyx::remote
