// The remote client's side of the benchmark: the host stand-in with remote_addon loaded, script
// functions called by name as a script calls them, on one session to the test service.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "vyx/host.h"

namespace vyx::remote::bench {

// A host value record that releases its content when it goes.
class Value {
public:
    Value() { vyx_init_nil(&v_); }
    ~Value();
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    TObject* get() { return &v_; }
    const TObject* get() const { return &v_; }

private:
    TObject v_;
};

class RemoteSide {
public:
    // Loads the plug-in into the host and opens a session to the service on `port`.
    RemoteSide(const std::string& plugin_path, int port);
    ~RemoteSide();
    RemoteSide(const RemoteSide&) = delete;
    RemoteSide& operator=(const RemoteSide&) = delete;

    // n calls client_call(session, "svc_echo_value", array(value)) one after the other; false
    // when an answer is not [0, value, ...].
    bool calls(int n, const TObject* value);
    // n jobs client_batch_call(session, "svc_echo_value", array(value)) with `parallel` in
    // flight, then client_batch_all; false unless every job answers [0, value, ...].
    bool batch(int n, int parallel, const TObject* value);
    // Bytes of the last run's request and reply frames, as the service saw them.
    std::pair<std::size_t, std::size_t> frame_sizes();

private:
    int call(const char* name, TObject* args, int argc, TObject* result);
    VYX_State* L_;
    Value session_;
    Value function_;
    Value admin_text_;
};

// Equal values of the kinds the benchmark sends (int32 and strings).
bool same_value(const TObject* a, const TObject* b);

}  // namespace vyx::remote::bench
