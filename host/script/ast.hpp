// Syntax tree of the script language. Trees are built once when a program loads and are never
// changed or freed afterwards; several threads may run them at the same time.
#pragma once

#include <atomic>
#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

#include "vyx/abi.h"

namespace vyx::script {

struct Expr;
struct Stmt;
using ExprP = std::unique_ptr<Expr>;
using StmtP = std::unique_ptr<Stmt>;

enum class EK {
    Nil, True, False, Int, Int64, Real, String, WString,
    Name,        // identifier: a local variable (slot >= 0) or a call by name without arguments
    Call,        // name(args); calls the function value of a local when slot >= 0
    Index,       // base[idx, ...]
    Member,      // base.name
    MemberCall,  // base.name(args)
    Unary,       // op a
    Binary,      // a op b
    And, Or,
    Table,       // array(...) or [...]
    Capture      // @expr [as "text"]
};

enum class BinOp { Eq, Ne, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod };
enum class UnOp { Neg, Not };

struct IndexItem {
    ExprP lo;  // single index, or the range's lower bound (may be null for an open end)
    ExprP hi;  // range's upper bound (may be null)
    bool range = false;
};

struct TableItem {
    ExprP key;                       // null: no key
    ExprP value;                     // null when nested
    bool nested = false;             // '(' items ')'
    std::vector<TableItem> items;    // nested items
};

struct CaptureTemp {
    int slot;
    const Expr* expr;
};

struct Function;
struct Program;

struct Expr {
    EK kind;
    int line = 0;
    int column = 0;
    int64_t ival = 0;
    double rval = 0;
    std::string text;        // string literal bytes, identifier or member name as written
    std::u16string wtext;
    std::string lname;       // identifier lower-cased
    int slot = -1;           // local variable slot, when resolved to one
    BinOp bop = BinOp::Add;
    UnOp uop = UnOp::Neg;
    ExprP a, b;              // operands; base of Index/Member/MemberCall; captured expression
    std::vector<ExprP> args; // call arguments
    std::vector<IndexItem> index;
    std::vector<TableItem> items;
    bool list_syntax = false; // [...] rather than array(...)
    // capture
    bool has_as = false;
    std::string as_text;
    ExprNode* tree = nullptr;            // kind-109 top node, built after slots are known
    std::vector<CaptureTemp> temps;      // expressions evaluated into hidden cells first
    // Name and Call: the script function of the expression's own program that the name calls
    // (null when none), and the plug-in function or builtin it was last found to call (cached
    // by whichever thread looks first; every thread finds the same).
    const Function* callee = nullptr;
    // Nil, True, False, Int, Int64 and Real: the value itself, made when the program is resolved.
    // String: `constant` is a borrowed record of `text`, which arguments of calls refer to (the
    // expression stays a String, evaluated into a copy of its own everywhere else).
    bool is_constant = false;
    TObject constant{};
    // Binary: both operands are local variables or constants, read in place without temporaries.
    bool simple_operands = false;
    // Evaluation is left to right, and a value once taken keeps it. A call can write the caller's
    // variables (a plug-in through its output arguments or captured arguments, a script function
    // through captured ones), so a variable read before a call is taken as a value of its own:
    // runs_code: evaluating the expression calls a function (a call, a member call, a name
    //   that calls, a capture whose hidden values call);
    // pin_first (Binary, Index, MemberCall): the first operand or base is a variable read before
    //   an operand, index or argument that runs code;
    // pinned_args (Call, MemberCall): bit i set when argument i is a variable read before a
    //   later argument that runs code (from argument 64 on: always set);
    // repeats_variable (Call): two arguments are the same variable, which the callee may write
    //   through one of them.
    bool runs_code = false;
    bool pin_first = false;
    uint64_t pinned_args = 0;
    bool repeats_variable = false;
    mutable std::atomic<ScriptFunction> native{nullptr};
    mutable std::atomic<bool> native_is_builtin{false};
};

enum class SK { Expr, Assign, Compound, Return, If, While, Block, Var };

struct Stmt {
    SK kind;
    int line = 0;
    ExprP target;           // Assign / Compound
    ExprP value;            // Assign / Compound / Return / Expr / condition of If and While
    BinOp op = BinOp::Add;  // Compound
    StmtP then_branch, else_branch;  // If; While body in then_branch
    std::vector<StmtP> body;         // Block
    std::vector<std::string> names;  // Var
};

struct Function {
    const Program* program = nullptr;  // the program it belongs to
    std::string name;
    std::string lname;
    int line = 0;
    std::vector<std::string> params;   // lower-cased
    std::vector<std::string> locals;   // lower-cased: params first, then locals, then hidden
    std::vector<StmtP> body;
    int cell_count() const { return static_cast<int>(locals.size()); }
};

struct Program {
    std::string source_name;
    std::vector<std::unique_ptr<Function>> functions;  // script functions (not main)
    std::unique_ptr<Function> main;
    std::unordered_map<std::string, const Function*> by_lname;  // filled when it is resolved
    const Function* find(const std::string& lname) const;
};

}  // namespace vyx::script
