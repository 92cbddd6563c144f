/*
 * Plays the server's side of the protocol: an accepted connection starts reading in begin(), and
 * dispatch() parses each frame, checks its fixed fields and hands it to a handler chosen by
 * message type. Handlers answer through reply(), which sends the payload plain or encoded. What
 * the connections observe is gathered in one process-wide Stats object behind a mutex, and
 * service_stat() turns it into text on request. One thread runs the io_context for all
 * connections, so a handler that sleeps holds up every one of them.
 */
#include "service_connection.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "body_codec.h"
#include "event_connection.h"
#include "records.h"

namespace vyx::remote::test {

using namespace vyx::remote;

// ---- statistics ------------------------------------------------------------------------------

Stats& stats() {
    // Never deleted, so a service thread still running while the process exits cannot touch a
    // destroyed object.
    static Stats* s = new Stats();
    return *s;
}

// Takes the stats mutex itself, and that mutex is not recursive: callers must have released it,
// which is why the handlers lock only in small scopes.
void violation(const std::string& what) {
    std::lock_guard lock(stats().mutex);
    ++stats().violations;
    std::fprintf(stderr, "PROTOCOL VIOLATION: %s\n", what.c_str());
}

// Counters and short texts are answered under the lock. The last run request is only copied there
// and decoded after the lock is released, so decoding a large one does not block the handlers.
std::string service_stat(const std::string& key) {
    std::string payload;
    {
        std::lock_guard lock(stats().mutex);
        Stats& s = stats();
        if (key == "service") return s.last_service;
        if (key == "login") return s.last_login;
        if (key == "loginver") return std::to_string(s.last_login_ver);
        if (key == "loginextras") return s.login_extras;
        if (key == "proxy") return s.proxy_request;
        if (key == "cancels") return std::to_string(s.cancels);
        if (key == "dones") return std::to_string(s.dones);
        if (key == "heartbeats") return std::to_string(s.heartbeats);
        if (key == "type3") return std::to_string(s.type3);
        if (key == "peak") return std::to_string(s.peak);
        // rfind with position 0 is a prefix test. For "peak<=4" the number starts after 6
        // characters, so the answer is "yes" while the peak is 4 or less.
        if (key.rfind("peak<=", 0) == 0) return s.peak <= std::atoi(key.c_str() + 6) ? "yes" : "no";
        if (key.rfind("heartbeats>=", 0) == 0) return s.heartbeats >= std::atoi(key.c_str() + 12) ? "yes" : "no";
        if (key == "inflight") return std::to_string(s.in_flight);
        if (key == "runs") return std::to_string(s.runs);
        if (key == "connections") return std::to_string(s.connections_open);
        if (key == "handle") return std::to_string(s.last_handle);
        if (key == "peer") return s.peer;
        if (key == "sizes") return std::to_string(s.last_request_bytes) + " " + std::to_string(s.last_reply_bytes);
        if (key == "events") return s.events;
        if (key == "keyupload") return s.last_key_upload;
        // An unknown key gives "?", which differs from the empty answer for a run request that
        // does not decode.
        if (key != "body" && key != "sysparam" && key != "name") return "?";
        payload = s.last_run_payload;
    }
    // The last run request is read as a service reads one: its function name, body and
    // parameters as text.
    RunRequestText text;
    if (!run_request_decode(payload, text)) return "";
    if (key == "body") return text.body;
    if (key == "name") return text.name;
    return text.parameters;
}

// ---- connection -----------------------------------------------------------------------------

ServiceConnection::ServiceConnection(boost::asio::io_context& io, Handler& handler) : KQConnection(io, handler) {
    set_heartbeat_interval(0);
}

ServiceConnection::~ServiceConnection() {
    // accept_next() creates a connection before any client arrives. One destroyed while still
    // waiting was never counted, so it must not lower the count.
    if (!begun_) return;
    std::lock_guard lock(stats().mutex);
    --stats().connections_open;
}

void ServiceConnection::begin() {
    begun_ = true;
    {
        // The scope frees the mutex before reading starts, as the frame handlers take it too.
        std::lock_guard lock(stats().mutex);
        ++stats().connections_open;
        stats().peer = remote_address() + ":" + std::to_string(remote_port());
    }
    start_stream();
}

void ServiceConnection::later(int ms, std::function<void()> fn) {
    // The handler holds the timer because destroying a steady_timer cancels its wait, and it holds
    // the connection so that closed() can still be asked. Going through the strand keeps fn from
    // overlapping the connection's other handlers there. If the connection has closed meanwhile,
    // fn is dropped.
    auto timer = std::make_shared<boost::asio::steady_timer>(io(), std::chrono::milliseconds(ms));
    auto me = self();
    timer->async_wait(boost::asio::bind_executor(strand(), [timer, me, fn = std::move(fn)](const boost::system::error_code&) {
        if (!me->closed()) fn();
    }));
}

void ServiceConnection::reply(int32_t id, int32_t type, std::string_view payload, uint32_t kind,
                              std::string_view key_name) {
    uint8_t head[kBodyHeadSize] = {};
    write_i32(head, type);
    head[4] = 4;
    Header h = bare_header();
    write_i32(&h[kOffRequestId], id);
    // Must come before the encoding below, which looks the key up by the name in this header
    // field. Longer names are cut to kKeyNameSize.
    if (!key_name.empty()) std::memcpy(&h[kOffKeyName], key_name.data(), std::min(key_name.size(), kKeyNameSize));
    if (kind == 0) {
        // The announced length covers body head and payload together, though they are sent from
        // separate buffers to spare a copy.
        write_i32(&h[kOffBodyLength], static_cast<int32_t>(kBodyHeadSize + payload.size()));
        send3(h.data(), h.size(), head, sizeof head, payload.data(), payload.size());
        return;
    }
    ByteBuffer body;
    if (kind == 5) {
        // Head and payload have to form one zlib stream, so they are joined before compression.
        std::string plain(reinterpret_cast<const char*>(head), sizeof head);
        plain.append(payload);
        body = std::move(*zlib_encode_body(5, reinterpret_cast<const uint8_t*>(plain.data()), plain.size()));
    } else {
        const auto key = key_for_kind(kind, &h[kOffKeyName]);
        encode_request_body(head, kind, key ? &*key : nullptr, payload.data(), payload.size(), body);
    }
    write_u32(&h[kOffBodyKind], kind);
    // Known only after encoding, since the encoded size can differ from the plain one.
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(body.size()));
    // The body head is now inside the encoded body, so the type is written in the plain header as
    // well.
    write_i32(&h[kOffAltMessageType], type);
    send2(h.data(), h.size(), body.data(), body.size());
}

