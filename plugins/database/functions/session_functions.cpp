// dbi_session, dbi_pool, dbi_pool_session, dbi_check and dbi_close.
#include <Poco/Any.h>
#include <Poco/Data/DataException.h>
#include <Poco/Data/SessionPool.h>
#include <fmt/format.h>

#include "common.h"
#include "sessions/config.h"
#include "functions/functions.h"
#include "sessions/liveness.h"
#include "util/codepage.h"
#include "value/session_value.h"

namespace vyx::database {
namespace {

// The largest field, and on ODBC sessions (those taken from a pool too) values fetched one by one:
// the plug-in's readers of the cells the connector reads wrongly (times outside one day, dates the
// date type can't hold, large objects) only work there, and long columns then take no buffers of
// the largest field's size.
void set_session_limits(DBSession& s, int64_t field_size) {
    // A connector that has no such property throws NotSupportedException; the session stays usable
    // with the connector's own limit, so this isn't a failure.
    try {
        s.session->setProperty("maxFieldSize", Poco::Any(static_cast<std::size_t>(field_size)));
    } catch (const Poco::Data::NotSupportedException&) {
    }
    if (is_odbc_session(s)) {
        try {
            s.session->setFeature("autoExtract", false);
        } catch (const Poco::Data::NotSupportedException&) {
        }
    }
}

// [0, session value] for a registered session.
void answer_session(VYX_State* L, TObject* result, std::shared_ptr<DBSession> s) {
    // The session moves into the registry and s is empty afterwards. The script's value carries
    // the key alone, by which later calls find the session.
    const std::string key = session_register(std::move(s));
    VYX_SetInt(L, pair_slot(L, result, 0), 0);
    AnyBox* box = vyx::session_value_new<TDbiSession>(L, kSessionTypeName, key);
    TObject* slot = pair_slot(L, result, 1);
    if (box) VYX_SetTypeAny(L, slot, box);
}

// Tells whether an error text may need conversion to the local code page. A target that can't be
// parsed counts as not ODBC.
bool uri_is_odbc(const std::string& target) {
    std::string connector, connection, dialect;
    return dbwrap::ParseURI(target, connector, connection, dialect) && iequals(connector, "odbc");
}

}  // namespace

// Opens a session from a name in the configuration or directly from a connection URI, and answers
// a pair: 0 with the session value, or an error code with its text.
int dbi_session(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
    try {
        const std::string name = VYX_AsString(&args[0]);
        // The argument is tried as a configured name first. If that gives no URL, the argument
        // itself is taken as the URI, and the field size stays at the default.
        std::string target = config_db_url(name.c_str());
        int64_t field_size = kDefaultMaxFieldSize;
        if (!target.empty())
            field_size = config_max_field_size(name.c_str());
        else
            target = name;
        VYX_ForceTable(L, result, 4);
        with_failure_pair(
            L, result,
            [&] {
                auto s = dbwrap::CreateSessionPtr(target.c_str());
                if (!s || !s->session) {
                    set_pair(L, result, -1,
                             plain_error_text(fmt::format("can't create dbi session for {}", name)));
                    return;
                }
                set_session_limits(*s, field_size);
                answer_session(L, result, std::move(s));
            },
            [&](const Poco::Exception& e) {
                std::string message = plain_error_text(exception_text(e));
                // The test uses target, since name may be a configured name that shows no
                // connector. An empty conversion result keeps the unconverted message, so the
                // script still gets a text.
                if (uri_is_odbc(target)) {
                    std::string converted = vyx::utf8_string_to_mbcs(message);
                    if (!converted.empty()) message = converted;
                }
                set_pair(L, result, error_code(e), message);
            });
        return 1;
    } catch (...) {
        // Catches also what is thrown outside with_failure_pair, for instance by the configuration
        // lookup.
        set_pair(L, result, -1, "unknown error");
        return 1;
    }
}

// Creates a named pool from a URI, which is used as given, without the configuration lookup of
// dbi_session. Sessions are taken from it later by the same name.
int dbi_pool(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_StringCheckAll(&args[0]) || !VYX_StringCheckAll(&args[1])) return 0;
    int limits[3] = {1, 32, 60};
    // The optional numbers replace the defaults from the left: a single 5 gives 5, 32, 60.
    // Arguments after the fifth are ignored, and one that isn't a number ends the call before the
    // result is touched.
    for (int i = 2; i < argc && i < 5; ++i) {
        if (!VYX_NumberCheck(&args[i])) return 0;
        limits[i - 2] = VYX_AsInt(&args[i]);
    }
    const std::string name = VYX_AsString(&args[0]);
    const std::string uri = VYX_AsString(&args[1]);
    VYX_ForceTable(L, result, 4);
    with_failure_pair(
        L, result,
        [&] {
            auto* pool = dbwrap::CreateSessionPoolPtr(name.c_str(), uri.c_str(), limits[0],
                                                      limits[1], limits[2]);
            // No pool without an exception is answered as [0, 0], so a script has to look at the
            // second value as well as the first.
            set_pair_int(L, result, 0, pool ? 1 : 0);
        },
        [&](const Poco::Exception& e) {
            set_pair(L, result, error_code(e), plain_error_text(exception_text(e)));
        });
    return 1;
}

