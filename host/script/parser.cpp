/*
 * Turns the token list of a script into a Program tree by recursive descent with one token of
 * lookahead. Top-level statements are gathered in source order into a function called "(main)",
 * and declared functions are kept beside it. Expressions descend through one method per precedence
 * level, from `or` down to primary, and each level builds its nodes from what the tighter one
 * returns. The methods share the cursor i_ and the nesting counters, and the first error leaves
 * the parser as a SyntaxError. parse_program ties the steps together: tokenize, parse, then
 * resolve the finished tree.
 */
#include "script/parser.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace vyx::script {

// The name must already be in lower case, since the lookup is exact. The result is null for an
// unknown name and otherwise a pointer that the caller does not own.
const Function* Program::find(const std::string& lname) const {
    auto it = by_lname.find(lname);
    return it == by_lname.end() ? nullptr : it->second;
}

namespace {

// Serves for one text. The token vector is not changed after construction, so references to tokens
// stay valid while the cursor moves on, and many methods below rely on that.
class Parser {
public:
    Parser(std::vector<Token> toks, std::string name) : t_(std::move(toks)), name_(std::move(name)) {}

    std::unique_ptr<Program> run() {
        auto p = std::make_unique<Program>();
        p->source_name = name_;
        p->main = std::make_unique<Function>();
        p->main->name = "(main)";
        // A parenthesis is punctuation to the lexer, so no function of a script can have this
        // name.
        p->main->lname = "(main)";
        if (at(Tok::KwProgram)) {
            next();
            // The program name is checked for but not kept; source_name comes from the caller.
            expect(Tok::Ident, "program name");
            expect(Tok::Semicolon, "';' after the program name");
        }
        while (!at(Tok::End)) {
            if (at(Tok::KwFunction)) {
                auto f = function();
                // Names are compared in lower case, so Foo and FOO clash. The error points at the
                // line of the second definition.
                for (const auto& g : p->functions)
                    if (g->lname == f->lname)
                        throw SyntaxError{"function '" + f->name + "' is defined twice", f->line, 1};
                p->functions.push_back(std::move(f));
                continue;
            }
            // A top-level block is parsed here and not through statement(), because only here may
            // a '.' follow its 'end' and close the program. Without the dot it is one more piece
            // of the main body and parsing goes on.
            if (at(Tok::KwBegin)) {
                auto blk = block();
                p->main->body.push_back(std::move(blk));
                if (at(Tok::Dot)) {
                    next();
                    if (!at(Tok::End)) fail("text after the final 'end.'");
                    break;
                }
                accept(Tok::Semicolon);
                continue;
            }
            p->main->body.push_back(statement());
        }
        return p;
    }

private:
    std::vector<Token> t_;
    size_t i_ = 0;
    std::string name_;
    int depth_ = 0;  // levels of every kind together

    // Nesting of statements and expressions is bounded, so that neither this recursive parser
    // nor the interpreter can run out of stack on a pathological text: at most kMaxNesting
    // levels of each kind, one inside the other. A statement in the body of another statement is
    // one level deeper than it (a top-level statement, or a function's, is not nested); each
    // parenthesis, argument list, subscript, list or table constructor opens a bracket level;
    // each unary operator (-, +, not) and capture (@) applies one more unary level.
    enum Level { kStatement, kBracket, kUnary };
    // Indexed by Level. Statements start at -1 so that a top-level statement enters level 0 and
    // 200 more can nest inside it, while the first bracket or unary operator is already level 1.
    int levels_[3] = {-1, 0, 0};
    // Holds one nesting level for as long as it lives, so each return path gives the level back.
    // When the constructor throws, the destructor does not run and the counters stay raised, which
    // does no harm because the error ends the whole parse.
    struct Nest {
        Parser& p;
        Level kind;
        Nest(Parser& parser, Level k) : p(parser), kind(k) {
            ++p.depth_;
            if (++p.levels_[kind] > kMaxNesting) {
                static const char* const what[] = {"statements", "parentheses or brackets",
                                                   "unary operators"};
                p.fail(std::string(what[kind]) + " are nested too deeply (more than " +
                       std::to_string(kMaxNesting) + " levels)");
            }
        }
        ~Nest() {
            --p.depth_;
            --p.levels_[kind];
        }
    };
    static constexpr int kMaxNesting = 200;

