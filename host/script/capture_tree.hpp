// Builds the parse-tree records that captured (unevaluated) arguments hand to plug-ins.
// The records live until the process ends: values of type 13 point into them.
#pragma once

#include "script/ast.hpp"

namespace vyx::script {

// Kind of the constant holder inside table-constructor element tokens (host-private).
constexpr int NK_CONST_HOLDER = 200;

// Builds cap->tree (a kind-109 node) for a Capture expression of function f. Expressions that
// have no tree form are evaluated into hidden cells of f when the capture runs (cap->temps).
void build_capture_tree(Expr* cap, Function& f);

}  // namespace vyx::script
