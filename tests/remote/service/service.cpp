/*
 * Plays the server side of a framed request protocol on a loopback port, one detached thread per
 * accepted connection. That thread reads a header and then its body, checks the fixed fields and
 * dispatches on the message type. Run requests go to run_program, and the ReplyPlan it fills in
 * decides whether, when and in what shape the answer leaves, sometimes from a second thread.
 * Connections share the statistics and the list of background runs, each behind its own mutex,
 * while interpreter states are per thread. Admin commands read or reset the statistics and provoke
 * odd or broken frames.
 */
#include "service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "frames.hpp"

namespace remote_test {

namespace {

// Written in start_service before the accepting thread exists and read without a lock in
// encode_body, so it must not change while connections are being served.
std::string g_key_dir;

// One interpreter state per thread, initialised on first use. An object should be built, read and
// freed on the same thread, because each helper here asks for the state of whichever thread calls
// it.
VYX_State* state() {
    thread_local VYX_State s{};
    thread_local bool ready = false;
    if (!ready) {
        VYX_SInit(&s);
        ready = true;
    }
    return &s;
}

// Owns one interpreter object for a scope. It is used as a local and not copied, since two copies
// would free the same v.
struct Value {
    TObject* v;
    Value() : v(VYX_NewObject(state())) {}
    ~Value() { VYX_FreeObj(state(), v); }
    Hash* table() { return VYX_ForceTable(state(), v, 4); }
};

// The bytes are copied out before the stream is deleted, so the result outlives it. A failed
// conversion gives an empty string.
std::string to_stream(const TObject* v) {
    VYX_Stream* s = VYX_ObjToStrm(state(), v, 0, -1);
    if (!s) return {};
    const void* p;
    int32_t n;
    VYX_StrmInfo(s, &p, &n);
    std::string out(static_cast<const char*>(p), static_cast<std::size_t>(n));
    VYX_DelStrm(s);
    return out;
}

TObject* get(Hash* t, const char* key) { return VYX_HashGetSZString(state(), t, key); }
void set_text(Hash* t, const char* key, const std::string& s) {
    VYX_SetStringEx(state(), VYX_HashSetSZString(state(), t, key), s.data(), static_cast<int32_t>(s.size()));
}
void set_int(Hash* t, const char* key, int32_t i) { VYX_SetInt(state(), VYX_HashSetSZString(state(), t, key), i); }
void set_bin(Hash* t, const char* key, const std::string& b) {
    VYX_SetBin(state(), VYX_HashSetSZString(state(), t, key), b.data(), static_cast<int32_t>(b.size()));
}

// Counts and prints but does not stop anything; the caller decides whether to go on. It takes the
// statistics mutex, which is not recursive, so it must not be called with that mutex held.
void violation(const std::string& what) {
    std::lock_guard lock(stats().mutex);
    ++stats().violations;
    std::fprintf(stderr, "PROTOCOL VIOLATION: %s\n", what.c_str());
}

// Checks a client frame: every field the client writes has its fixed value.
void validate(const Frame& f) {
    if (f.i32(4) != 0) violation("reserved field not 0");
    // Two kinds are accepted from a client: 0, and the high bit alone, which marks a done notice
    // and must come without a body.
    if (f.kind() != 0 && f.kind() != 0x80000000u) violation("body kind");
    for (int i = 20; i < 60; ++i)
        if (f.header[i]) return violation("key name not zero");
    if (f.i32(80) != 0) violation("alternative type not 0");
    if (f.kind() == 0x80000000u && f.body_length() != 0) violation("done notice with a body");
    if (f.body_length() > 0) {
        // The size test comes first so that bytes 4 to 7 exist when they are compared with 4, 0,
        // 0, 0.
        if (f.body.size() < 8 || f.body[4] != 4 || f.body[5] || f.body[6] || f.body[7])
            violation("body head");
    }
    // The service name field is NUL-padded after its text.
    const std::string s = f.service();
    // The field fills header bytes 60 to 79. A name of 7 characters therefore has bytes 67 to 79
    // checked.
    for (std::size_t i = s.size(); i < 20; ++i)
        if (f.header[60 + i]) return violation("service name padding");
}

// Under the statistics mutex.
std::string stat_locked(const std::string& key) {
    Stats& s = stats();
    if (key == "body") return s.last_body;
    if (key == "sysparam") return s.last_sysparam;
    if (key == "service") return s.last_service;
    if (key == "login") return s.last_login;
    if (key == "proxy") return s.proxy_request;
    if (key == "cancels") return std::to_string(s.cancels);
    if (key == "dones") return std::to_string(s.dones);
    if (key == "heartbeats") return std::to_string(s.heartbeats);
    if (key == "peak") return std::to_string(s.peak);
    // The number follows the six characters of the prefix: with a peak of 3, "peak<=4" answers yes
    // and "peak<=2" answers no. The heartbeat key works the same way with a twelve-character
    // prefix and a lower bound.
    if (key.rfind("peak<=", 0) == 0) return s.peak <= std::atoi(key.c_str() + 6) ? "yes" : "no";
    if (key.rfind("heartbeats>=", 0) == 0) return s.heartbeats >= std::atoi(key.c_str() + 12) ? "yes" : "no";
    if (key == "inflight") return std::to_string(s.in_flight);
    if (key == "runs") return std::to_string(s.runs);
    if (key == "connections") return std::to_string(s.connections_open);
    if (key == "handle") return std::to_string(s.last_handle);
    return "?";
}

// One client socket. The thread in serve is its only reader, but delayed replies write from
// threads of their own and keep the object alive through shared_from_this, so it has to be created
// by make_shared.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(int fd) : fd_(fd) {
        std::lock_guard lock(stats().mutex);
        ++stats().connections_open;
    }
    // Runs when the last owner lets go, which may be a delayed reply and not the reader. Until
    // then the descriptor number cannot be reused for another socket, and the connection still
    // counts as open.
    ~Connection() {
        ::close(fd_);
        std::lock_guard lock(stats().mutex);
        --stats().connections_open;
    }

