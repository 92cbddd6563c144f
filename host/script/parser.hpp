// Parser of the script language: tokens in, a resolved program with its capture trees out.
#pragma once

#include <memory>
#include <string>

#include "script/ast.hpp"
#include "script/lexer.hpp"

namespace vyx::script {

// Parses UTF-8 source text. Throws SyntaxError with line and column on malformed text.
std::unique_ptr<Program> parse_program(const std::string& utf8_source,
                                       const std::string& source_name);

// Assigns variable slots in every function and builds the trees of its captured arguments.
void resolve_program(Program& p);

}  // namespace vyx::script
