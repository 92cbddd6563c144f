// Runs (513), their cancels (514) and background runs (769, 770, 771) of the test service.
#include <zlib.h>

#include <mutex>
#include <vector>

#include "record_tables.h"
#include "records.h"
#include "service_connection.hpp"

namespace vyx::remote::test {

using namespace vyx::remote;

namespace {

// Upper bound, inclusive, for the run payload that on_run keeps: 16384 bytes are still copied,
// 16385 clear the kept text instead. on_background_start does not apply it.
constexpr std::size_t kKeptRequestBytes = 16384;

// Background runs started on the service, shared by all connections.
struct BackgroundRuns {
    // Guards runs. The handlers below take it and stats().mutex one after the other, never nested,
    // so there is no lock order to respect between them.
    std::mutex mutex;
    std::vector<BackgroundRun> runs;
};

BackgroundRuns& background() {
    // Initialised once even when several threads call first, and never deleted, so a thread still
    // running at process exit cannot meet a destroyed mutex.
    static BackgroundRuns* b = new BackgroundRuns();
    return *b;
}

// A reply record the protocol's encoders do not make on purpose (a malformed one).
Stream odd_record(VYX_State* L, const ReplyPlan& plan, const TObject* result) {
    HostValue r(L);
    // A bare integer instead of a record. This wins over all other options, since no table is left
    // to put them in.
    if (plan.not_table) {
        VYX_SetInt(L, r.get(), 5);
        return serialise(L, r.get());
    }
    Hash* t = VYX_ForceTable(L, r.get(), 4);
    VYX_SetInt(L, VYX_HashSetSZString(L, t, "errorno"), plan.errorno);
    if (plan.errormsg_not_string) VYX_SetInt(L, VYX_HashSetSZString(L, t, "errormsg"), 42);
    if (plan.bad_data) {
        // Bad data takes the place of the real result whatever errorno is. The env variants belong
        // to the other branch, so they have no effect together with bad_data or with a nonzero
        // errorno.
        VYX_SetBin(L, VYX_HashSetSZString(L, t, "data"), "garbage", 7);
    } else if (plan.errorno == 0) {
        const Stream data = serialise(L, result);
        VYX_SetBin(L, VYX_HashSetSZString(L, t, "data"), data.data(), static_cast<int32_t>(data.size()));
        // Mode 1 writes the key with a nil value and mode 3 with an integer. Mode 2 does not need
        // this function: run_reply passes the result itself as the env.
        if (plan.env_mode == 1) VYX_SetNil(L, VYX_HashSetSZString(L, t, "env"));
        if (plan.env_mode == 3) VYX_SetInt(L, VYX_HashSetSZString(L, t, "env"), 3);
    }
    return serialise(L, r.get());
}

}  // namespace

// Chooses the reply by priority: a malformed record first, then an error status, then a success
// status without data, then the normal result. A plan with errorno 7 and no_data therefore reports
// 7, and errormsg is passed as null when the plan has none.
Stream run_reply(VYX_State* L, const TObject* result, const ReplyPlan& plan) {
    if (plan.not_table || plan.errormsg_not_string || plan.bad_data || plan.env_mode == 1 || plan.env_mode == 3)
        return odd_record(L, plan, result);
    if (plan.errorno != 0) return status_reply_encode(plan.errorno, plan.errormsg ? plan.errormsg->c_str() : nullptr);
    if (plan.no_data) return status_reply_encode(0, nullptr);
    return run_reply_encode(L, result, plan.env_mode == 2 ? result : nullptr, 0, -1);
}

std::string bomb_frame(int32_t id) {
    // The body head and 258 MiB of zeros: about 260 KB compressed. Made once.
    static const std::string body = [] {
        // zs starts zeroed, which also leaves the allocator fields null so that zlib uses its own
        // allocator.
        z_stream zs{};
        deflateInit(&zs, Z_BEST_COMPRESSION);
        std::string head(8, '\0'), zeros(1 << 20, '\0'), out;
        write_i32(reinterpret_cast<uint8_t*>(head.data()), kMsgRunFunc);
        head[4] = 4;
        std::vector<unsigned char> buf(1 << 16);
        // Block 0 is the 8-byte head and blocks 1 to 258 are 1 MiB of zeros each. The last one
        // carries Z_FINISH, which makes deflate write the end of the stream.
        const int blocks = 258;
        for (int i = 0; i <= blocks; ++i) {
            const std::string& in = i == 0 ? head : zeros;
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            zs.avail_in = static_cast<uInt>(in.size());
            const int flush = i == blocks ? Z_FINISH : Z_NO_FLUSH;
            // A full output buffer may mean that deflate has more to write, so it is called again
            // until some room is left. Stopping earlier would lose compressed bytes.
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
    Header h = bare_header();
    write_i32(&h[kOffRequestId], id);
    write_u32(&h[kOffBodyKind], 5);
    // The length on the wire is the compressed one, so the frame itself is well formed. The size
    // shows only when the receiver inflates the body.
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(body.size()));
    write_i32(&h[kOffAltMessageType], kMsgRunFunc);
    return std::string(reinterpret_cast<const char*>(h.data()), h.size()) + body;
}

// Decodes the request, runs its program at once on this thread and encodes the reply, then lets
// the plan filled by run_program decide when and in what shape the reply leaves. Every counted run
// lowers in_flight once, in the held closure or in finish; a request that fails to decode returns
// before it is counted.
void ServiceConnection::on_run(const VYX_Protocol& f) {
    VYX_State* L = thread_host_state();
    HostValue request(L);
    TObject* body = nullptr;
    TObject* sysparam = nullptr;
    if (!decode_payload(L, f.payload_view(), request) || !table_lookup(L, request.get(), "body", &body) ||
        vyx_type(body) != VT_STRING)
        return violation("run request record");
    // The return value is ignored on purpose of the flow: unlike body, sysparam may be absent and
    // the run still goes ahead.
    table_lookup(L, request.get(), "sysparam", &sysparam);
    const int32_t id = f.request_id();
    {
        // The lock ends with this block, before the program runs, so a long program does not hold
        // up other users of the statistics.
        std::lock_guard lock(stats().mutex);
        // Kept for "stats body" and "stats sysparam"; a large request is not copied for them.
        if (f.payload_length() <= kKeptRequestBytes) stats().last_run_payload.assign(f.payload_view());
        else stats().last_run_payload.clear();
        stats().last_service.assign(f.service_name());
        ++stats().runs;
        // The increment comes before the comparison, so the run counts itself: with 2 in flight
        // and a peak of 2, both become 3.
        stats().peak = std::max(stats().peak, ++stats().in_flight);
    }
    ReplyPlan plan;
    HostValue result(L);
    run_program(L, std::string_view(VYX_AsString(body), static_cast<std::size_t>(VYX_StringLen(body))), sysparam,
                result.get(), plan);
    // The encoded reply is sent from the stream itself (shared by the closures below, which
    // may run later), not from a copy.
    auto encoded = std::make_shared<const Stream>(run_reply(L, result.get(), plan));
    // A view into encoded, not a copy. A closure that captures payload must capture encoded too,
    // or the view would dangle.
    const std::string_view payload = encoded->view();
    {
        std::lock_guard lock(stats().mutex);
        // Both sizes include the frame header. The reply size is worked out from the plain
        // payload, whatever frame finish sends in the end.
        stats().last_request_bytes = kHeaderSize + static_cast<std::size_t>(f.body_length());
        stats().last_reply_bytes = kHeaderSize + kBodyHeadSize + payload.size();
    }
    // Sent straight away, ahead of any delay, so the echo precedes the run's own reply on this
    // connection.
    if (!plan.echo_first.empty()) reply(id, kMsgEcho, plan.echo_first);
    if (plan.after_cancel) {
        // A reply that is certain to come late: it goes out right after its cancel.
        held_[id] = [this, id, encoded, payload] {
            {
                std::lock_guard lock(stats().mutex);
                --stats().in_flight;
            }
            reply(id, kMsgRunFunc, payload);
        };
        return;
    }
    auto me = self();
    // Read before the capture below moves plan away.
    const int delay_ms = plan.delay_ms;
    // The checks run in order and the first match wins: cancelled, never, drop, bomb, bad zlib,
    // partial frame, normal reply. in_flight falls before all of them, so a run that is never
    // answered does not stay counted.
    auto finish = [me, id, plan = std::move(plan), encoded, payload] {
        {
            std::lock_guard lock(stats().mutex);
            --stats().in_flight;
            if (stats().cancelled.count(id)) return;  // withdrawn: no reply
        }
        if (plan.never) return;
        if (plan.drop) return me->close();
        if (plan.bomb) return me->send(bomb_frame(id));
        if (plan.bad_zlib) {
            // These 15 bytes are announced with their true length, so the frame arrives whole and
            // only decompression can fail.
            const std::string z = "not zlib at all";
            Header h = bare_header();
            write_i32(&h[kOffRequestId], id);
            write_u32(&h[kOffBodyKind], 5);
            write_i32(&h[kOffBodyLength], static_cast<int32_t>(z.size()));
            write_i32(&h[kOffAltMessageType], kMsgRunFunc);
            return me->send2(h.data(), h.size(), z.data(), z.size());
        }
        if (plan.half_frame || plan.paused_frame) {
            // The header and half the body; then nothing while the connection stays open and
            // keeps reading, or, for a paused frame, the rest 1.5 s later.
            Header h = bare_header();
            write_i32(&h[kOffRequestId], id);
            // Announces the full body although only part of it follows now, which leaves the
            // receiver waiting for the rest.
            write_i32(&h[kOffBodyLength], static_cast<int32_t>(kBodyHeadSize + payload.size()));
            std::string frame(reinterpret_cast<const char*>(h.data()), h.size());
            std::string head(kBodyHeadSize, '\0');
            write_i32(reinterpret_cast<uint8_t*>(head.data()), kMsgRunFunc);
            head[4] = 4;
            frame += head;
            frame += payload;
            // The header is sent whole and the body is split by integer division: of a 101-byte
            // body, 50 bytes go now and 51 remain.
            const std::size_t half = kHeaderSize + (frame.size() - kHeaderSize) / 2;
            me->send(std::string_view(frame).substr(0, half));
            // The delayed closure copies frame, because this local is gone when the timer fires.
            // Without paused_frame the second half is never sent.
            if (plan.paused_frame)
                me->later(1500, [me, frame, half] { me->send(std::string_view(frame).substr(half)); });
            return;
        }
        me->reply(id, kMsgRunFunc, payload, plan.kind, plan.key_name);
    };
    // Without a delay the reply is sent before on_run returns.
    if (delay_ms > 0) later(delay_ms, std::move(finish));
    else finish();
}

// Records the id so that a delayed finish drops its reply, then sends a reply held for this
// cancel, if there is one. The statistics lock must end first, since the held closure takes it
// again.
void ServiceConnection::on_cancel(const VYX_Protocol& f) {
    const int32_t id = f.request_id();
    {
        std::lock_guard lock(stats().mutex);
        ++stats().cancels;
        stats().cancelled.insert(id);
    }
    auto it = held_.find(id);
    if (it == held_.end()) return;
    // Moved out before the erase, which would destroy the closure. With the entry gone, a second
    // cancel of the same id sends nothing.
    auto send_late = std::move(it->second);
    held_.erase(it);
    send_late();
}

// Only records the run in the shared list; the body is not executed. It is just searched for
// "refuse", which gives status 8 and adds no entry.
void ServiceConnection::on_background_start(const VYX_Protocol& f) {
    std::string name, body;
    if (!run_request_decode_name(f.payload_view(), name, body)) return violation("background request record");
    {
        std::lock_guard lock(stats().mutex);
        stats().last_run_payload.assign(f.payload_view());
        stats().last_service.assign(f.service_name());
    }
    if (body.find("refuse") != std::string::npos)
        return reply(f.request_id(), kMsgRunBackground, status_reply_encode(8, "background refused").view());
    {
        std::lock_guard lock(background().mutex);
        auto& runs = background().runs;
        // The handle comes from the list's size before the insertion: 1.5 for an empty list, 2.5
        // with one entry. It always ends in .5, so a handle cut to an integer matches no run.
        runs.push_back({static_cast<double>(runs.size()) + 1.5, name, 0, 0});
    }
    reply(f.request_id(), kMsgRunBackground, status_reply_encode(0, nullptr).view());
}

// Encodes the current runs, then for a nonzero mode decodes that encoding again, alters the table
// and encodes it anew.
void ServiceConnection::on_background_list(const VYX_Protocol& f) {
    int mode;
    {
        std::lock_guard lock(stats().mutex);
        mode = stats().bgmode;
    }
    Stream list;
    {
        std::lock_guard lock(background().mutex);
        // Submit and elapsed times by position in the list.
        std::vector<BackgroundRun> runs = background().runs;
        // Works on a copy, so the shared entries keep their own times. The third run (i = 2) gets
        // submit time 102 and elapsed time 20.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            runs[i].submit_time = 100 + static_cast<int32_t>(i);
            runs[i].elapsed_time = 10 * static_cast<int32_t>(i);
        }
        list = bgrun_list_encode(runs);
    }
    if (mode == 0) return reply(f.request_id(), kMsgListBackground, list.view());
    // The variants: a status besides the lists (1), no "ElapsedTime" (2), a real among the
    // submit times (3).
    VYX_State* L = thread_host_state();
    HostValue v(L);
    decode_payload(L, list.view(), v);
    Hash* t = static_cast<Hash*>(vyx_payload_ptr(v.get()));
    if (mode == 1) status_reply_fill(L, v.get(), 4, nullptr);
    if (mode == 2) {
        // The temporary key holds a string value, so its content has to be released after the
        // deletion.
        TObject key;
        vyx_init_nil(&key);
        VYX_SetString(L, &key, "ElapsedTime");
        VYX_HashDelete(L, t, &key);
        VYX_FreeObjectContent(L, &key);
    }
    if (mode == 3) {
        TObject* submits = nullptr;
        table_lookup(L, t, "SubmitTime", &submits);
        // The type is checked before the payload is treated as a table. The real 1.0 is then
        // stored under integer key 2.
        if (vyx_type(submits) == VT_TABLE)
            value_assign_real(L, VYX_HashSetInt(L, static_cast<Hash*>(vyx_payload_ptr(submits)), 2), 1.0);
    }
    reply(f.request_id(), kMsgListBackground, serialise(L, v.get()).view());
}

// A handle that does not decode is reported as a violation, yet handling goes on with -1: it is
// recorded, matches no run and is still answered with status 0. An unknown handle gets status 0
// too.
void ServiceConnection::on_background_stop(const VYX_Protocol& f) {
    double handle = -1;
    if (!bgrun_handle_decode(f.payload_view(), handle)) {
        violation("stop handle not a real");
        handle = -1;
    }
    {
        std::lock_guard lock(stats().mutex);
        stats().last_handle = handle;
    }
    if (handle == 12) return;  // never answered
    {
        std::lock_guard lock(background().mutex);
        // Exact comparison of doubles works here because values ending in .5 at this size have an
        // exact binary form.
        std::erase_if(background().runs, [&](const BackgroundRun& r) { return r.handle == handle; });
    }
    reply(f.request_id(), kMsgStopBackground, status_reply_encode(0, nullptr).view());
}

}  // namespace vyx::remote::test
