// stream_addon: files as standard I/O streams behind handle values of the type "$iogcobject".
#include "stream/handles.h"
#include "stream/script_functions.h"
#include "vyx/host.h"

namespace vyx::os::stream {
namespace {

// Each pair ties a script-visible name to its function. The table has static storage, so the
// pointer handed to reg stays valid for as long as the library is loaded.
constexpr FunctionEntry kFunctions[] = {
    {"io_open", io_open},         {"io_close", io_close},
    {"io_read", io_read},         {"io_write", io_write},
    {"io_pread", io_pread},       {"io_pwrite", io_pwrite},
    {"io_seek", io_seek},         {"io_tell", io_tell},
    {"io_flush", io_flush},       {"io_eof", io_eof},
    {"io_error", io_error},       {"io_readline", io_readline},
    {"io_writeline", io_writeline}, {"io_getchar", io_getchar},
};
// Registration passes the count as a plain 14, so adding or dropping an entry stops the build here
// until the number is looked at again.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 14);

}  // namespace
}  // namespace vyx::os::stream

extern "C" __attribute__((visibility("default"))) int PKG_Init(void* ctx, RegisterFunctionsFn reg,
                                                               void* /*user*/) {
    reg(ctx, 14, vyx::os::stream::kFunctions);
    vyx::session_type_register<vyx::os::stream::StreamHandleType>();
    return 1;
}
