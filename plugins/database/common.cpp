/*
 * Tells which connector a session uses, turns failures into the code and text a script sees, and
 * writes results into host tables. For a failure, exception_text picks the message,
 * session_error_text or plain_error_text redacts it, and set_pair stores it beside the code.
 */
#include "common.h"

#include <algorithm>
#include <cctype>
#include <locale>

#include <Poco/Data/DataException.h>
#include <Poco/Data/SQLite/SQLiteException.h>
#include <Poco/Data/Session.h>

#include "util/codepage.h"

namespace vyx::database {

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Letters are compared byte by byte under the global locale, so the case of multi-byte
    // characters isn't folded.
    const auto& ct = std::use_facet<std::ctype<char>>(std::locale());
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ct.toupper(a[i]) != ct.toupper(b[i])) return false;
    return true;
}

std::string to_upper(std::string s) {
    const auto& ct = std::use_facet<std::ctype<char>>(std::locale());
    for (char& c : s) c = ct.toupper(c);
    return s;
}

bool is_odbc_session(const DBSession& s) { return s.session && s.session->connector() == "ODBC"; }

bool is_mysql_session(const DBSession& s) {
    // The name alone is enough, so the test also works while no POCO session is set.
    return s.name == "mysql" || (s.session && s.session->connector() == "MySQL");
}

bool is_postgresql_session(const DBSession& s) {
    return s.name == "postgresql" || (s.session && s.session->connector() == "postgresql");
}

bool session_supports_bulk(const DBSession& s) {
    if (!s.session) return false;
    try {
        // A connector that doesn't know this feature throws, which counts as no bulk support.
        return s.session->getFeature("bulk");
    } catch (const Poco::Exception&) {
        return false;
    }
}

std::string plain_error_text(const std::string& message) { return redact_secrets(message); }

std::string session_error_text(const DBSession* s, const std::string& message) {
    // Redaction comes before the conversion, so both return paths give redacted text.
    std::string text = redact_secrets(message);
    if (s && is_odbc_session(*s)) {
        std::string converted = vyx::utf8_string_to_mbcs(text);
        if (!converted.empty()) return converted;  // text that is not UTF-8 stays as it is
    }
    return text;
}

namespace {

// The SQLite connector gives the database's message as the detail of the same message
// ("no such column: x: no such column: x"): the text once.
std::string sqlite_message_once(const std::string& m) {
    if (m.size() < 2 || (m.size() - 2) % 2 != 0) return m;
    // A doubled message is twice the half plus two characters for the separator: "no such column:
    // x" has 17, the whole 36, and (36 - 2) / 2 gives 17 again.
    const std::size_t half = (m.size() - 2) / 2;
    if (m.compare(half, 2, ": ") != 0 || m.compare(0, half, m, half + 2, half) != 0) return m;
    return m.substr(0, half);
}

}  // namespace

std::string exception_text(const Poco::Exception& e) {
    // The connectors name a lost connection by its connection string: say what happened instead.
    if (dynamic_cast<const Poco::Data::NotConnectedException*>(&e))
        return kConnectionLost;
    if (e.message().empty()) return e.displayText();
    if (dynamic_cast<const Poco::Data::SQLite::SQLiteException*>(&e)) return sqlite_message_once(e.message());
    return e.message();
}

// A failure never reports 0.
int32_t error_code(const Poco::Exception& e) { return e.code() != 0 ? e.code() : -1; }

Hash* fresh_table(VYX_State* L, TObject* cell, int32_t hint) {
    // Without this release, entries of a table already in the cell could remain among the new
    // ones.
    VYX_FreeObjectContent(L, cell);
    return VYX_ForceTable(L, cell, hint);
}

TObject* pair_slot(VYX_State* L, TObject* result, int32_t key) {
    // set_pair comes here once per slot, so it relies on the second call getting the same table
    // back with slot 0 intact.
    Hash* t = VYX_ForceTable(L, result, 4);
    return VYX_HashSetInt(L, t, key);
}

void set_pair(VYX_State* L, TObject* result, int32_t status, const std::string& text) {
    VYX_SetInt(L, pair_slot(L, result, 0), status);
    VYX_SetStringEx(L, pair_slot(L, result, 1), text.data(), static_cast<int32_t>(text.size()));
}

void set_pair_int(VYX_State* L, TObject* result, int32_t status, int32_t value) {
    VYX_SetInt(L, pair_slot(L, result, 0), status);
    VYX_SetInt(L, pair_slot(L, result, 1), value);
}

}  // namespace vyx::database
