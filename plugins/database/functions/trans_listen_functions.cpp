// Transactions (dbi_trans_begin, dbi_commit, dbi_rollback) and execution listeners
// (dbi_listen, dbi_listen_remove, dbi_listen_check).
#include <Poco/Data/DataException.h>
#include <Poco/Data/Session.h>

#include "common.h"
#include "binding/execution.h"
#include "functions/functions.h"
#include "routes/odbc_server.h"
#include "routes/pg_route.h"

namespace vyx::database {
namespace {

enum class TransOp { begin, commit, rollback };

// Commits the session's transaction. A PostgreSQL transaction in which a statement failed can
// only be rolled back (the server answers a commit with a rollback): it is, and the commit fails.
// A commit PostgreSQL refuses (a deferred constraint broken, a serialization failure) has ended
// the transaction too: the database library, which still counts it open, rolls back, so that the
// session begins the next one rather than running statements outside any transaction it counts
// open.
void commit(DBSession& s) {
    const pg::Connection c = pg::connection_of(s);
    if (c ? pg::transaction_failed(c) : odbc_postgresql_transaction_failed(s)) {
        s.session->rollback();
        throw Poco::Data::DataException(std::string("[PostgreSQL]: ") + pg::kCommitRolledBack);
    }
    try {
        s.session->commit();
    } catch (const Poco::Exception&) {
        if (c ? pg::transaction_idle(c) : odbc_dbms_name(s) == "PostgreSQL") {
            try {
                s.session->rollback();
            } catch (const Poco::Exception&) {
            }
        }
        throw;
    }
}

int transaction_call(VYX_State* L, TObject* args, int argc, TObject* result, TransOp op) {
    if (argc < 1 || !VYX_AnyCheck(&args[0])) return 0;
    auto s = session_for_result(L, args, result);
    if (!s) return 1;
    // A failed begin reports the library's text with secrets removed only; commit and rollback
    // report it as a message of the session (converted from the driver's code page).
    with_failure_pair(L, result, [&] {
        auto guard = s->acquire(stop_query(L));
        if (op == TransOp::begin) s->session->begin();
        else if (op == TransOp::commit) commit(*s);
        else s->session->rollback();
        set_pair_int(L, result, 0, 1);
    }, [&](const Poco::Exception& e) {
        const std::string text = op == TransOp::begin ? plain_error_text(exception_text(e))
                                                      : session_error_text(s.get(), exception_text(e));
        set_pair(L, result, error_code(e), text);
    });
    return 1;
}

void answer_handler(VYX_State* L, TObject* result, const ListenerHandler& h) {
    if (const auto* name = std::get_if<std::string>(&h)) {
        VYX_SetStringEx(L, result, name->data(), static_cast<int32_t>(name->size()));
    } else if (const auto* cb = std::get_if<ScriptCallback>(&h); cb && cb->value) {
        VYX_DupObject(L, result, cb->value, 1);
    }
}

void release_handler(VYX_State* L, ListenerHandler& h) {
    if (auto* cb = std::get_if<ScriptCallback>(&h); cb && cb->value) {
        VYX_FreeObjectContent(L, cb->value);
        VYX_FreeObj(L, cb->value);
        cb->value = nullptr;
    }
}

}  // namespace

int dbi_trans_begin(VYX_State* L, TObject* args, int argc, TObject* result) {
    return transaction_call(L, args, argc, result, TransOp::begin);
}
int dbi_commit(VYX_State* L, TObject* args, int argc, TObject* result) {
    return transaction_call(L, args, argc, result, TransOp::commit);
}
int dbi_rollback(VYX_State* L, TObject* args, int argc, TObject* result) {
    return transaction_call(L, args, argc, result, TransOp::rollback);
}

int dbi_listen(VYX_State* L, TObject* args, int argc, TObject* result) {
    if (argc < 2 || !VYX_StringCheckAll(&args[0])) return 0;
    const std::string event_name = VYX_AsString(&args[0]);
    int event;
    if (iequals(event_name, "before_execute")) event = kBeforeExecute;
    else if (iequals(event_name, "after_execute")) event = kAfterExecute;
    else return 0;
    ListenerHandler handler;
    if (VYX_StringCheckAll(&args[1])) {
        handler = std::string(VYX_AsString(&args[1]));
    } else if (vyx_type(&args[1]) == VT_FUNCTION) {
        TObject* copy = VYX_NewObject(L);
        VYX_DupObject(L, copy, &args[1], 1);
        handler = ScriptCallback{L, copy};
    } else {
        return 1;
    }
    auto previous = listener_set(event, std::move(handler));
    if (previous) {
        answer_handler(L, result, *previous);
        release_handler(L, *previous);  // the replaced copy is the registry's to free
    }
    return 1;
}

int dbi_listen_remove(VYX_State*, TObject*, int, TObject*) { return 1; }
int dbi_listen_check(VYX_State*, TObject*, int, TObject*) { return 1; }

}  // namespace vyx::database
