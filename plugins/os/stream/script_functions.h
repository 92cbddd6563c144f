// The fourteen script functions of stream_addon, in the order of its registration table.
#ifndef VYX_OS_STREAM_SCRIPT_FUNCTIONS_H
#define VYX_OS_STREAM_SCRIPT_FUNCTIONS_H

#include "vyx/abi.h"

namespace vyx::os::stream {

#define STREAM_FUNCTION(name) int name(VYX_State* L, TObject* args, int argc, TObject* result)

STREAM_FUNCTION(io_open);
STREAM_FUNCTION(io_close);
STREAM_FUNCTION(io_read);
STREAM_FUNCTION(io_write);
STREAM_FUNCTION(io_pread);
STREAM_FUNCTION(io_pwrite);
STREAM_FUNCTION(io_seek);
STREAM_FUNCTION(io_tell);
STREAM_FUNCTION(io_flush);
STREAM_FUNCTION(io_eof);
STREAM_FUNCTION(io_error);
STREAM_FUNCTION(io_readline);
STREAM_FUNCTION(io_writeline);
STREAM_FUNCTION(io_getchar);

#undef STREAM_FUNCTION

}  // namespace vyx::os::stream

#endif