    // Handles frames strictly one after another until the peer closes, the framing is broken or
    // the connection is shut. A wrong magic or an oversized length ends the connection, because
    // the start of the next frame is no longer known.
    void serve() {
        for (;;) {
            Frame f;
            if (!read_all(fd_, f.header.data(), kHeader)) return;
            if (std::memcmp(f.header.data(), "dBuG", 4) != 0) return violation("magic");
            const int32_t n = f.body_length();
            if (n > 0) {
                // The limit is 64 MiB, 67108864 bytes, tested before the buffer is sized from a
                // length the client chose.
                if (n > (64 << 20)) return violation("oversized request");
                f.body.resize(static_cast<std::size_t>(n));
                if (!read_all(fd_, f.body.data(), f.body.size())) return;
            }
            validate(f);
            // A delayed drop may have shut the connection from another thread while this frame was
            // being read; the frame is then discarded. The second test below catches a shut made
            // by handle itself.
            if (closed_) return;
            handle(f);
            if (closed_) return;
            if (pause_ms_ > 0) {
                // Stops reading for a while, so that the client's writes back up.
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
                pause_ms_ = 0;
            }
        }
    }

    // The mutex keeps frames from different threads from mixing, but only if a frame is passed
    // whole in one call. After shut the bytes are silently dropped.
    void send(const std::string& bytes) {
        std::lock_guard lock(write_mutex_);
        if (!closed_) write_all(fd_, bytes.data(), bytes.size());
    }
    // Takes the write mutex so that a write under way finishes first. The socket is shut down but
    // not closed: this ends a blocked read in serve, while the descriptor stays reserved until the
    // destructor.
    void shut() {
        std::lock_guard lock(write_mutex_);
        closed_ = true;
        ::shutdown(fd_, SHUT_RDWR);
    }

