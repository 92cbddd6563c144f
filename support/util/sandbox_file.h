// Whole-file access granted by the host's sandbox (VYX_FileSandBox). The three pass-through values
// are the host's to interpret (the requesting state, the requested multibyte path and a reserved
// value) and are handed on unchanged. A refused request returns false without touching the file
// system; the path the host hands out is always released.
#ifndef VYX_UTIL_SANDBOX_FILE_H
#define VYX_UTIL_SANDBOX_FILE_H

#include <cstdint>
#include <string>

namespace vyx {

// True when access was granted and the whole (non-empty) file read; on false `out` is empty.
bool sandbox_read_file(intptr_t p1, intptr_t p2, intptr_t p3, std::string& out);
// As sandbox_read_file, but hands out a host-allocated copy (free it with VYX_Free) and its
// length; on false *copy is null and *length 0.
bool sandbox_read_file_copy(intptr_t p1, intptr_t p2, intptr_t p3, char** copy, int64_t* length);
// True when access was granted and every byte written (the file is created or truncated).
bool sandbox_write_file(intptr_t p1, intptr_t p2, intptr_t p3, const std::string& data);
bool sandbox_write_bytes(intptr_t p1, intptr_t p2, intptr_t p3, const void* data, int64_t n);

}  // namespace vyx

#endif
