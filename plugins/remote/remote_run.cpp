#include "remote_run.h"

#include "messages.h"
#include "records.h"

#include <cstring>

namespace vyx::remote {

void replace_sysparam(VYX_State* L, TObject* request, const TObject* table) {
    auto* t = static_cast<Hash*>(vyx_payload_ptr(request));
    VYX_DupObject(L, VYX_HashSetSZString(L, t, "sysparam"), table, 1);
}

void put_paras(VYX_State* L, TObject* request, const TObject* table) {
    VYX_DupObject(L, VYX_HashSetSZString(L, run_request_sysparam(L, request), "Paras"), table, 0);
}

namespace {

// Moves a heap value's content into a slot of the same state and frees the emptied record.
void move_value(VYX_State* L, TObject* slot, TObject*& value) {
    VYX_FreeObjectContent(L, slot);
    std::memcpy(slot, value, sizeof(TObject));
    vyx_init_nil(value);
    VYX_FreeObj(L, value);
    value = nullptr;
}

}  // namespace

void remote_run(VYX_State* L, Client& client, TObject* request, const std::string& service,
                std::optional<int32_t> timeout_ms, Hash* result) {
    int32_t id = 0;
    ResultFuture future;
    std::size_t request_bytes = 0;
    {
        Stream stream(VYX_ObjToStrm(L, request, 0, -1));
        if (!stream) return write_pair(L, result, -1, "request cannot be encoded");
        request_bytes = stream.size();
        future = client.send_request(kMsgRunFunc, stream.data(), stream.size(), service, &id);
    }
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (timeout_ms)
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::nanoseconds(static_cast<int64_t>(*timeout_ms) * 1000000);
    const WaitEnd end = wait_reply(client, future, L, deadline, request_bytes, id);
    if (end != WaitEnd::ready) {
        // The request is withdrawn: a late reply finds no waiter.
        if (end == WaitEnd::timed_out) write_pair(L, result, -3, "timeout");
        else write_pair(L, result, -1, msg::kStopped);
        client.cancel_request(id);
        return;
    }
    Result reply = future.get();
    client.send_request_done(id);
    if (reply.error != 0) return write_pair(L, result, reply.error, "connection error");
    CallResult d;
    decode_call_reply(L, d, reply);
    if (d.errorno != 0) return write_pair(L, result, d.errorno, d.errormsg);
    VYX_SetInt(L, VYX_HashSetInt(L, result, 0), 0);
    // The values were made in this state: they move into the result instead of being copied.
    if (d.data) move_value(L, VYX_HashSetInt(L, result, 1), d.data);
    if (d.env) move_value(L, VYX_HashSetInt(L, result, 2), d.env);
    d.release_values(L);
}

}  // namespace vyx::remote