    // A reply frame: body head + payload, encoded by kind.
    void reply(int32_t id, int32_t type, const std::string& payload, uint32_t kind = 0,
               const std::string& key_name = {}) {
        std::string body = body_head(type) + payload;
        int32_t alt = 0;
        // Encoding hides the type inside the body, so the header repeats it as the alternative
        // type: a plain 513 reply carries 0 there, a kind 7 one carries 513. Encoding comes before
        // the header because the header states the encoded length.
        if (kind != 0) {
            body = encode_body(kind, key_name, body);
            alt = type;
        }
        send(make_header(id, kind, static_cast<int32_t>(body.size()), key_name, alt) + body);
    }

private:
    void handle(const Frame& f) {
        // Frames without a body are only counted and get no answer.
        if (f.body_length() <= 0) {
            std::lock_guard lock(stats().mutex);
            if (f.kind() == 0x80000000u) ++stats().dones;
            else ++stats().heartbeats;
            return;
        }
        switch (f.type()) {
        case 1: return login(f);
        case 513: return run(f);
        case 514: {
            {
                // The id is recorded first, so a delayed reply that wakes later sees it and stays
                // silent. The lock must end before send_held, because the held reply locks the
                // same mutex.
                std::lock_guard lock(stats().mutex);
                ++stats().cancels;
                stats().cancelled.insert(f.request_id());
            }
            return send_held(f.request_id());
        }
        case 769: return bg_start(f);
        case 770: return bg_list(f);
        case 771: return bg_stop(f);
        case 772: return admin(f);
        // Unlike a broken header, an unknown type leaves the framing intact, so it is counted and
        // the connection goes on.
        default: return violation("unknown message type " + std::to_string(f.type()));
        }
    }

    // The user name selects the outcome. An unreadable record is counted as a violation but still
    // answered: user and password stay empty, which leads to errorno 3.
    void login(const Frame& f) {
        Value request;
        const std::string p = f.payload();
        std::string user, password;
        if (VYX_MemToObj(state(), request.v, p.data(), static_cast<int32_t>(p.size())) &&
            vyx_type(request.v) == VT_TABLE) {
            Hash* t = request.table();
            user = VYX_AsString(get(t, "username"));
            password = VYX_AsString(get(t, "password"));
            TObject* ver = get(t, "ver");
            // The version has to arrive as a real number equal to 0; an integer 0 is a violation.
            if (vyx_type(ver) != VT_REAL || VYX_AsDouble(ver) != 0) violation("login ver");
        } else {
            violation("login record");
        }
        {
            std::lock_guard lock(stats().mutex);
            stats().last_login = user;
        }
        // These three names are tested before the password, so they take effect whatever password
        // is sent. The names further down need the right one.
        if (user == "close") return shut();
        if (user == "silent") return;  // the login is never answered
        if (user == "garbage") return reply(f.request_id(), 1, "not a stream");
        Value r;
        Hash* t = r.table();
        if (password != "pw") {
            set_int(t, "errorno", 3);
            set_text(t, "errormsg", "bad password");
        } else if (user == "refuse") {
            set_int(t, "errorno", 5);
            set_text(t, "errormsg", "bad");
        } else if (user == "nomsg") {
            set_int(t, "errorno", 5);
        } else {
            set_int(t, "errorno", 0);
            // The explicit length 8 keeps the NUL inside the value; without it the string would
            // end after "a=1". The default text mixes line endings and has a line without an
            // equals sign, one without a name and one without a value.
            if (user == "bincfg") set_bin(t, "usercfg", std::string("a=1\0zz=2", 8));
            else if (user == "intcfg") set_int(t, "usercfg", 7);
            else set_text(t, "usercfg", "a=1\r\nb=2\nc\n=x\nk=");
        }
        reply(f.request_id(), 1, to_stream(r.v));
    }