// Every field the client writes has its fixed value.
void ServiceConnection::validate(const uint8_t* header, const VYX_Protocol& f) {
    // Most checks report and go on, so one frame can count several violations. dispatch() handles
    // the frame afterwards in any case.
    if (read_i32(header + kOffReserved) != 0) violation("reserved field not 0");
    const uint32_t kind = f.body_kind();
    // Requests must come unencoded; the encoded kinds that reply() can produce count as violations
    // in this direction.
    if (kind != 0 && kind != kDoneNoticeKind) violation("body kind");
    static constexpr uint8_t kZeros[kKeyNameSize] = {};
    if (std::memcmp(header + kOffKeyName, kZeros, kKeyNameSize) != 0) return violation("key name not zero");
    if (read_i32(header + kOffAltMessageType) != 0) violation("alternative type not 0");
    if (kind == kDoneNoticeKind && f.body_length() != 0) violation("done notice with a body");
    if (f.body_length() > 0) {
        // The length test comes first so that byte 7 is not read from a shorter body; the next
        // line reports such a body.
        const bool flags_clear = !f.flag_bit0() && f.flag_code() == 0 && f.flag_bits_3_4() == 0 &&
                                 f.flag_bits_5_6() == 0 && (f.body_length() < 8 || f.body()[7] == 0);
        if (f.body_length() < 8 || f.head_word() != 4 || !flags_clear) violation("body head");
    }
    // Everything after the name must be zero up to the end of the field. The first stray byte is
    // reported and ends the check, so a dirty field counts once.
    const std::string_view service = f.service_name();
    for (std::size_t i = service.size(); i < kServiceNameSize; ++i)
        if (header[kOffServiceName + i]) return violation("service name padding");
}