    // A chain of left-associative operators, members or subscripts costs no parser stack, but
    // its tree is as deep as the chain is long, and the passes over the tree recurse into it.
    // The links of every open chain therefore count against a bound on the tree's depth.
    int links_ = 0;
    // Counts the links of one chain and takes them off again when the chain ends. In a + b + c two
    // links are open while c is parsed. count is raised before the check, so a throwing link() is
    // still balanced by the destructor.
    struct Chain {
        Parser& p;
        int count = 0;
        explicit Chain(Parser& parser) : p(parser) {}
        void link() {
            ++count;
            if (++p.links_ + p.depth_ > kMaxTreeDepth)
                p.fail("statements or expressions are nested too deeply");
        }
        ~Chain() { p.links_ -= count; }
    };
    static constexpr int kMaxTreeDepth = 10000;

    const Token& cur() const { return t_[i_]; }
    bool at(Tok k) const { return cur().kind == k; }
    // The cursor stops at the last token, so the End token can be read again and again and at()
    // stays within the vector. This needs a list that is not empty.
    const Token& next() {
        const Token& t = t_[i_];
        if (i_ + 1 < t_.size()) ++i_;
        return t;
    }
    bool accept(Tok k) {
        if (!at(k)) return false;
        next();
        return true;
    }
    // Reports the position of the current token, so a check made after next() points behind the
    // token it complains about. Places that need another position throw SyntaxError themselves.
    [[noreturn]] void fail(const std::string& msg) const {
        throw SyntaxError{msg, cur().line, cur().column};
    }
    const Token& expect(Tok k, const char* what) {
        if (!at(k)) fail(std::string("expected ") + what + ", found " + token_name(cur().kind));
        return next();
    }

    // Callers often pass next() as the token, so the cursor has already moved past it when the
    // node is made. A binary node thus carries the position of its operator, not of its left
    // operand.
    ExprP make(EK k, const Token& at_tok) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        e->line = at_tok.line;
        e->column = at_tok.column;
        return e;
    }

    // The body becomes the var declarations before 'begin', followed by one block. Parameters are
    // stored in lower case, so a and A count as the same one.
    std::unique_ptr<Function> function() {
        const Token& kw = next();
        auto f = std::make_unique<Function>();
        f->line = kw.line;
        const Token& n = expect(Tok::Ident, "function name");
        f->name = n.text;
        f->lname = lower_ascii(n.text);
        expect(Tok::LParen, "'(' after the function name");
        if (!at(Tok::RParen)) {
            do {
                std::string p = lower_ascii(expect(Tok::Ident, "parameter name").text);
                for (const auto& q : f->params)
                    if (q == p) fail("parameter '" + p + "' is declared twice");
                f->params.push_back(p);
            } while (accept(Tok::Comma));
        }
        expect(Tok::RParen, "')' after the parameters");
        accept(Tok::Semicolon);
        while (at(Tok::KwVar)) f->body.push_back(var_decl());
        if (!at(Tok::KwBegin)) fail("expected 'begin' to open the function body");
        f->body.push_back(block());
        accept(Tok::Semicolon);
        return f;
    }

    StmtP var_decl() {
        const Token& kw = next();
        auto s = std::make_unique<Stmt>();
        s->kind = SK::Var;
        s->line = kw.line;
        do {
            s->names.push_back(lower_ascii(expect(Tok::Ident, "variable name").text));
        } while (accept(Tok::Comma));
        end_statement();
        return s;
    }