    // The program runs here on the reading thread, so the next frame waits until it has finished.
    // A delay in the plan postpones only the sending, during which further frames, cancels
    // included, are read.
    void run(const Frame& f) {
        Value request;
        const std::string p = f.payload();
        if (!VYX_MemToObj(state(), request.v, p.data(), static_cast<int32_t>(p.size())) ||
            vyx_type(request.v) != VT_TABLE)
            return violation("run request record");
        Hash* t = request.table();
        const std::string body = VYX_AsString(get(t, "body"));
        TObject* sysparam = get(t, "sysparam");
        char* text = VYX_ObjToStr(state(), sysparam, 1);
        {
            std::lock_guard lock(stats().mutex);
            stats().last_body = body;
            stats().last_sysparam = text ? text : "";
            stats().last_service = f.service();
            ++stats().runs;
            // The run is counted in flight before the comparison, so it is part of its own peak:
            // with two in flight and a peak of 2, the peak becomes 3.
            stats().peak = std::max(stats().peak, ++stats().in_flight);
        }
        VYX_Free(text);
        ReplyPlan plan;
        Value result;
        run_program(state(), body, sysparam, result.v, plan);
        // Turned into bytes now, because result dies with this call and belongs to this thread's
        // interpreter state. The closures below carry only the bytes.
        std::string payload = run_reply(result.v, plan);
        // Goes out at once under the same request id, ahead of the real reply even when that one
        // is delayed.
        if (!plan.echo_first.empty()) reply(f.request_id(), 1025, plan.echo_first);
        auto self = shared_from_this();
        const int32_t id = f.request_id();
        // Sends the reply, at once or after the delay. The run leaves the in-flight count before
        // anything is written, so a client holding its reply no longer finds it counted.
        // Cancellation is checked at this moment, not when the run started, and the special
        // outcomes are tried in order, the first one set winning.
        auto finish = [self, id, plan, payload] {
            {
                std::lock_guard lock(stats().mutex);
                --stats().in_flight;
                if (stats().cancelled.count(id)) return;  // withdrawn: no reply
            }
            if (plan.never) return;
            if (plan.drop) return self->shut();
            if (plan.bomb) return self->send(bomb_frame(id));
            if (plan.bad_zlib) {
                const std::string z = "not zlib at all";
                return self->send(make_header(id, 5, static_cast<int32_t>(z.size()), {}, 513) + z);
            }
            if (plan.half_frame) {
                // A frame that never completes: the header and half the body, then nothing,
                // while the connection stays open and keeps reading.
                const std::string body = body_head(513) + payload;
                return self->send(make_header(id, 0, static_cast<int32_t>(body.size())) + body.substr(0, body.size() / 2));
            }
            self->reply(id, 513, payload, plan.kind, plan.key_name);
        };
        if (plan.after_cancel) {
            // A reply that is certain to come late: it goes out right after its cancel.
            std::lock_guard lock(held_mutex_);
            // This path bypasses finish, so the cancelled id does not suppress the reply and the
            // other outcomes in the plan are ignored. It captures a bare this because the closure
            // is stored in the connection itself; a shared pointer would form a cycle and keep the
            // connection alive.
            held_[id] = [this, id, payload] {
                {
                    std::lock_guard lock(stats().mutex);
                    --stats().in_flight;
                }
                reply(id, 513, payload);
            };
            return;
        }
        if (plan.delay_ms > 0) {
            // A separate thread lets the reader go on to the next frame during the wait; finish
            // holds the connection through self. A delay of zero or less sends directly.
            std::thread([finish, ms = plan.delay_ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                finish();
            }).detach();
        } else {
            finish();
        }
    }

    // The closure is taken out under the lock and called after it, so a slow write does not hold
    // the mutex. Erasing it means a second cancel for the same id sends nothing, and an unknown id
    // is ignored.
    void send_held(int32_t id) {
        std::function<void()> send_late;
        {
            std::lock_guard lock(held_mutex_);
            auto it = held_.find(id);
            if (it == held_.end()) return;
            send_late = std::move(it->second);
            held_.erase(it);
        }
        send_late();
    }

