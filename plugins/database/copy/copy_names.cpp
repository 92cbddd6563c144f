/*
 * Turns the table and column names a script writes into two forms: text that can stand in an SQL
 * statement, and the name as the database keeps it. table_name splits a name with name_parts, then
 * gives each part to sql_identifier and to stored_form. Those two apply the same tests to a part,
 * so a change to one needs the matching change in the other, or the two forms no longer mean the
 * same table.
 */
#include "copy/copy_names.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <Poco/Exception.h>
#include <fmt/format.h>

namespace vyx::database {

namespace {

// The first byte must also pass the ASCII test below, so a letter that only the locale knows does
// not count: _a$1 is plain, 1a and the empty string are not.
bool plain_identifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return c < 0x80 && (std::isalnum(c) || c == '_' || c == '$'); });
}

// The text between the quotes of a well-formed quoted name (closing quotes doubled inside), or
// nothing when s is not one.
bool unquote(const std::string& s, const IdentifierStyle& style, std::string& inner) {
    if (!style.open || s.size() < 3 || s.front() != style.open || s.back() != style.close) return false;
    inner.clear();
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        if (s[i] == style.close) {
            // A closing quote inside must be followed by its double, and that double can't be the
            // final quote: """a""" without its last quote fails here, and so does "a"b".
            if (i + 2 >= s.size() || s[i + 1] != style.close) return false;
            ++i;
        }
        inner += s[i];
    }
    return !inner.empty();
}

void check_name(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos)
        throw Poco::Exception(fmt::format("bad identifier {}", name), -1);
}

// The parts of a possibly schema-qualified name: split at dots outside quotes; one part unless
// there are exactly two.
std::vector<std::string> name_parts(const std::string& written, const IdentifierStyle& style) {
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        const char c = written[i];
        if (quoted && c == style.close) {
            // Both quotes of a pair are kept, one here and one at the end of the loop, because
            // unquote later expects the part as written: "a""b".t gives "a""b" and t.
            if (i + 1 < written.size() && written[i + 1] == style.close) parts.back() += written[i++];  // doubled
            else quoted = false;
        } else if (style.open && c == style.open && parts.back().empty()) {
            quoted = true;
        } else if (!quoted && c == '.') {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    // a.b.c comes back whole and is later quoted as one name. A name such as .t does give two
    // parts, and check_name then refuses the empty one.
    if (parts.size() != 2) return {written};
    return parts;
}

std::string stored_form(const std::string& part, const IdentifierStyle& style) {
    std::string inner;
    if (unquote(part, style, inner)) return inner;
    std::string out = part;
    // Only plain names fold, since sql_identifier sends other names quoted: with upper, emp
    // becomes EMP while my col stays as it is.
    if (plain_identifier(part) && style.fold != IdentifierStyle::Fold::keep)
        for (char& c : out)
            c = static_cast<char>(style.fold == IdentifierStyle::Fold::lower ? std::tolower(static_cast<unsigned char>(c))
                                                                             : std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

IdentifierStyle dialect_identifier_style(int dialect_kind) {
    IdentifierStyle style;
    switch (dialect_kind) {
        case 1: style.open = style.close = '`'; break;  // MySQL
        case 2: style.fold = IdentifierStyle::Fold::upper; break;  // Oracle
        case 4: style.open = '['; style.close = ']'; break;  // SQL Server
        case 5: style.fold = IdentifierStyle::Fold::lower; break;  // PostgreSQL
        default: break;
    }
    return style;
}

std::string quote_identifier(const std::string& name, const IdentifierStyle& style) {
    check_name(name);
    if (!style.open) {
        if (plain_identifier(name)) return name;
        throw Poco::Exception(fmt::format("bad identifier {}: the database has no quoted names", name), -1);
    }
    std::string out(1, style.open);
    for (char c : name) {
        out += c;
        // Only the closing character could end the name early, so an opening bracket is not
        // doubled: in the SQL Server style a]b becomes [a]]b].
        if (c == style.close) out += c;
    }
    out += style.close;
    return out;
}

std::string sql_identifier(const std::string& name, const IdentifierStyle& style) {
    check_name(name);
    std::string inner;
    if (plain_identifier(name) || unquote(name, style, inner)) return name;
    return quote_identifier(name, style);
}

TableName table_name(const std::string& written, const IdentifierStyle& style) {
    check_name(written);
    const std::vector<std::string> parts = name_parts(written, style);
    TableName out;
    if (parts.size() == 2) {
        out.sql_schema = sql_identifier(parts[0], style);
        out.sql_table = sql_identifier(parts[1], style);
        out.sql = out.sql_schema + "." + out.sql_table;
        out.schema = stored_form(parts[0], style);
        out.table = stored_form(parts[1], style);
    } else {
        out.sql = out.sql_table = sql_identifier(written, style);
        out.table = stored_form(written, style);
    }
    return out;
}

}  // namespace vyx::database