    StmtP block() {
        const Token& kw = expect(Tok::KwBegin, "'begin'");
        auto s = std::make_unique<Stmt>();
        s->kind = SK::Block;
        s->line = kw.line;
        // The end of the text is tested in the loop so that the message names the missing 'end'
        // rather than an unexpected token.
        while (!at(Tok::KwEnd)) {
            if (at(Tok::End)) fail("missing 'end'");
            s->body.push_back(statement());
        }
        next();
        return s;
    }

    // A statement ends with ';'; the ';' may be left out before 'end', 'else' and the end of text.
    void end_statement() {
        if (accept(Tok::Semicolon)) return;
        // These tokens are only looked at, not consumed: the enclosing block or 'if' still needs
        // them.
        if (at(Tok::KwEnd) || at(Tok::KwElse) || at(Tok::End)) return;
        fail(std::string("expected ';', found ") + token_name(cur().kind));
    }

    StmtP statement() {
        Nest nest(*this, kStatement);
        const Token& first = cur();
        auto s = std::make_unique<Stmt>();
        s->line = first.line;
        switch (first.kind) {
            // A lone ';' becomes an empty block, so that 'while x do ;' still has a body to run.
            case Tok::Semicolon:
                next();
                s->kind = SK::Block;
                return s;
            case Tok::KwVar:
                return var_decl();
            case Tok::KwBegin: {
                auto b = block();
                // The ';' after 'end' is optional here, so another statement may follow a block
                // directly.
                accept(Tok::Semicolon);
                return b;
            }
            case Tok::KwIf:
                next();
                s->kind = SK::If;
                s->value = expression();
                expect(Tok::KwThen, "'then'");
                s->then_branch = statement();
                // An 'else' belongs to the nearest open 'if'. As the branch has already consumed
                // its own ';', an 'else' is accepted with or without one before it.
                if (accept(Tok::KwElse)) s->else_branch = statement();
                return s;
            case Tok::KwWhile:
                next();
                s->kind = SK::While;
                s->value = expression();
                expect(Tok::KwDo, "'do'");
                s->then_branch = statement();
                return s;
            case Tok::KwReturn:
                next();
                s->kind = SK::Return;
                // A bare return leaves value null. The tokens tested here are the ones
                // end_statement accepts as an end.
                if (!at(Tok::Semicolon) && !at(Tok::KwEnd) && !at(Tok::KwElse) && !at(Tok::End))
                    s->value = expression();
                end_statement();
                return s;
            case Tok::KwFunction:
                fail("functions are defined at the top level only");
            default:
                break;
        }
        // An assignment cannot be told from an expression statement by its first token, so the
        // left side is parsed as an expression and judged by the token after it. Assignment exists
        // only here and not inside expressions.
        ExprP e = expression();
        Tok k = cur().kind;
        if (k == Tok::Assign || k == Tok::PlusAssign || k == Tok::MinusAssign ||
            k == Tok::StarAssign || k == Tok::SlashAssign) {
            check_target(*e);
            next();
            s->kind = k == Tok::Assign ? SK::Assign : SK::Compound;
            // A plain assignment also falls through to Div here, so op says something only
            // together with SK::Compound.
            s->op = k == Tok::PlusAssign    ? BinOp::Add
                    : k == Tok::MinusAssign ? BinOp::Sub
                    : k == Tok::StarAssign  ? BinOp::Mul
                                            : BinOp::Div;
            s->target = std::move(e);
            s->value = expression();
        } else {
            s->kind = SK::Expr;
            s->value = std::move(e);
        }
        end_statement();
        return s;
    }

    // Walks down the left side to its base, which must be a name: a, a.b and a[1].c pass, while
    // f(x)[1] and 5 are refused. The error carries the position of the whole target's node.
    void check_target(const Expr& e) const {
        const Expr* x = &e;
        while (x->kind == EK::Index || x->kind == EK::Member) x = x->a.get();
        if (x->kind != EK::Name)
            throw SyntaxError{"cannot assign to this expression", e.line, e.column};
    }

    // ---- expressions ------------------------------------------------------------------------
    ExprP expression() { return or_expr(); }