    // Builds the result record from the plan. With not_table the payload is a valid stream holding
    // the integer 5, and the rest of the plan is ignored.
    std::string run_reply(TObject* result, const ReplyPlan& plan) {
        if (plan.not_table) {
            Value v;
            VYX_SetInt(state(), v.v, 5);
            return to_stream(v.v);
        }
        Value r;
        Hash* t = r.table();
        set_int(t, "errorno", plan.errorno);
        if (plan.errormsg) set_text(t, "errormsg", *plan.errormsg);
        if (plan.errormsg_not_string) set_int(t, "errormsg", 42);
        // Error numbers 0 and -1 both carry data and env. With any other number, such as 92, the
        // record holds only the error fields, whatever the program returned.
        if (plan.errorno == 0 || plan.errorno == -1) {
            if (plan.bad_data) set_bin(t, "data", "garbage");
            else if (!plan.no_data) set_bin(t, "data", to_stream(result));
            // Mode 0 leaves env out altogether, which differs from mode 1, where the field is
            // present and nil.
            if (plan.env_mode == 1) VYX_SetNil(state(), VYX_HashSetSZString(state(), t, "env"));
            if (plan.env_mode == 2) set_bin(t, "env", to_stream(result));
            if (plan.env_mode == 3) set_int(t, "env", 3);
        }
        return to_stream(r.v);
    }

    // The body is not executed, only entered in the list under a name. A body containing "refuse"
    // anywhere gets errorno 8 and no entry.
    void bg_start(const Frame& f) {
        Value request;
        const std::string p = f.payload();
        if (!VYX_MemToObj(state(), request.v, p.data(), static_cast<int32_t>(p.size())) ||
            vyx_type(request.v) != VT_TABLE)
            return violation("background request record");
        Hash* t = request.table();
        const std::string body = VYX_AsString(get(t, "body"));
        char* text = VYX_ObjToStr(state(), get(t, "sysparam"), 1);
        {
            std::lock_guard lock(stats().mutex);
            stats().last_body = body;
            stats().last_sysparam = text ? text : "";
            stats().last_service = f.service();
        }
        VYX_Free(text);
        Value r;
        Hash* rt = r.table();
        if (body.find("refuse") != std::string::npos) {
            set_int(rt, "errorno", 8);
            set_text(rt, "errormsg", "background refused");
        } else {
            set_int(rt, "errorno", 0);
            std::lock_guard lock(runs_mutex());
            // With two entries in the list the next handle is 3.5. The half shows whether a client
            // keeps handles as reals, since bg_stop compares them exactly.
            runs().push_back({static_cast<double>(runs().size()) + 1.5, run_name(body)});
        }
        reply(f.request_id(), 769, to_stream(r.v));
    }

    static std::string run_name(const std::string& body) {
        static const std::regex user_form(R"(\b(return)[\ \t]+(user\([^\)]*\)\.)([^\(]*)\()");
        static const std::regex plain_form(R"(\b(return)[\ \t]+([^\(]*)\()");
        std::smatch m;
        // The user form has to be tried first, because the plain form matches it too: for return
        // user("a").f(1) it would yield only user, where this one yields user("a").f.
        if (std::regex_search(body, m, user_form)) return m[2].str() + m[3].str();
        if (std::regex_search(body, m, plain_form)) return m[2].str();
        return "Unknown";
    }

