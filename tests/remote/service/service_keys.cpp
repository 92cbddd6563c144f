// Key requests of the test service: a small store of named keys that clients upload (258),
// download (257), list (259) and delete (262). Requests are read and replies made with the
// protocol's key records.
#include <map>
#include <mutex>

#include "key_records.h"
#include "service_connection.hpp"

namespace vyx::remote::test {

using namespace vyx::remote;

namespace {

// last_modified is no time but the value of the store's counter at the upload; it serves as the
// key's version.
struct StoredKey {
    int32_t type = 0;
    int32_t last_modified = 0;
    std::string data;
    double datetime = 0;
};

struct KeyStore {
    std::mutex mutex;
    std::map<std::string, StoredKey> keys;
    // One counter for all keys, raised by each stored upload, so no two uploads share a version.
    int32_t stamp = 0;
};

KeyStore& store() {
    static KeyStore* s = new KeyStore();
    return *s;
}

}  // namespace

// Builds the reply's payload; failures come back as status records with code 2 for an undecodable
// request, 5 for a missing key and 6 for a stale version. The store's mutex is held throughout and
// an upload takes the stats mutex inside it, so code needing both must lock in that order.
std::string key_reply(int32_t type, std::string_view payload) {
    KeyStore& s = store();
    std::lock_guard lock(s.mutex);
    switch (type) {
    case kMsgKeyUpload: {
        int32_t key_type = 0;
        std::string name;
        ByteBuffer data;
        bool auto_save = false;
        if (!key_upload_decode(payload, key_type, name, data, auto_save)) return std::string(status_reply_encode(2, "not an upload").view());
        {
            std::lock_guard stats_lock(stats().mutex);
            stats().last_key_upload = name + " " + std::string(data.view()) + (auto_save ? " auto-save" : " no auto-save");
        }
        // A key without a name is refused in the stamp's error form, its bytes sent back.
        if (name.empty()) return std::string(key_stamp_reply_encode(key_type, 0, name, 0, true, data.view(), "no key name").view());
        // Keys are found by name alone: an upload under an existing name replaces its type,
        // version and bytes.
        StoredKey& k = s.keys[name];
        k.type = key_type;
        k.last_modified = ++s.stamp;
        k.data.assign(data.view());
        // Derived from the version, so it is predictable: the first upload gets version 1 and
        // 45001.25.
        k.datetime = 45000.25 + k.last_modified;
        return std::string(key_stamp_encode(key_type, k.last_modified, name, k.datetime).view());
    }
    case kMsgKeyDownload: {
        int32_t key_type = 0;
        std::string name;
        if (!key_name_decode(payload, key_type, name)) return std::string(status_reply_encode(2, "not a key name").view());
        auto it = s.keys.find(name);
        // A key of another type is answered like a missing one.
        if (it == s.keys.end() || it->second.type != key_type) return std::string(status_reply_encode(5, "no such key").view());
        return std::string(key_data_encode(key_type, it->second.last_modified, name, it->second.data).view());
    }
    case kMsgKeyList: {
        int32_t key_type = -1;
        if (!key_type_decode(payload, key_type)) return std::string(status_reply_encode(2, "not a key type").view());
        std::vector<KeyListEntry> entries;
        // The map yields the entries in name order, and a type without keys gives an empty list.
        for (const auto& [name, k] : s.keys)
            if (k.type == key_type) entries.push_back({k.last_modified, name});
        return std::string(key_list_encode(key_type, entries).view());
    }
    case kMsgKeyDelete: {
        int32_t key_type = 0, stamp = -1;
        std::string name;
        if (!key_version_decode(payload, key_type, stamp, name)) return std::string(status_reply_encode(2, "not a key version").view());
        auto it = s.keys.find(name);
        // Deleting needs the current version: if a key was uploaded as 1 and again as 2, a request
        // naming 1 is refused. An unknown name gets the same answer.
        if (it == s.keys.end() || it->second.last_modified != stamp) return std::string(status_reply_encode(6, "stale version").view());
        s.keys.erase(it);
        // The name was decoded from the request, so it is still valid after the entry is gone.
        return std::string(key_name_encode(key_type, name).view());
    }
    default: return {};
    }
}

void ServiceConnection::on_key_request(const VYX_Protocol& f) {
    // The reply repeats the request's id and message type.
    reply(f.request_id(), f.message_type(), key_reply(f.message_type(), f.payload_view()));
}

}  // namespace vyx::remote::test
