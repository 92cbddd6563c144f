// Opening a path as a stream. Opening a FIFO for reading or for writing waits for the other end,
// as fopen does, but gives up when the calling interpreter is asked to stop.
#ifndef VYX_OS_STREAM_STREAM_OPEN_H
#define VYX_OS_STREAM_STREAM_OPEN_H

#include <cstdio>
#include <string>

#include "vyx/host.h"

namespace vyx::os::stream {

// The stream, or null with errno set: ECANCELED when a wait for the other end of a FIFO was
// ended by a stop request (nothing stays open then). mode is a runtime mode ("r", "wb", ...,
// with 'e' for close-on-exec).
std::FILE* open_stream(VYX_State* L, const std::string& path, const std::string& mode);

}  // namespace vyx::os::stream

#endif
