#include "args/deferred_call.h"

#include <memory>
#include <string>

#include "value/arg_info.h"
#include "value/boundary.h"
#include "value/expr_evaluator.h"
#include "value/typed_value.h"
#include "vyx/host.h"

namespace vyx::interp::args {

namespace {

// Argument values are copied into values of their own when the call is deferred: the texts and
// tables the expression referred to may have changed or be gone when the call runs.
struct DeferredCall {
    std::string function;
    TObject* values = nullptr;  // VYX_NewObjects block, null when there are none
    int count = 0;

    ~DeferredCall() {
        if (values) VYX_FreeObjs(nullptr, values, count);
    }
};

DeferredCall* make_deferred_call(VYX_State* L, TObject* args, int argc) {
    auto call = std::make_unique<DeferredCall>();
    if (argc < 2) return call.release();
    auto target = vyx::parse_call_target(&args[1]);
    if (!target) return call.release();
    call->function = target->function_name;
    vyx::ExprEvaluator evaluator(L, target->base);
    evaluator.keep_binaries = true;  // a binary argument stays a binary, every byte of it
    vyx::evaluate_arguments(evaluator, target->args);
    const int n = static_cast<int>(evaluator.values.size());
    if (n > 0) {
        call->values = VYX_NewObjects(n);
        if (!call->values) throw std::bad_alloc();
        call->count = n;
        for (int i = 0; i < n; ++i) vyx::typed_to_value(L, evaluator.values[i], &call->values[i]);
    }
    return call.release();  // the evaluator's temporaries go with it: everything was copied
}

void run_deferred_call(const DeferredCall& call, VYX_State* L) {
    VYX_State standalone;
    if (!L) {  // released outside any script call: run it in a stand-alone state
        VYX_SInit(&standalone);
        L = &standalone;
    }
    if (!L->call_by_name) return;
    TObject* result = VYX_NewObject(L);
    TObject* values = nullptr;
    if (call.count > 0) {
        // The callee gets fresh copies, so the call cannot change the deferred values.
        values = VYX_NewObjects(call.count);
        for (int i = 0; values && i < call.count; ++i)
            VYX_DupObject(L, &values[i], &call.values[i], 1);
    }
    L->call_by_name(call.function.c_str(), L, values, values ? call.count : 0, result);
    if (values) VYX_FreeObjs(L, values, call.count);
    if (result) VYX_FreeObj(L, result);
}

void* defer_create(VYX_State* L, TObject* args, int argc) {
    return vyx::guarded_create(L, [&] { return make_deferred_call(L, args, argc); });
}

void defer_destroy(VYX_State* L, void* object) {
    if (!object) return;
    std::unique_ptr<DeferredCall> call(static_cast<DeferredCall*>(object));
    vyx::guarded_destroy(L, [&] { run_deferred_call(*call, L); });
}

int defer_member(VYX_State*, TObject*, const char*, TObject**, int, TObject*, int) { return 0; }

}  // namespace

bool register_deferred_call_type() {
    AnyManager* man =
        VYX_NewAnyMan(kDeferTypeName, defer_create, defer_destroy, defer_member, nullptr, nullptr);
    return man && VYX_RegisterAnyMan(kDeferTypeName, man);
}

}  // namespace vyx::interp::args