void ServiceConnection::dispatch(FrameRef raw) {
    VYX_Protocol f;
    if (f.parse(raw.data, raw.length, nullptr, true) == 0 || !f.parsed()) return violation("frame");
    validate(raw.data, f);
    // A frame without a body has no message type, so its kind tells a done notice from a
    // heartbeat. Another kind has already been reported by validate() and is counted as a
    // heartbeat.
    if (f.body_length() <= 0) {
        std::lock_guard lock(stats().mutex);
        if (f.body_kind() == kDoneNoticeKind) ++stats().dones;
        else ++stats().heartbeats;
        return;
    }
    switch (f.message_type()) {
    case kMsgLogin: on_login(f); break;
    case kMsgType3: {
        std::lock_guard lock(stats().mutex);
        ++stats().type3;
        break;
    }
    case 9: on_event(f); break;
    case kMsgKeyDownload:
    case kMsgKeyUpload:
    case kMsgKeyList:
    case kMsgKeyDelete: on_key_request(f); break;
    case kMsgRunFunc: on_run(f); break;
    case kMsgCancel: on_cancel(f); break;
    case kMsgRunBackground: on_background_start(f); break;
    case kMsgListBackground: on_background_list(f); break;
    case kMsgStopBackground: on_background_stop(f); break;
    case kMsgAdmin: on_admin(f); break;
    default: violation("unknown message type " + std::to_string(f.message_type()));
    }
    // Tested after the handler, so the request that asked for the pause is processed first. The
    // value is cleared afterwards, which makes each pause happen once.
    if (pause_ms_ > 0) {
        // Stops reading for a while, so that the client's writes back up.
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
        pause_ms_ = 0;
    }
}

// ---- login ----------------------------------------------------------------------------------

void ServiceConnection::on_login(const VYX_Protocol& f) {
    LoginRequest request;
    if (!login_request_decode_full(f.payload_view(), request)) violation("login record");
    if (request.ver != 0 && request.user != "versioned") violation("login ver");
    {
        // Recorded before any answer is chosen, so logins that are closed or left unanswered still
        // show up in the statistics.
        std::lock_guard lock(stats().mutex);
        stats().last_login = request.user;
        stats().last_login_ver = request.ver;
        // A captcha "ab" with nothing else gives "captcha:ab hinf: sinfo:". Without a captcha the
        // text starts at " hinf:", which tells a missing captcha from an empty one.
        stats().login_extras = std::string(request.has_captcha ? "captcha:" : "") + request.captcha.value_or("") +
                               " hinf:" + request.hinf.value_or("") + " sinfo:" + request.sinfo.value_or("");
    }
    const int32_t id = f.request_id();
    const std::string& user = request.user;
    // The user name selects the behaviour. These three names act whatever the password is; for all
    // others a wrong password is answered first.
    if (user == "close") return close();
    if (user == "silent") return;  // the login is never answered
    if (user == "garbage") return reply(id, kMsgLogin, "not a stream");
    VYX_State* L = thread_host_state();
    if (request.password != "pw") {
        reply(id, kMsgLogin, login_reply_encode(3, "bad password", "").view());
    } else if (user == "refuse") {
        reply(id, kMsgLogin, login_reply_encode(5, "bad", "").view());
    } else if (user == "nomsg") {
        reply(id, kMsgLogin, login_reply_encode(5, nullptr, "").view());
    } else if (user == "bincfg" || user == "intcfg") {
        // A configuration that is no string: a binary with a NUL inside, or an int.
        HostValue r(L);
        Hash* t = VYX_ForceTable(L, r.get(), 4);
        VYX_SetInt(L, VYX_HashSetSZString(L, t, "errorno"), 0);
        // The length is given explicitly because the text holds a NUL: 3 bytes, the NUL and 4 more
        // make 8, where a string length would stop at 3.
        if (user == "bincfg") VYX_SetBin(L, VYX_HashSetSZString(L, t, "usercfg"), "a=1\0zz=2", 8);
        else VYX_SetInt(L, VYX_HashSetSZString(L, t, "usercfg"), 7);
        reply(id, kMsgLogin, serialise(L, r.get()).view());
    } else {
        // The configuration mixes line ends and odd lines on purpose: CRLF and LF, a line without
        // "=", an empty name and an empty value.
        reply(id, kMsgLogin, login_reply_encode(0, nullptr, "a=1\r\nb=2\nc\n=x\nk=").view());
    }
}

// ---- events ---------------------------------------------------------------------------------

