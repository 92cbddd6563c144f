// Object values that carry only the string id of a long-lived object kept in a plug-in's
// registry. When the script drops the value, the destroy callback removes the id from the
// registry and deletes the payload.
//
// Each plug-in instantiates the type with a traits class:
//   struct ClientSessionType {
//       using Object = Client;                                   // the registry's object class
//       static constexpr const char* type_name = "$clientsession";
//       static void remove(const char* id) noexcept;             // registry removal by id
//   };
// A traits class may also name its own payload class (`using Payload = ...;`, derived from
// TStringIDSession<Object>) and how a payload reads as a member
// (`static std::string shown_id(const Payload&);`); by default the payload is
// TStringIDSession<Object> and it reads as its id.
//   session_type_register<ClientSessionType>();                   // once, from PKG_Init
//   AnyBox* box = session_value_new<ClientSessionType>(L, id);
#ifndef VYX_SUPPORT_VALUE_SESSION_VALUE_H
#define VYX_SUPPORT_VALUE_SESSION_VALUE_H

#include <cstring>
#include <string>
#include <string_view>

#include "value/boundary.h"
#include "vyx/host.h"

namespace vyx {

// Payload of a session value. T is the registry's object class; it is never touched here.
template <class T>
class TStringIDSession {
public:
    virtual ~TStringIDSession() = default;
    std::string id;
};

// True when the object type name of box is exactly type_name: the same pointer, or the same
// length and bytes.
inline bool any_type_name_is(const AnyBox* box, const char* type_name) {
    if (!box || !box->manager || !type_name) return false;
    const char* name = box->manager->type_name;
    if (name == type_name) return true;
    if (!name) return false;
    const std::size_t n = std::strlen(type_name);
    return std::strlen(name) == n && std::memcmp(name, type_name, n) == 0;
}

namespace detail {
template <class Traits>
struct SessionPayloadOf {
    using type = TStringIDSession<typename Traits::Object>;
};
template <class Traits>
    requires requires { typename Traits::Payload; }
struct SessionPayloadOf<Traits> {
    using type = typename Traits::Payload;
};
}  // namespace detail

template <class Traits>
struct SessionType {
    using Payload = typename detail::SessionPayloadOf<Traits>::type;

    static void* create(VYX_State* L, TObject*, int) {
        return guarded_create(L, [] { return new Payload(); });
    }

    static void destroy(VYX_State* L, void* object) {
        if (!object) return;
        auto* payload = static_cast<Payload*>(object);
        guarded_destroy(L, [&] { Traits::remove(payload->id.c_str()); });
        delete payload;
    }

    // Reading any member gives the id; an assignment is accepted and changes nothing.
    static int member(VYX_State* L, TObject* self, const char*, TObject**, int, TObject* result,
                      int is_set) {
        return guarded_member(L, [&]() -> int {
            auto* payload = static_cast<Payload*>(VYX_GetDataFromAny(VYX_GetAny(self)));
            if (!payload) return 0;
            if (is_set) return 1;
            if constexpr (requires { Traits::shown_id(*payload); }) {
                const std::string shown = Traits::shown_id(*payload);
                VYX_SetStringEx(L, result, shown.data(), static_cast<int32_t>(shown.size()));
            } else {
                VYX_SetStringEx(L, result, payload->id.data(), static_cast<int32_t>(payload->id.size()));
            }
            return 1;
        });
    }
};

template <class Traits>
void session_type_register() {
    VYX_RegisterAnyMan(Traits::type_name,
                       VYX_NewAnyMan(Traits::type_name, &SessionType<Traits>::create,
                                     &SessionType<Traits>::destroy, &SessionType<Traits>::member,
                                     nullptr, nullptr));
}

// The payload of a session value of this type, or null.
template <class Traits>
typename SessionType<Traits>::Payload* session_from_any(const AnyBox* box) {
    if (!any_type_name_is(box, Traits::type_name)) return nullptr;
    return static_cast<typename SessionType<Traits>::Payload*>(VYX_GetDataFromAny(box));
}

// Sets the key of a payload that names it `key` or `id`.
template <class Payload>
void session_payload_set_key(Payload* p, const std::string& key) {
    if constexpr (requires { p->key = key; }) {
        if (&p->key != &key) p->key = key;
    } else {
        if (&p->id != &key) p->id = key;
    }
}

// A new object value of the named type whose payload (a Payload made by the type's create
// callback) gets the key; null when the host cannot make the value. The caller stores the box,
// as a rule with TableRef::table_set_payload_any.
template <class Payload>
AnyBox* session_value_new(VYX_State* L, const char* type_name, const std::string& key) {
    AnyBox* box = VYX_NewAny(L, type_name, nullptr, 0);
    if (!box) return nullptr;
    if (auto* payload = static_cast<Payload*>(VYX_GetDataFromAny(box)))
        session_payload_set_key(payload, key);
    return box;
}

// The same for a session type described by traits.
template <class Traits>
AnyBox* session_value_new(VYX_State* L, const std::string& id) {
    return session_value_new<typename SessionType<Traits>::Payload>(L, Traits::type_name, id);
}

// The payload of box when its type name is exactly type_name, else null.
template <class Payload>
Payload* session_payload_from_any(const AnyBox* box, const char* type_name) {
    if (!any_type_name_is(box, type_name)) return nullptr;
    return static_cast<Payload*>(VYX_GetDataFromAny(box));
}

}  // namespace vyx

#endif