    // One level of left-associative binary operators: operands from `operand`, the operator of
    // the current token (if it belongs to this level) from `op_of`.
    struct LevelOp {
        EK kind;
        BinOp op;
    };
    template <class Operand, class OpOf>
    ExprP left_assoc(Operand operand, OpOf op_of) {
        ExprP l = (this->*operand)();
        Chain chain(*this);
        while (std::optional<LevelOp> op = op_of(cur().kind)) {
            chain.link();
            auto e = make(op->kind, next());
            e->bop = op->op;
            e->a = std::move(l);
            e->b = (this->*operand)();
            l = std::move(e);
        }
        return l;
    }

    ExprP or_expr() {
        return left_assoc(&Parser::and_expr, [](Tok t) -> std::optional<LevelOp> {
            // The kind alone identifies 'or' and 'and'; the BinOp is only there to fill the field.
            if (t == Tok::KwOr) return LevelOp{EK::Or, BinOp::Add};
            return std::nullopt;
        });
    }

    ExprP and_expr() {
        return left_assoc(&Parser::not_expr, [](Tok t) -> std::optional<LevelOp> {
            if (t == Tok::KwAnd) return LevelOp{EK::And, BinOp::Add};
            return std::nullopt;
        });
    }

    // 'not' binds looser than the comparisons, so not a = b means not (a = b). For the same reason
    // a = not b is an error unless the right side stands in parentheses.
    ExprP not_expr() {
        if (at(Tok::KwNot)) {
            Nest nest(*this, kUnary);
            auto e = make(EK::Unary, next());
            e->uop = UnOp::Not;
            e->a = not_expr();
            return e;
        }
        return comparison();
    }

    // Comparisons chain like other operators: a < b < c compares the truth value of a < b with c.
    ExprP comparison() {
        return left_assoc(&Parser::additive, [](Tok t) -> std::optional<LevelOp> {
            switch (t) {
                case Tok::Eq: return LevelOp{EK::Binary, BinOp::Eq};
                case Tok::Ne: return LevelOp{EK::Binary, BinOp::Ne};
                case Tok::Lt: return LevelOp{EK::Binary, BinOp::Lt};
                case Tok::Le: return LevelOp{EK::Binary, BinOp::Le};
                case Tok::Gt: return LevelOp{EK::Binary, BinOp::Gt};
                case Tok::Ge: return LevelOp{EK::Binary, BinOp::Ge};
                default: return std::nullopt;
            }
        });
    }

    ExprP additive() {
        return left_assoc(&Parser::multiplicative, [](Tok t) -> std::optional<LevelOp> {
            if (t == Tok::Plus) return LevelOp{EK::Binary, BinOp::Add};
            if (t == Tok::Minus) return LevelOp{EK::Binary, BinOp::Sub};
            return std::nullopt;
        });
    }

    ExprP multiplicative() {
        return left_assoc(&Parser::unary, [](Tok t) -> std::optional<LevelOp> {
            switch (t) {
                case Tok::Star: return LevelOp{EK::Binary, BinOp::Mul};
                case Tok::Slash: return LevelOp{EK::Binary, BinOp::Div};
                case Tok::KwMod:
                case Tok::Percent: return LevelOp{EK::Binary, BinOp::Mod};
                default: return std::nullopt;
            }
        });
    }

    // The range check waits until all signs are folded. Inside unary_inner it would turn the
    // 2147483648 of -2147483648 into a real before the minus is applied.
    ExprP unary() {
        ExprP e = unary_inner();
        fix_literal_range(*e);
        return e;
    }