void ServiceConnection::on_event(const VYX_Protocol& f) {
    // Must precede the reads below, which take the fields at fixed offsets in the event head.
    if (f.body_length() < static_cast<int32_t>(kEventHeadSize)) return violation("event head");
    const uint8_t* body = f.body();
    const int32_t data_length = read_i32(body + 8);
    const int32_t event_id = read_i32(body + 12);
    const int32_t command = read_i32(body + 16);
    // Negative lengths are refused before the conversion to size_t, which would turn them into
    // huge values. Head and data must then fill the body exactly.
    if (data_length < 0 || static_cast<std::size_t>(data_length) + kEventHeadSize != static_cast<std::size_t>(f.body_length()))
        return violation("event data length");
    const auto* data = reinterpret_cast<const char*>(body + kEventHeadSize);
    std::string note;
    if (command == kEventIds) {
        note = "ids";
        // Reads whole four-byte ids only: 10 bytes of data give two ids, and the last 2 bytes are
        // ignored.
        for (int32_t i = 0; i + 4 <= data_length; i += 4) note += " " + std::to_string(read_i32(body + kEventHeadSize + i));
    } else if (command == kEventClose) {
        note = "close " + std::to_string(event_id);
    } else {
        // The text ends at its first NUL or at the end of the data, so a packet without a NUL is
        // not read past its end.
        const std::string text(data, strnlen(data, static_cast<std::size_t>(data_length)));
        note = "packet " + text;
        if (!text.empty() && text[0] == '?') {
            // A question is answered with an event of its own: id 42, four bytes, the text.
            const std::string answer = "answer to " + text.substr(1);
            // The length counts the four zero bytes too: "?hi" is answered with "answer to hi", 12
            // characters, so 16 bytes of data.
            std::string frame = event_frame_head(static_cast<int32_t>(4 + answer.size()), 42, 0);
            frame.append(4, '\0');
            frame += answer;
            send(frame);
        }
    }
    // Locked only now, since the checks above may call violation(), which takes the same mutex.
    // Notes are joined as in "ids 1 2; close 3".
    std::lock_guard lock(stats().mutex);
    stats().events += (stats().events.empty() ? "" : "; ") + note;
}

// ---- handler and listener -------------------------------------------------------------------

void ServiceHandler::on_read_error(const boost::system::error_code& ec, Connection& c) {
    // Only errors of the protocol's own category are held against the client; ordinary socket
    // errors, such as a disconnect, just close the connection.
    if (&ec.category() == &kqnet_category()) violation("refused frame: " + ec.message());
    c.close();
}

namespace {

// Keeps one accept pending and starts the next from its handler. The handler holds references, so
// io, acceptor and handler must outlive every pending accept; they live in the Runtime, which is
// never destroyed.
void accept_next(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& acceptor, ServiceHandler& handler) {
    auto conn = std::make_shared<ServiceConnection>(io, handler);
    acceptor.async_accept(conn->socket(), [&io, &acceptor, &handler, conn](const boost::system::error_code& ec) {
        if (ec) return;
        boost::system::error_code ignored;
        // With Nagle's algorithm on, the system could merge small writes, and frames sent byte by
        // byte would arrive in larger pieces. A failure changes only the timing and is ignored.
        conn->socket().set_option(boost::asio::ip::tcp::no_delay(true), ignored);
        conn->begin();
        accept_next(io, acceptor, handler);
    });
}

}  // namespace

namespace {

// One service thread for every connection.
struct Runtime {
    boost::asio::io_context io{1};
    // Keeps run() from returning while there is nothing to do. It needs the executor of io, so io
    // must be declared before it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    ServiceHandler handler;
    // Held by pointer because pending accepts refer to the acceptors, and a growing vector would
    // move them.
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors;
    std::thread thread;
};

Runtime& runtime() {
    // Never destroyed: destroying a std::thread that is still joinable ends the process with
    // std::terminate.
    static Runtime* r = new Runtime();
    return *r;
}

}  // namespace

int start_service() {
    // The service handles requests of any size one after the other on one thread: the
    // allocator keeps freed memory for the next request instead of giving it back to the
    // system after each large one (which costs page faults on every request).
    static std::once_flag tuned;
    // The threshold is 256 << 20 = 268435456 bytes, or 256 MiB, set once per process however often
    // the service is started.
    std::call_once(tuned, [] { mallopt(M_TRIM_THRESHOLD, 256 << 20); });
    Runtime& r = runtime();
    // Port 0 lets the system pick a free port, which is read back for the return value. Each call
    // adds a listener of its own.
    auto& acceptor = *r.acceptors.emplace_back(std::make_unique<boost::asio::ip::tcp::acceptor>(
        r.io, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)));
    acceptor.listen(128);
    accept_next(r.io, acceptor, r.handler);
    // Further calls share the thread that already runs.
    if (!r.thread.joinable()) {
        r.thread = std::thread([&r] {
            pthread_setname_np(pthread_self(), "remote-service");
            for (;;) {
                // An exception from a handler leaves run(), which may be entered again without a
                // restart. The loop therefore loses that one handler and keeps serving; a normal
                // return ends the thread.
                try {
                    r.io.run();
                    return;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "service thread: %s\n", e.what());
                }
            }
        });
    }
    return acceptor.local_endpoint().port();
}

void stop_service() {
    Runtime& r = runtime();
    // Makes run() return despite the work guard, leaving queued handlers unexecuted. Must not be
    // called on the service thread, which would then join itself.
    r.io.stop();
    if (r.thread.joinable()) r.thread.join();
}

}  // namespace vyx::remote::test
