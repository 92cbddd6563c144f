/*
 * Hands out string keys for shared objects and finds the objects again by key, with one map per
 * type, all under registry_mutex; the listeners have a map and a mutex of their own. A session
 * value holds just a key, so session_lookup goes from the box to its payload, then to the key and
 * the map, and answers null once the key has been removed. Removing an entry drops the registry's
 * reference only, so the object lives until its last holder lets go.
 */
#include "sessions/registry.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "value/session_value.h"

namespace vyx::database {
namespace {

std::mutex registry_mutex;
std::mutex listener_mutex;
// 64-bit counters: a wrapped counter would hand out the key of an entry still registered.
std::atomic<int64_t> session_key_counter{1};
std::atomic<int64_t> result_key_counter{1};  // shared by "result$" and "stmt$" keys

// Each T gets its own map, made on first use and never freed, so calls made while static objects
// are being destroyed still find it. Callers hold registry_mutex.
template <class T>
std::map<std::string, std::shared_ptr<T>>& table() {
    static auto* m = new std::map<std::string, std::shared_ptr<T>>();
    return *m;
}

std::map<int, ListenerHandler>& listeners() {
    static auto* m = new std::map<int, ListenerHandler>();
    return *m;
}

// Takes numbers until one names no entry, and inserts there.
template <class T>
std::string register_under(const char* prefix, std::atomic<int64_t>& counter,
                           std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> guard(registry_mutex);
    auto& m = table<T>();
    for (;;) {
        std::string key = fmt::format("{}{}", prefix, counter.fetch_add(1));
        // emplace gets a copy of value, so it is still there for another try when the key is
        // taken. As the counter is shared, a first "result$1" is followed by "stmt$2" for a
        // statement.
        if (m.emplace(key, value).second) return key;
    }
}

template <class T>
std::shared_ptr<T> find_in(const std::string& key) {
    std::lock_guard<std::mutex> guard(registry_mutex);
    auto& m = table<T>();
    auto it = m.find(key);
    return it == m.end() ? nullptr : it->second;
}

// doomed must stay declared above guard: locals are destroyed in reverse order, so T's destructor
// runs unlocked. Under the lock, a destructor that called the registry would wait for a mutex its
// own thread holds.
template <class T>
bool remove_from(const std::string& key) {
    std::shared_ptr<T> doomed;  // released after the lock is dropped
    std::lock_guard<std::mutex> guard(registry_mutex);
    auto& m = table<T>();
    auto it = m.find(key);
    if (it == m.end()) return false;
    doomed = std::move(it->second);
    m.erase(it);
    return true;
}

}  // namespace

std::string session_register(std::shared_ptr<DBSession> s) {
    return register_under("dbsession$", session_key_counter, std::move(s));
}

TDbiSession* dbi_session_from_any(const AnyBox* box) {
    return vyx::session_payload_from_any<TDbiSession>(box, kSessionTypeName);
}

std::shared_ptr<DBSession> session_lookup(const AnyBox* box) {
    TDbiSession* payload = dbi_session_from_any(box);
    if (!payload) return nullptr;
    return find_in<DBSession>(payload->key);
}

std::shared_ptr<DBSession> session_find(const std::string& key) { return find_in<DBSession>(key); }

bool session_unregister(const std::string& key) {
    std::shared_ptr<DBSession> doomed;
    {
        // The block ends the lock before doomed goes, since closing a connection may take time and
        // would hold up the other lookups.
        std::lock_guard<std::mutex> guard(registry_mutex);
        auto& m = table<DBSession>();
        auto it = m.find(key);
        if (it == m.end()) return false;
        doomed = std::move(it->second);
        m.erase(it);
    }
    return true;  // the session closes here when nobody else holds it
}

// Only compares addresses and never reads through p, so a stale pointer can be passed.
std::shared_ptr<DBSession> session_find_by_address(const void* p) {
    if (!p) return nullptr;
    std::lock_guard<std::mutex> guard(registry_mutex);
    for (auto& [key, s] : table<DBSession>())
        if (s.get() == p) return s;
    return nullptr;
}

std::string wait_item_register(std::shared_ptr<WaitItem> item) {
    return register_under("result$", result_key_counter, std::move(item));
}
std::shared_ptr<WaitItem> wait_item_find(const std::string& key) { return find_in<WaitItem>(key); }
void wait_item_remove(const std::string& key) { remove_from<WaitItem>(key); }
// A snapshot, so the caller can wait on the items without the lock. The order is that of the key
// text, not of registration: "result$10" comes before "result$2".
std::vector<std::shared_ptr<WaitItem>> wait_items_all() {
    std::lock_guard<std::mutex> guard(registry_mutex);
    std::vector<std::shared_ptr<WaitItem>> items;
    for (auto& [key, item] : table<WaitItem>()) items.push_back(item);
    return items;
}

std::string statement_register(std::shared_ptr<PreparedStmt> stmt) {
    return register_under("stmt$", result_key_counter, std::move(stmt));
}
std::shared_ptr<PreparedStmt> statement_find(const std::string& key) {
    return find_in<PreparedStmt>(key);
}
void statement_remove(const std::string& key) { remove_from<PreparedStmt>(key); }

std::optional<ListenerHandler> listener_set(int event, ListenerHandler handler) {
    std::lock_guard<std::mutex> guard(listener_mutex);
    auto& m = listeners();
    std::optional<ListenerHandler> previous;
    auto it = m.find(event);
    if (it != m.end()) {
        // Moved out before it is overwritten and handed to the caller: a ScriptCallback is two raw
        // pointers, so merely dropping it would release nothing.
        previous = std::move(it->second);
        it->second = std::move(handler);
    } else {
        m.emplace(event, std::move(handler));
    }
    return previous;
}

std::optional<ListenerHandler> listener_get(int event) {
    std::lock_guard<std::mutex> guard(listener_mutex);
    auto it = listeners().find(event);
    if (it == listeners().end()) return std::nullopt;
    // A copied ScriptCallback carries the same value pointer, not a new copy of the function.
    return it->second;
}

}  // namespace vyx::database