    // Answers with parallel tables in which index k describes the same run. Mode 1 adds an error
    // number but still sends the tables, mode 2 omits ElapsedTime, and mode 3 gives the third run
    // a real SubmitTime where the others have integers.
    void bg_list(const Frame& f) {
        int mode;
        {
            std::lock_guard lock(stats().mutex);
            mode = stats().bgmode;
        }
        Value r;
        Hash* t = r.table();
        if (mode == 1) set_int(t, "errorno", 4);
        Hash* h = VYX_ForceTable(state(), VYX_HashSetSZString(state(), t, "FuncHandle"), 4);
        Hash* n = VYX_ForceTable(state(), VYX_HashSetSZString(state(), t, "FuncName"), 4);
        Hash* s = VYX_ForceTable(state(), VYX_HashSetSZString(state(), t, "SubmitTime"), 4);
        Hash* e = nullptr;
        if (mode != 2) e = VYX_ForceTable(state(), VYX_HashSetSZString(state(), t, "ElapsedTime"), 4);
        std::lock_guard lock(runs_mutex());
        for (std::size_t i = 0; i < runs().size(); ++i) {
            const auto k = static_cast<int32_t>(i);
            VYX_SetReal(state(), VYX_HashSetInt(state(), h, k), runs()[i].first);
            const std::string& name = runs()[i].second;
            VYX_SetStringEx(state(), VYX_HashSetInt(state(), n, k), name.data(), static_cast<int32_t>(name.size()));
            if (mode == 3 && i == 2) VYX_SetReal(state(), VYX_HashSetInt(state(), s, k), 1.0);
            else VYX_SetInt(state(), VYX_HashSetInt(state(), s, k), 100 + k);
            if (e) VYX_SetInt(state(), VYX_HashSetInt(state(), e, k), 10 * k);
        }
        reply(f.request_id(), 770, to_stream(r.v));
    }

    // A malformed record leaves the handle at -1, which matches no entry. That case and an unknown
    // handle are still answered with errorno 0.
    void bg_stop(const Frame& f) {
        Value request;
        const std::string p = f.payload();
        double handle = -1;
        if (VYX_MemToObj(state(), request.v, p.data(), static_cast<int32_t>(p.size())) &&
            vyx_type(request.v) == VT_TABLE) {
            TObject* h = get(request.table(), "FuncHandle");
            if (vyx_type(h) != VT_REAL) violation("stop handle not a real");
            handle = VYX_AsDouble(h);
        }
        {
            std::lock_guard lock(stats().mutex);
            stats().last_handle = handle;
        }
        // Generated handles end in .5, so 12 cannot be a listed run. The handle has already been
        // recorded and can be queried although no answer comes.
        if (handle == 12) return;  // never answered
        {
            std::lock_guard lock(runs_mutex());
            std::erase_if(runs(), [&](const auto& r) { return r.first == handle; });
        }
        Value r;
        set_int(r.table(), "errorno", 0);
        reply(f.request_id(), 771, to_stream(r.v));
    }