    ExprP unary_inner() {
        if (at(Tok::Minus)) {
            Nest nest(*this, kUnary);
            const Token& m = next();
            ExprP x = unary_inner();
            // Fold negative literals so that captured arguments see a constant.
            if (x->kind == EK::Int) {
                x->ival = -x->ival;
                return x;
            }
            if (x->kind == EK::Int64) {
                // Negated as unsigned, because negating INT64_MIN as a signed value overflows. The
                // text gains or loses its '-' along with the value, and fix_literal_range reads
                // the sign from there.
                x->ival = static_cast<int64_t>(0ULL - static_cast<uint64_t>(x->ival));
                x->text = x->text.empty() || x->text[0] != '-' ? "-" + x->text : x->text.substr(1);
                return x;
            }
            if (x->kind == EK::Real) {
                x->rval = -x->rval;
                return x;
            }
            auto e = make(EK::Unary, m);
            e->uop = UnOp::Neg;
            e->a = std::move(x);
            return e;
        }
        if (at(Tok::Plus)) {
            Nest nest(*this, kUnary);
            next();
            return unary_inner();
        }
        return at(Tok::At) ? capture() : postfix();
    }

    // 2147483648 and 9223372036854775808L only exist as the operand of a unary minus.
    static void fix_literal_range(Expr& e) {
        if (e.kind == EK::Int && e.ival > INT32_MAX) {
            e.kind = EK::Real;
            e.rval = static_cast<double>(e.ival);
        }
        if (e.kind == EK::Int64 && e.ival == INT64_MIN && !e.text.empty() && e.text[0] != '-')
            throw SyntaxError{"integer literal out of range", e.line, e.column};
    }

    // '@' applies to a postfix expression, so @a.b[1] captures the whole access, but @a + b
    // captures only a. A signed operand needs parentheses. In @@x as "n" the inner capture takes
    // the 'as'.
    ExprP capture() {
        Nest nest(*this, kUnary);
        auto e = make(EK::Capture, next());
        e->a = at(Tok::At) ? capture() : postfix();
        // The operand did not come through unary(), which will only see the capture node, so its
        // literal is checked here.
        fix_literal_range(*e->a);
        if (accept(Tok::KwAs)) {
            if (!at(Tok::String)) fail("expected a string after 'as'");
            e->has_as = true;
            e->as_text = next().text;
        }
        return e;
    }

    std::vector<ExprP> call_args() {
        Nest nest(*this, kBracket);
        std::vector<ExprP> args;
        expect(Tok::LParen, "'('");
        if (!at(Tok::RParen)) {
            do {
                args.push_back(expression());
            } while (accept(Tok::Comma));
        }
        expect(Tok::RParen, "')' after the arguments");
        return args;
    }

    ExprP postfix() {
        ExprP e = primary();
        Chain chain(*this);
        for (;;) {
            // Counted on every pass, including the last one that finds no suffix; the chain gives
            // them all back on return.
            chain.link();
            if (at(Tok::LParen)) {
                // The name or member node is turned into the call in place and keeps its text and
                // position. A call result cannot be called again, so f(1)(2) is refused.
                if (e->kind == EK::Name) {
                    e->kind = EK::Call;
                    e->args = call_args();
                } else if (e->kind == EK::Member) {
                    e->kind = EK::MemberCall;
                    e->args = call_args();
                } else {
                    fail("only named functions and members can be called");
                }
            } else if (at(Tok::LBracket)) {
                Nest nest(*this, kBracket);
                auto x = make(EK::Index, next());
                x->a = std::move(e);
                do {
                    IndexItem it;
                    // Either bound of a range may be left out: a[2:] has only lo, a[:3] only hi
                    // and a[:] neither. Without a colon lo is always present, since an empty a[]
                    // fails in expression().
                    if (!at(Tok::Colon)) it.lo = expression();
                    if (accept(Tok::Colon)) {
                        it.range = true;
                        if (!at(Tok::Comma) && !at(Tok::RBracket)) it.hi = expression();
                    }
                    x->index.push_back(std::move(it));
                } while (accept(Tok::Comma));
                expect(Tok::RBracket, "']'");
                e = std::move(x);
            } else if (at(Tok::Dot)) {
                next();
                // Member names may be keywords (o.end, t.array): plug-ins choose them freely.
                if (cur().kind != Tok::Ident && (cur().kind < Tok::KwProgram || cur().text.empty()))
                    fail(std::string("expected member name, found ") + token_name(cur().kind));
                const Token& n = next();
                auto x = make(EK::Member, n);
                x->text = n.text;
                x->lname = lower_ascii(n.text);
                x->a = std::move(e);
                e = std::move(x);
            } else {
                return e;
            }
        }
    }

