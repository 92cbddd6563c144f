// Administration commands (772) of the test service: statistics, behaviours for later requests,
// and frames the client must cope with (echoes, encoded bodies, split and joined frames,
// unsolicited messages, malformed frames).
#include <thread>

#include "body_codec.h"
#include "catalogue.h"
#include "key_records.h"
#include "records.h"
#include "service_connection.hpp"

namespace vyx::remote::test {

using namespace vyx::remote;

namespace {

// Builds a header only, and body_length is what the frame announces, not something checked against
// the bytes appended later. That lets callers announce a body that never comes. Frames with a
// plain body keep alt_type at 0, because their type travels in the body head.
std::string frame_bytes(int32_t id, uint32_t kind, int32_t body_length, int32_t alt_type = 0) {
    Header h = bare_header();
    write_i32(&h[kOffRequestId], id);
    write_u32(&h[kOffBodyKind], kind);
    write_i32(&h[kOffBodyLength], body_length);
    write_i32(&h[kOffAltMessageType], alt_type);
    return std::string(reinterpret_cast<const char*>(h.data()), h.size());
}

// One byte of the frame, and the next one 200 microseconds later.
void send_byte_by_byte(std::shared_ptr<ServiceConnection> me, std::shared_ptr<const std::string> frame, std::size_t i) {
    // Ends the chain at the last byte, or as soon as the connection has closed, since later posts
    // would have nobody to send to.
    if (i >= frame->size() || me->closed()) return;
    me->send(frame->substr(i, 1));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Posting the next step instead of looping lets other handlers run between bytes. The
    // handler's copies of both shared pointers keep connection and frame alive until then.
    boost::asio::post(me->strand(), [me, frame, i] { send_byte_by_byte(me, frame, i + 1); });
}

// The same head that reply() writes for itself, for frames put together by hand: the type, then a
// 4, the rest zero.
std::string body_head(int32_t type) {
    std::string b(kBodyHeadSize, '\0');
    write_i32(reinterpret_cast<uint8_t*>(b.data()), type);
    b[4] = 4;
    return b;
}

}  // namespace

// A catalogue: rows of every kind, under keys of their own, with a group and a body text.
std::string catalogue_record() {
    VYX_State* L = thread_host_state();
    TObject* v = new_record_table();
    Hash* t = static_cast<Hash*>(vyx_payload_ptr(v));
    TObject* functions = VYX_HashSetSZString(L, t, "functions");
    function_row_put(functions, 0, 1, "sum", "adds", "a + b", 1, 2);
    function_row_put(functions, 1, 2, "avg", "means", "mean of a", 1, 3);
    TObject* items = VYX_HashSetSZString(L, t, "items");
    id_name_row_put(items, 0, "A1", "first");
    id_name_row_put(items, 1, "B2", "second");
    TObject* acts = VYX_HashSetSZString(L, t, "acts");
    id_name_act_row_put(acts, 0, "X", "act x", 7);
    TObject* ids = VYX_HashSetSZString(L, t, "ids");
    id_row_put(ids, 0, "only");
    id_row_put(ids, 2, "gap");  // rows 0 and 2: not a list
    TObject* captions = VYX_HashSetSZString(L, t, "captions");
    caption_row_put(captions, 0, 5, 1, "Caption five");
    record_set_group(v, "group one");
    record_set_body(v, "body text");
    // The text is copied out of the temporary stream within this statement, so the record can be
    // freed before returning.
    std::string out(serialise(L, v).view());
    VYX_FreeObj(L, v);
    return out;
}

// Splits the text at its first space, so "echo a b" gives the command "echo" and the argument "a
// b", and a text without a space is all command. Branches that return have sent whatever answer
// they give, while the others go on to the "ok:" reply at the end.
void ServiceConnection::on_admin(const VYX_Protocol& f) {
    std::string p(f.payload_view());
    if (p.empty() || p.back() != '\0') violation("admin text without its NUL");
    if (!p.empty()) p.pop_back();
    const std::string cmd = p.substr(0, p.find(' '));
    const std::string arg = p.find(' ') == std::string::npos ? "" : p.substr(p.find(' ') + 1);
    const int32_t id = f.request_id();
    if (cmd == "stats") return reply(id, kMsgAdmin, service_stat(arg));
    if (cmd == "bgmode") {
        std::lock_guard lock(stats().mutex);
        stats().bgmode = std::atoi(arg.c_str());
    } else if (cmd == "reset") {
        std::lock_guard lock(stats().mutex);
        // The peak restarts from the requests still running, not from 0, because those already
        // count towards the next peak.
        stats().peak = stats().in_flight;
        stats().cancels = stats().dones = stats().heartbeats = 0;
    } else if (cmd == "echo") {
        reply(id, kMsgEcho, arg);
    } else if (cmd == "badmagic") {
        std::string h = frame_bytes(id, 0, 0);
        h[3] = 'X';
        return send(h);
    } else if (cmd == "oversize") {
        // Announces 2147483632 bytes, 15 below the largest int32_t, and sends none of them.
        return send(frame_bytes(id, 0, 0x7FFFFFF0));
    } else if (cmd == "close") {
        return close();
    } else if (cmd == "pause") {
        // Takes effect in dispatch() once this handler has returned, so the "ok:" reply is handed
        // over before the pause starts.
        pause_ms_ = std::atoi(arg.c_str());
    } else if (cmd == "headeronly") {
        send(frame_bytes(id, 0, 0));
    } else if (cmd == "zlib") {
        return reply(id, kMsgAdmin, arg, 5);
    } else if (cmd == "badzlib") {
        const std::string z = "not zlib at all";
        // The type goes into the header here, because no type can be had from a body that does not
        // inflate.
        return send(frame_bytes(id, 5, static_cast<int32_t>(z.size()), kMsgAdmin) + z);
    } else if (cmd == "cipher") {
        // "cipher KIND KEYNAME TEXT"
        const auto sp1 = arg.find(' '), sp2 = arg.find(' ', sp1 + 1);
        // For "7 k1 hello" the spaces are at 1 and 4: atoi stops at the first and gives 7, the
        // name is the 2 characters from 2, and the text starts at 5.
        return reply(id, kMsgAdmin, arg.substr(sp2 + 1), static_cast<uint32_t>(std::atoi(arg.c_str())),
                     arg.substr(sp1 + 1, sp2 - sp1 - 1));
    } else if (cmd == "split") {
        const std::string body = body_head(kMsgAdmin) + arg;
        const std::string frame = frame_bytes(id, 0, static_cast<int32_t>(body.size())) + body;
        return send_byte_by_byte(self(), std::make_shared<const std::string>(frame), 0);
    } else if (cmd == "twice") {
        // two frames in one write: an echo, then the reply
        const std::string e = body_head(kMsgEcho) + "first";
        const std::string b = body_head(kMsgAdmin) + arg;
        // A single send keeps both frames adjacent, so the reader has to find the second header
        // inside bytes it has already received. The echo carries request id 0, so only the second
        // frame belongs to the request.
        return send(frame_bytes(0, 0, static_cast<int32_t>(e.size())) + e +
                    frame_bytes(id, 0, static_cast<int32_t>(b.size())) + b);
    } else if (cmd == "unsolicited_login") {
        // The request gets its real answer first; the login status that follows has id 0 and
        // matches no request.
        reply(id, kMsgAdmin, "ok");
        return reply(0, kMsgLogin, status_reply_encode(9, "x").view());
    } else if (cmd == "badkey") {
        reply(0, kMsgKeyDownload, "not a record");
        reply(0, kMsgKeyList, "not a record");
        reply(0, kMsgKeyDelete, key_name_encode(1, "k").view());  // well formed: no message
    } else if (cmd == "keys") {
        // Key messages nobody asked for, all well formed.
        reply(0, kMsgKeyDownload, key_name_encode(1, "k1").view());
        reply(0, kMsgKeyUpload, key_stamp_encode(1, 7, "k2", 45000.5).view());
        reply(0, kMsgKeyList, key_list_encode(1, {{5, "a"}, {6, "b"}}).view());
        reply(0, kMsgKeyDelete, key_name_encode(2, "k3").view());
    } else if (cmd == "datetime") {
        return reply(id, kMsgAdmin, datetime_reply_encode(0, nullptr, "2024-05-06 07:08:09").view());
    } else if (cmd == "catalogue") {
        return reply(id, kMsgAdmin, catalogue_record());
    }
    // Also reached by unknown commands: "bgmode 2" is answered with "ok:bgmode 2".
    reply(id, kMsgAdmin, "ok:" + p);
}

}  // namespace vyx::remote::test
