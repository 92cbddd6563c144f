/*
 * Scans SQL text without fully parsing it, to find or rewrite parameter marks and to answer
 * questions about statements. skip_literal measures quoted text and comments; map_plain hands the
 * stretches between them to a visitor and joins everything again in order. Question-mark numbering
 * and the named-parameter functions work through map_plain, so marks inside literals stay
 * untouched, while several_statements and asks_commit call skip_literal directly. The ODBC
 * conversion and the connector test stand apart and depend on the session.
 */
#include "binding/sql_text.h"

#include <pcreposix.h>

#include <cctype>
#include <cstdio>

#include <Poco/Data/Session.h>
#include <fmt/format.h>

#include "common.h"
#include "sessions/config.h"
#include "binding/values.h"

namespace vyx::database {

std::string convert_sql_for_odbc(const DBSession& s, std::string text) {
    // The text must come in as UTF-8. It is converted only for an ODBC session with another
    // encoding configured, and is otherwise returned as given.
    if (!is_odbc_session(s)) return text;
    const std::string encoding = config_odbc_sql_encoding();
    if (encoding.empty() || encoding == "UTF-8") return text;
    return convert_between(text, "UTF-8", encoding);
}

namespace {

// Length of a quoted run, comment or dollar-quoted text starting at i; 0 when none starts there.
// An unterminated run reaches the end of the text.
std::size_t skip_literal(const std::string& t, std::size_t i) {
    const std::size_t n = t.size();
    const char c = t[i];
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < n) {
            if (t[j] == c) {
                // In 'a''b' the pair at 2 and 3 is stepped over and the quote at 5 closes the run,
                // so the length is 6.
                if (j + 1 < n && t[j + 1] == c) { j += 2; continue; }  // doubled quote
                return j + 1 - i;
            }
            // Backslash escapes count only in strings with an E prefix; elsewhere a backslash
            // before a quote does not keep the string open.
            if (c == '\'' && t[j] == '\\' && i > 0 && (t[i - 1] == 'E' || t[i - 1] == 'e')) { j += 2; continue; }
            ++j;
        }
        return n - i;
    }
    if (c == '-' && i + 1 < n && t[i + 1] == '-') {
        const auto end = t.find('\n', i);
        // The newline stays outside the comment and belongs to the plain text that follows.
        return (end == std::string::npos ? n : end) - i;
    }
    if (c == '/' && i + 1 < n && t[i + 1] == '*') {
        // The search starts after the two opening characters, so the opening star cannot also
        // close the comment.
        const auto end = t.find("*/", i + 2);
        return (end == std::string::npos ? n : end + 2) - i;
    }
    if (c == '$') {
        std::size_t j = i + 1;
        while (j < n && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
        // Both $$ and $tag$ open a quoted text. A tag cannot start with a digit, so the parameters
        // in $1$2 are not taken for one.
        if (j < n && t[j] == '$' && (j == i + 1 || !std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
            const std::string tag = t.substr(i, j + 1 - i);
            const auto end = t.find(tag, j + 1);
            return (end == std::string::npos ? n : end + tag.size()) - i;
        }
    }
    return 0;
}

// Calls visit(begin, end) for every stretch of t that is plain SQL, and copies literals as they are.
template <class Visit>
std::string map_plain(const std::string& t, Visit visit) {
    std::string out;
    std::size_t plain = 0, i = 0;
    while (i < t.size()) {
        const std::size_t skip = skip_literal(t, i);
        if (skip == 0) { ++i; continue; }
        // The stretch is empty when the text opens with a literal or two literals touch, so
        // visitors must accept an empty string. Calls run from left to right, which lets a visitor
        // keep a counter.
        out += visit(t.substr(plain, i - plain));
        out += t.substr(i, skip);
        i += skip;
        plain = i;
    }
    out += visit(t.substr(plain));
    return out;
}

constexpr const char* kNamedPattern = "(?<![:\\w\\x5c]):[\\s]*(\\w+)(?!:)";

// Runs the named-parameter pattern over plain SQL; on_match(name) gives the replacement text.
template <class OnMatch>
std::string scan_named(const std::string& text, OnMatch on_match) {
    regex_t re;
    const int rc = regcomp(&re, kNamedPattern, REG_ICASE);
    if (rc != 0) {
        char buf[256];
        regerror(rc, &re, buf, sizeof buf);
        std::fputs(fmt::format("\nERROR regexp {} error {}!\n", kNamedPattern, buf).c_str(), stdout);
        std::fflush(stdout);
        // If the pattern does not compile, the text comes back unchanged and on_match never runs,
        // so find_named_parameters gives an empty list.
        return text;
    }
    std::string out;
    // on_match and the string building can throw, and the compiled pattern must be freed on that
    // path too.
    try {
        out = map_plain(text, [&](const std::string& part) {
            std::string result;
            std::size_t pos = 0;
            regmatch_t m[2];
            while (pos <= part.size()) {
                // the rest of the part is the subject, bounded by its length (REG_STARTEND from
                // 0), so that no search copies or measures it again: the scan stays linear
                const char* rest = part.c_str() + pos;
                m[0].rm_so = 0;
                m[0].rm_eo = static_cast<regoff_t>(part.size() - pos);
                if (regexec(&re, rest, 2, m, REG_STARTEND | (pos > 0 ? REG_NOTBOL : 0)) != 0 || m[0].rm_so < 0) break;
                const std::string name(rest + m[1].rm_so, static_cast<std::size_t>(m[1].rm_eo - m[1].rm_so));
                result.append(rest, static_cast<std::size_t>(m[0].rm_so));
                result += on_match(name, std::string(rest + m[0].rm_so, static_cast<std::size_t>(m[0].rm_eo - m[0].rm_so)));
                if (m[0].rm_eo == 0) break;
                // Offsets in m count from rest, not from the start of part, so pos is advanced by
                // rm_eo and not set to it.
                pos += static_cast<std::size_t>(m[0].rm_eo);
            }
            if (pos < part.size()) result += part.substr(pos);
            return result;
        });
    } catch (...) {
        regfree(&re);
        throw;
    }
    regfree(&re);
    return out;
}

}  // namespace

bool several_statements(const std::string& t) {
    bool ended = false;  // a ";" has closed a statement
    for (std::size_t i = 0; i < t.size();) {
        if (const std::size_t skip = skip_literal(t, i)) {
            // skip_literal found something here, so a leading - or / can only open a comment. A
            // comment after the last semicolon starts no statement, but a quoted run does.
            const bool comment = t[i] == '-' || t[i] == '/';
            if (ended && !comment) return true;
            i += skip;
            continue;
        }
        const char c = t[i++];
        // Spaces and further semicolons after the first one still leave a single statement.
        if (c == ';') ended = true;
        else if (ended && !std::isspace(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

bool asks_commit(const std::string& t) {
    std::size_t i = 0;
    while (i < t.size()) {
        if (std::isspace(static_cast<unsigned char>(t[i]))) {
            ++i;
        } else if ((t[i] == '-' || t[i] == '/') && i + 1 < t.size() && t[i + 1] == (t[i] == '-' ? '-' : '*')) {
            i += skip_literal(t, i);  // a comment
        } else {
            break;
        }
    }
    std::string word;
    // Seven letters are enough to tell commit, which has six, from any longer word.
    while (i < t.size() && std::isalpha(static_cast<unsigned char>(t[i])) && word.size() < 7)
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i++])));
    // The word must end here: commit; passes, commit_log does not.
    if (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_')) return false;
    // PostgreSQL takes END as another word for COMMIT.
    return word == "commit" || word == "end";
}

std::string number_question_marks(const std::string& text) {
    // n lives outside the visitor, so numbering runs on across literals: a = ? and b = 'x?' and c
    // = ? gets $1 and $2, and the quoted mark stays.
    int n = 0;
    return map_plain(text, [&](const std::string& part) {
        std::string out;
        for (std::size_t i = 0; i < part.size(); ++i) {
            // "::" casts and the JSON operators ?| ?& are left alone only when written with a
            // space; a lone "?" is a parameter.
            if (part[i] == '?') out += fmt::format("${}", ++n);
            else out += part[i];
        }
        return out;
    });
}

// A name used twice is listed twice, in text order, to match the marks of
// rewrite_named_parameters, which writes one for each use.
std::vector<std::string> find_named_parameters(const std::string& text) {
    std::vector<std::string> names;
    scan_named(text, [&](const std::string& name, const std::string& whole) {
        names.push_back(name);
        return whole;
    });
    return names;
}

std::string rewrite_named_parameters(const std::string& text, bool numbered) {
    // Names play no part in the numbering: a = :id or b = :id becomes a = $1 or b = $2, so the
    // value must be bound once for each use.
    int n = 0;
    return scan_named(text, [&](const std::string&, const std::string&) {
        return numbered ? fmt::format("${}", ++n) : std::string("? ");
    });
}

bool connector_needs_rewrite(const DBSession& s) {
    if (iequals(s.name, "mysql") || iequals(s.name, "mssql") || iequals(s.name, "freetds")) return true;
    if (is_postgresql_session(s)) return true;
    // This catches a session kept under another name that runs on Poco's MySQL connector;
    // s.session may be null.
    return s.session && iequals(s.session->connector(), "MySQL");
}

}  // namespace vyx::database