int dbi_pool_session(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_StringCheckAll(&args[0])) return 0;
    const std::string name = VYX_AsString(&args[0]);
    VYX_ForceTable(L, result, 4);
    with_failure_pair(
        L, result,
        [&] {
            std::shared_ptr<DBSession> s;
            // Caught here because this exception is a Poco::Exception too and would otherwise
            // reach the general handler below; an exhausted pool thus has a fixed code and text
            // that scripts can recognise.
            try {
                s = dbwrap::getPoolSessionPtr(name.c_str());
            } catch (const Poco::Data::SessionPoolExhaustedException&) {
                set_pair(L, result, -1, "Session Pool Exhausted.");
                return;
            }
            if (!s || !s->session) {
                set_pair(L, result, -1, fmt::format("can't create dbi session for {}", name));
                return;
            }
            // Set on each session handed out, before it is registered. The default size applies,
            // as a pool has no configured field size here.
            set_session_limits(*s, kDefaultMaxFieldSize);
            answer_session(L, result, std::move(s));
        },
        [&](const Poco::Exception& e) {
            set_pair(L, result, error_code(e), plain_error_text(exception_text(e)));
        });
    return 1;
}

// Answers [0, 1] for a usable session and [0, 0] for one that is dead and couldn't be reopened.
// Error pairs are left for an unknown session and for exceptions.
int dbi_check(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_AnyCheck(&args[0])) return 0;
    VYX_ForceTable(L, result, 4);
    auto s = session_lookup(VYX_GetAny(&args[0]));
    if (!s || !s->session) {
        set_pair(L, result, -1, fmt::format("can't found session {}", VYX_AsString(&args[0])));
        return 1;
    }
    with_failure_pair(
        L, result,
        [&] {
            // The guard lasts until the lambda ends, so it covers the probe and the reopening as
            // one step.
            auto guard = s->acquire(stop_query(L));
            // asked of the server itself; a dead connection is opened again when it can be
            const bool usable = session_alive(*s) || revive_session(*s);
            set_pair_int(L, result, 0, usable ? 1 : 0);
        },
        [&](const Poco::Exception& e) {
            set_pair(L, result, error_code(e), session_error_text(s.get(), exception_text(e)));
        });
    return 1;
}

// Takes the session out of the registry and answers a plain number, not a pair: 1 if it was
// registered, 0 if not. A value without a session payload leaves the result unwritten.
int dbi_close(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 1 || !VYX_AnyCheck(&args[0])) return 0;
    TDbiSession* payload = dbi_session_from_any(VYX_GetAny(&args[0]));
    if (!payload) return 1;
    // Must come before the key is changed, since the registry knows the session by the unmarked
    // key. Closing "k" leaves "DELETED:k" in the value, and a second close looks for that key and
    // adds no further prefix.
    const bool erased = session_unregister(payload->key);
    if (payload->key.rfind("DELETED:", 0) != 0) payload->key = "DELETED:" + payload->key;  // marked once
    VYX_SetInt(L, result, erased ? 1 : 0);
    return 1;
}

}  // namespace vyx::database
