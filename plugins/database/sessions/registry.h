// Process-wide registries of the plug-in: sessions, pending asynchronous results, prepared
// statements and execution listeners. Lookups copy the shared pointer out, so an object in use
// survives a concurrent removal. No registry lock is held while SQL runs or the host is called.
#ifndef SQLDB_REGISTRY_H
#define SQLDB_REGISTRY_H

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sessions/dbwrap.h"
#include "vyx/host.h"

namespace vyx::database {

using dbwrap::DBSession;
struct WaitItem;
struct PreparedStmt;

inline constexpr const char* kSessionTypeName = "dbisession";

// Payload of a "dbisession" object value: the key of its registry entry.
class TDbiSession {
public:
    virtual ~TDbiSession() = default;
    std::string key;
};

std::string session_register(std::shared_ptr<DBSession> s);
std::shared_ptr<DBSession> session_lookup(const AnyBox* box);
std::shared_ptr<DBSession> session_find(const std::string& key);
bool session_unregister(const std::string& key);
// The registered session whose address is p, or empty (raw pointers are never trusted).
std::shared_ptr<DBSession> session_find_by_address(const void* p);
TDbiSession* dbi_session_from_any(const AnyBox* box);

std::string wait_item_register(std::shared_ptr<WaitItem> item);
std::shared_ptr<WaitItem> wait_item_find(const std::string& key);
void wait_item_remove(const std::string& key);
// Every registered wait item (statements not yet collected by dbi_wait).
std::vector<std::shared_ptr<WaitItem>> wait_items_all();

std::string statement_register(std::shared_ptr<PreparedStmt> stmt);
std::shared_ptr<PreparedStmt> statement_find(const std::string& key);
void statement_remove(const std::string& key);

enum ListenerEvent { kBeforeExecute = 0, kAfterExecute = 1 };

// A function value kept for a listener: a deep copy owned by the registry.
struct ScriptCallback {
    VYX_State* state = nullptr;
    TObject* value = nullptr;
};
using ListenerHandler = std::variant<std::string, ScriptCallback>;

// Installs handler and answers the one it replaces.
std::optional<ListenerHandler> listener_set(int event, ListenerHandler handler);
std::optional<ListenerHandler> listener_get(int event);

}  // namespace vyx::database

#endif