    // Splits the text at its first space: "echo a b" gives the command echo and the argument "a
    // b". Branches that return replace the normal answer; the others add their effect and fall
    // through to the "ok:" reply, as unknown commands do.
    void admin(const Frame& f) {
        std::string p = f.payload();
        if (p.empty() || p.back() != '\0') violation("admin text without its NUL");
        if (!p.empty()) p.pop_back();
        const std::string cmd = p.substr(0, p.find(' '));
        const std::string arg = p.find(' ') == std::string::npos ? "" : p.substr(p.find(' ') + 1);
        const int32_t id = f.request_id();
        if (cmd == "stats") return reply(id, 772, stat_text(arg));
        if (cmd == "bgmode") {
            std::lock_guard lock(stats().mutex);
            stats().bgmode = std::atoi(arg.c_str());
        } else if (cmd == "reset") {
            std::lock_guard lock(stats().mutex);
            // Runs still in flight go on counting, so the peak restarts from their number and not
            // from zero.
            stats().peak = stats().in_flight;
            stats().cancels = stats().dones = stats().heartbeats = 0;
        } else if (cmd == "echo") {
            reply(id, 1025, arg);
        } else if (cmd == "badmagic") {
            std::string h = make_header(id, 0, 0);
            h[3] = 'X';
            return send(h);
        } else if (cmd == "oversize") {
            // Announces 2147483632 bytes and sends none of them, so the client has only the header
            // to judge by.
            return send(make_header(id, 0, 0x7FFFFFF0));
        } else if (cmd == "close") {
            return shut();
        } else if (cmd == "pause") {
            // Takes effect in serve after this command has been answered, so the client receives
            // its "ok:" before the reading stops.
            pause_ms_ = std::atoi(arg.c_str());
        } else if (cmd == "headeronly") {
            send(make_header(id, 0, 0));
        } else if (cmd == "zlib") {
            std::string body = body_head(772) + arg;
            // compressBound gives the worst-case size; compress then writes the real one into n,
            // and the buffer is trimmed so that the header length matches.
            uLongf n = compressBound(body.size());
            std::string z(n, '\0');
            compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(body.data()), body.size());
            z.resize(n);
            return send(make_header(id, 5, static_cast<int32_t>(z.size()), {}, 772) + z);
        } else if (cmd == "badzlib") {
            const std::string z = "not zlib at all";
            return send(make_header(id, 5, static_cast<int32_t>(z.size()), {}, 772) + z);
        } else if (cmd == "cipher") {
            // "cipher KIND KEYNAME TEXT"
            const auto sp1 = arg.find(' '), sp2 = arg.find(' ', sp1 + 1);
            // For "7 mykey hello" the spaces are at 1 and 7: atoi stops at the first and gives 7,
            // the key name is the five characters from 2, and the text starts at 8.
            return reply(id, 772, arg.substr(sp2 + 1), static_cast<uint32_t>(std::atoi(arg.c_str())),
                         arg.substr(sp1 + 1, sp2 - sp1 - 1));
        } else if (cmd == "split") {
            const std::string body = body_head(772) + arg;
            const std::string frame = make_header(id, 0, static_cast<int32_t>(body.size())) + body;
            for (char c : frame) {
                // Each byte is a write of its own, so the client has to assemble even the header
                // from pieces. The write mutex is released between bytes.
                send(std::string(1, c));
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            return;
        } else if (cmd == "twice") {
            // two frames in one write: an echo, then the reply
            const std::string e = body_head(1025) + "first";
            const std::string b = body_head(772) + arg;
            return send(make_header(0, 0, static_cast<int32_t>(e.size())) + e +
                        make_header(id, 0, static_cast<int32_t>(b.size())) + b);
        } else if (cmd == "unsolicited_login") {
            // The normal answer goes first; a login reply with id 0, belonging to no request,
            // follows it. The return avoids a second answer.
            reply(id, 772, "ok");
            Value r;
            set_int(r.table(), "errorno", 9);
            set_text(r.table(), "errormsg", "x");
            return reply(0, 1, to_stream(r.v));
        } else if (cmd == "badkey") {
            // Three frames with id 0 that answer no request. The "ok:" reply comes after them on
            // the same stream, so a client that receives it has read past all three.
            reply(0, 257, "not a record");
            reply(0, 259, "not a record");
            Value r;
            set_int(r.table(), "type", 1);
            set_text(r.table(), "keyname", "k");
            reply(0, 262, to_stream(r.v));  // well formed: no message
        }
        reply(id, 772, "ok:" + p);
    }

    std::string stat_text(const std::string& key) { return service_stat(key); }


    // Guards runs(), a single list for all connections, so a run started on one can be listed or
    // stopped from another.
    static std::mutex& runs_mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<double, std::string>>& runs() {
        static std::vector<std::pair<double, std::string>> r;
        return r;
    }

