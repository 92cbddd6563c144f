// Dispatch of the frames a client session receives: a reply goes to the request waiting for its
// id; a message nobody waits for goes to the hook of its type.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "client.h"
#include "protocol_frame.h"
#include "records.h"

namespace vyx::remote {

namespace {

// A received frame at least this large becomes the reply's payload without a copy.
constexpr std::size_t kHandOverBytes = 64 * 1024;
// Largest reply a waiter takes early. A larger one arrives in several parts, the first of which
// the network thread is woken by and reads anyway; copying it once more only costs.
constexpr std::size_t kEarlyReplyBytes = 4096;

}  // namespace

Result Client::reply_result(VYX_Protocol& frame, FrameRef raw) {
    Result r;
    r.id = frame.request_id();
    std::memcpy(r.header.data(), frame.header(), kHeaderSize);
    const std::size_t length = frame.payload_length();
    if (frame.owns_body()) {
        r.body = Payload(frame.take_decoded_body(), kBodyHeadSize, length);
    } else if (raw.owner && raw.length >= kHandOverBytes && length > 0) {
        r.body = Payload(std::move(*raw.owner), kHeaderSize + kBodyHeadSize, length);
    } else {
        r.body = Payload::copy_of(frame.payload_view());
    }
    return r;
}

void Client::dispatch(FrameRef raw) {
    VYX_Protocol frame;
    frame.parse(raw.data, raw.length);
    if (!frame.parsed()) return;
    // A compressed body that is not valid or inflates beyond the limit: the session cannot
    // trust what follows, so it ends like one whose frame was refused.
    if (frame.decode_failed()) return refuse_connection();
    if (frame.body_length() <= 0) return;  // heartbeats and notices complete nothing
    const int32_t type = frame.message_type();
    if (type == kMsgEcho) return on_echo(frame);
    if (type == kMsgClientRequest) return on_client_request(frame);
    Pending waiter;
    bool taken_early = false;
    {
        std::lock_guard lock(pending_mutex_);
        auto it = pending_.find(frame.request_id());
        if (it != pending_.end()) {
            waiter = std::move(it->second);
            pending_.erase(it);
            due_.settle(1, true);
        } else if (auto early = std::find(taken_early_.begin(), taken_early_.end(), frame.request_id());
                   early != taken_early_.end()) {
            taken_early_.erase(early);
            taken_early = true;
        }
    }
    if (waiter.promise || taken_early) {
        // The waiter will queue its notice that the reply was taken (or has done so).
        arm_deferred_flush();
        if (taken_early) return;  // its waiter has had it already
        return complete(waiter, reply_result(frame, raw));
    }
    dispatch_unsolicited(type, raw, frame);
}

bool Client::take_reply_early(int32_t id, ByteBuffer& peeked) {
    const std::size_t length = peek_next_frame(peeked, kEarlyReplyBytes);
    if (length == 0 || (id != 0 && read_i32(peeked.data() + kOffRequestId) != id)) return false;
    id = read_i32(peeked.data() + kOffRequestId);
    VYX_Protocol frame;
    frame.parse(peeked.data(), length);
    bool taken = false;
    if (frame.parsed() && !frame.decode_failed() && frame.body_length() > 0 &&
        frame.message_type() != kMsgEcho && frame.message_type() != kMsgClientRequest) {
        Pending waiter;
        {
            std::lock_guard lock(pending_mutex_);
            auto it = pending_.find(id);
            if (it != pending_.end()) {
                waiter = std::move(it->second);
                pending_.erase(it);
                due_.settle(1, true);
                taken_early_.push_back(id);
            }
        }
        if (waiter.promise) {
            complete(waiter, reply_result(frame, FrameRef{}));
            taken = true;
        }
    }
    return taken;
}

void Client::dispatch_unsolicited(int32_t type, FrameRef raw, const VYX_Protocol& frame) {
    switch (type) {
    case kMsgLogin: decode_login_reply(frame); break;
    case kMsgType2: on_type2(frame); break;
    case kMsgType3: on_type3(frame); break;
    case kMsgType4: on_type4(frame); break;
    case kMsgKeyDownload: decode_key_download(frame); break;
    case kMsgKeyUpload: decode_key_upload(frame); break;
    case kMsgKeyList: decode_key_list(frame); break;
    case kMsgKeyDelete: decode_key_delete(frame); break;
    case kMsgRunFunc: return on_run_function(raw, frame);
    case kMsgCancel: return on_cancel(frame);
    case kMsgListBackground: return on_background_list(frame);
    case kMsgStopBackground: return on_stop_background(frame);
    case kMsgSubscribe: return on_subscribe(frame);
    case kMsgCancelSubscription: return on_cancel_subscription(frame);
    default: break;
    }
    on_unsolicited(frame);
}

void Client::decode_login_reply(const VYX_Protocol& frame) {
    StatusRecord status;
    if (!status_reply_decode(frame.payload_view(), status)) return on_error_message("decode login error");
    on_login_result(status.code, status.message.value_or(""));
}

void Client::decode_key_download(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0;
    std::string name;
    if (!key_name_reply_decode(frame.payload_view(), status, type, name))
        return on_error_message("decode download key error!");
    on_key_downloaded(frame.request_id(), type, name);
}

void Client::decode_key_upload(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0, stamp = 0;
    std::string name;
    double datetime = 0;
    if (!key_stamp_reply_decode(frame.payload_view(), status, type, stamp, name, datetime))
        return on_error_message("decode upload key error");
    on_key_uploaded(frame.request_id(), type, stamp, name, datetime);
}

void Client::decode_key_list(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0;
    std::vector<KeyListEntry> entries;
    if (!key_list_decode(frame.payload_view(), status, type, entries))
        return on_error_message("decode download list error!");
    on_key_list(frame.request_id(), type, entries);
}

void Client::decode_key_delete(const VYX_Protocol& frame) {
    StatusRecord status;
    int32_t type = 0;
    std::string name;
    if (!key_name_reply_decode(frame.payload_view(), status, type, name))
        return on_error_message("decode delete key error!");
    on_key_deleted(frame.request_id(), type, name);
}

void Client::on_login_result(int32_t code, const std::string& message) {
    if (code != 0) {
        std::string user;
        {
            std::lock_guard lock(text_mutex_);
            user = settings_.user;
        }
        std::fprintf(stderr, "%s login error(%d,%s)!\n", user.c_str(), code, message.c_str());
        close();
    }
    set_logged_in();
}

void Client::on_error_message(const char* text) {
    std::string user;
    {
        std::lock_guard lock(text_mutex_);
        user = settings_.user;
    }
    std::fprintf(stderr, "ERROR: %s %s\n", user.c_str(), text);
}

void Client::on_echo(const VYX_Protocol& frame) {
    const std::string_view text = frame.payload_view();
    std::string line = "ECHO:";
    line.append(text.data(), text.size());
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace vyx::remote