    // Parses items up to the closing token, which is left for the caller. A comma must be followed
    // by another item, so a trailing one is an error.
    std::vector<TableItem> table_items(Tok close) {
        Nest nest(*this, kBracket);
        std::vector<TableItem> items;
        if (at(close)) return items;
        do {
            TableItem it;
            // A '(' at the start of an item opens a nested table and not a grouped expression, so
            // array((1 + 2) * 3) fails at the '*'. The same holds after a key and its colon, as in
            // array("k": (1, 2)).
            if (at(Tok::LParen)) {
                next();
                it.nested = true;
                it.items = table_items(Tok::RParen);
                expect(Tok::RParen, "')' after the nested items");
            } else {
                ExprP v = expression();
                if (accept(Tok::Colon)) {
                    it.key = std::move(v);
                    if (at(Tok::LParen)) {
                        next();
                        it.nested = true;
                        it.items = table_items(Tok::RParen);
                        expect(Tok::RParen, "')' after the nested items");
                    } else {
                        it.value = expression();
                    }
                } else {
                    it.value = std::move(v);
                }
            }
            items.push_back(std::move(it));
        } while (accept(Tok::Comma));
        return items;
    }

    ExprP primary() {
        const Token& t = cur();
        switch (t.kind) {
            case Tok::Int: { auto e = make(EK::Int, next()); e->ival = t.ival; return e; }
            case Tok::Int64: {
                auto e = make(EK::Int64, next());
                e->ival = t.ival;
                e->text = t.text;
                return e;
            }
            case Tok::Real: { auto e = make(EK::Real, next()); e->rval = t.rval; return e; }
            case Tok::String: { auto e = make(EK::String, next()); e->text = t.text; return e; }
            case Tok::WString: { auto e = make(EK::WString, next()); e->wtext = t.wtext; return e; }
            case Tok::KwNil: return make(EK::Nil, next());
            case Tok::KwTrue: return make(EK::True, next());
            case Tok::KwFalse: return make(EK::False, next());
            case Tok::Ident: {
                auto e = make(EK::Name, next());
                e->text = t.text;
                e->lname = lower_ascii(t.text);
                return e;
            }
            case Tok::KwArray: {
                auto e = make(EK::Table, next());
                expect(Tok::LParen, "'(' after 'array'");
                e->items = table_items(Tok::RParen);
                expect(Tok::RParen, "')' to close 'array('");
                return e;
            }
            // The list form has neither keys nor nested items, so here (1 + 2) * 3 is an ordinary
            // element.
            case Tok::LBracket: {
                Nest nest(*this, kBracket);
                auto e = make(EK::Table, next());
                e->list_syntax = true;
                if (!at(Tok::RBracket)) {
                    do {
                        TableItem it;
                        it.value = expression();
                        e->items.push_back(std::move(it));
                    } while (accept(Tok::Comma));
                }
                expect(Tok::RBracket, "']' to close the list");
                return e;
            }
            case Tok::LParen: {
                Nest nest(*this, kBracket);
                next();
                // Parentheses leave no node behind, so (a).b can be assigned to just like a.b. The
                // inner expression has been through the literal range check, so -(2147483648) is a
                // real.
                ExprP e = expression();
                expect(Tok::RParen, "')'");
                return e;
            }
            default:
                fail(std::string("unexpected ") + token_name(t.kind));
        }
    }
};

}  // namespace

std::unique_ptr<Program> parse_program(const std::string& utf8_source,
                                       const std::string& source_name) {
    // The whole text is tokenized first, so a malformed token near the end is reported before a
    // syntax error near the start. Resolving needs the complete tree, as a function may be defined
    // after the statements that use it.
    auto p = Parser(tokenize(utf8_source), source_name).run();
    resolve_program(*p);
    return p;
}

}  // namespace vyx::script