    // A kind-5 reply whose body inflates to more than the client's largest body (256 MiB) plus
    // one MiB of zeros: about 260 KB on the wire. Made once.
    static std::string bomb_frame(int32_t id) {
        static const std::string body = [] {
            z_stream zs{};
            deflateInit(&zs, Z_BEST_COMPRESSION);
            std::string head = body_head(513), zeros(1 << 20, '\0'), out;
            std::vector<unsigned char> buf(1 << 16);
            // Pass 0 feeds the body head and passes 1 to 258 one MiB of zeros each, giving 258 MiB
            // and the head, which is above the limit of 257.
            const int blocks = 258;
            for (int i = 0; i <= blocks; ++i) {
                const std::string& in = i == 0 ? head : zeros;
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
                zs.avail_in = static_cast<uInt>(in.size());
                const int flush = i == blocks ? Z_FINISH : Z_NO_FLUSH;
                // A full output buffer means deflate may have more to write, so it is called again
                // until it leaves room. Only the last block asks for the stream to be finished.
                do {
                    zs.next_out = buf.data();
                    zs.avail_out = static_cast<uInt>(buf.size());
                    deflate(&zs, flush);
                    out.append(reinterpret_cast<char*>(buf.data()), buf.size() - zs.avail_out);
                } while (zs.avail_out == 0);
            }
            deflateEnd(&zs);
            return out;
        }();
        return make_header(id, 5, static_cast<int32_t>(body.size()), {}, 513) + body;
    }

    int fd_;
    // Set in admin and consumed in serve, both on the reading thread, so it needs no lock.
    int pause_ms_ = 0;
    std::mutex write_mutex_;
    std::mutex held_mutex_;
    std::map<int32_t, std::function<void()>> held_;  // replies waiting for their cancel
    // Set under write_mutex_ but read by serve without it, hence atomic.
    std::atomic<bool> closed_{false};
};

}  // namespace

// Allocated once and not freed, so detached threads can still use it while the process exits.
// Callers lock its mutex around access to the fields.
Stats& stats() {
    static Stats* s = new Stats();
    return *s;
}

std::string service_stat(const std::string& key) {
    std::lock_guard lock(stats().mutex);
    return stat_locked(key);
}

std::string encode_body(uint32_t kind, const std::string& key_name, const std::string& body) {
    // The key is looked up as the client looks it up: the name when it is a plain file name,
    // then "_SECURE_".
    std::array<char, 1024> key{};
    const void* key_ptr = nullptr;
    if (kind == 7 || kind == 10) {
        const char* suffix = kind == 10 ? ".pri2" : ".pri";
        const bool plain = !key_name.empty() && key_name != "." && key_name != ".." &&
                           key_name.find_first_of("\\/:") == std::string::npos;
        // Kind 10 with the name "k" tries k.pri2, then _SECURE_.pri2. A name with a separator or
        // colon is skipped, so it cannot lead out of the key directory. A file shorter than 1024
        // bytes fails the read and the next name is tried; if none works, the key stays null.
        for (const std::string& name : {plain ? key_name : std::string(), std::string("_SECURE_")}) {
            if (name.empty()) continue;
            std::ifstream in(g_key_dir + "/keys/" + name + suffix, std::ios::binary);
            if (in.read(key.data(), key.size())) {
                key_ptr = key.data();
                break;
            }
        }
    }
    void* data = const_cast<char*>(body.data());
    int len = static_cast<int>(body.size());
    VyxReleaseFn release = nullptr;
    // The converter replaces data and len with its own buffer. An unchanged pointer means nothing
    // was converted.
    if (!ConvertDataEx(static_cast<int>(kind), key_ptr, 1, &data, &len, &release) || data == body.data())
        return body;  // a kind the converter does not know goes out as it is
    std::string out(static_cast<const char*>(data), static_cast<std::size_t>(len));
    // The buffer is given back only after its bytes have been copied into out.
    if (release) release(data, 0);
    return out;
}

// Returns the port in use, or -1 when binding or listening fails. The address leaves the port at
// 0, so the system picks a free one and getsockname reads it back.
int start_service(const std::string& key_dir) {
    g_key_dir = key_dir;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) return -1;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::thread([fd] {
        for (;;) {
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0) return;
            // The temporary shared pointer keeps the connection alive while serve runs; afterwards
            // only pending delayed replies do.
            std::thread([c] { std::make_shared<Connection>(c)->serve(); }).detach();
        }
    }).detach();
    return ntohs(a.sin_port);
}

}  // namespace remote_test
