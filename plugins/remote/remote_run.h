// Sending a run request and waiting for its reply on the calling script thread.
#pragma once

#include <optional>
#include <string>

#include "records.h"
#include "run_support.h"

namespace vyx::remote {

// Sends the request value as message type 513, waits (up to timeout_ms when given) and writes
// the result pair into result: [errorno, errormsg], or [0, value, environment], or
// [-3, "timeout"] or [-1, "stopped"] when L is asked to stop first (the request is withdrawn in
// both cases), or [error, "connection error"] when the connection failed while waiting.
void remote_run(VYX_State* L, Client& client, TObject* request, const std::string& service,
                std::optional<int32_t> timeout_ms, Hash* result);

// Replaces the request's "sysparam" by a deep copy of a table value.
void replace_sysparam(VYX_State* L, TObject* request, const TObject* table);
// Sets "Paras" inside the request's "sysparam" to the param table. The request is serialised
// at once and released, and nothing writes into "Paras", so it refers to the caller's table
// (one more reference) instead of copying it: the bytes sent are those of a copy, without
// copying a large argument once more.
void put_paras(VYX_State* L, TObject* request, const TObject* table);

// The request value, owned and released with VYX_FreeObj.
class RequestValue {
public:
    RequestValue(VYX_State* L, std::string_view body) : L_(L), v_(run_request_new(L, body)) {
        if (!v_) throw std::bad_alloc();
    }
    ~RequestValue() { VYX_FreeObj(L_, v_); }
    RequestValue(const RequestValue&) = delete;
    RequestValue& operator=(const RequestValue&) = delete;
    TObject* get() const { return v_; }

private:
    VYX_State* L_;
    TObject* v_;
};

}  // namespace vyx::remote
