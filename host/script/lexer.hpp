// Tokeniser of the script language: UTF-8 source text in, tokens with line and column out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyx::script {

enum class Tok {
    End,
    Ident,
    Int,      // int32 literal
    Int64,    // 5L
    Real,
    String,   // narrow text, already in the host code page
    WString,  // L"..." as UTF-16
    // punctuation and operators
    LParen, RParen, LBracket, RBracket, Comma, Semicolon, Colon, Dot, At,
    Assign, PlusAssign, MinusAssign, StarAssign, SlashAssign,
    Plus, Minus, Star, Slash, Percent,
    Eq, Ne, Lt, Le, Gt, Ge,
    // keywords (case-insensitive)
    KwProgram, KwVar, KwBegin, KwEnd, KwFunction, KwReturn, KwIf, KwThen, KwElse, KwWhile,
    KwDo, KwNil, KwTrue, KwFalse, KwArray, KwMod, KwAnd, KwOr, KwNot, KwAs
};

struct Token {
    Tok kind = Tok::End;
    int line = 1;
    int column = 1;
    std::string text;        // identifier as written, or narrow string bytes
    std::u16string wtext;    // wide string literal
    int64_t ival = 0;
    double rval = 0;
};

// Thrown for malformed source; carries the position.
struct SyntaxError {
    std::string message;
    int line;
    int column;
};

std::vector<Token> tokenize(const std::string& utf8_source);

// Lower-case ASCII copy (identifiers and keywords are case-insensitive).
std::string lower_ascii(std::string s);

const char* token_name(Tok t);

}  // namespace vyx::script
