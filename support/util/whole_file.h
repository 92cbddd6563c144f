// Whole-file reading and writing and file sizes. Narrow paths are multibyte (GB18030) text and
// wide paths UTF-16; both reach the system as UTF-8 (see native_path.h). Nothing throws: every
// failure (missing file, not a regular file, no access, empty file, short read or write) is
// reported as false or -1.
//
// These functions take any path: callers that act on a script's behalf go through the sandboxed
// forms of sandbox_file.h instead.
#ifndef VYX_UTIL_WHOLE_FILE_H
#define VYX_UTIL_WHOLE_FILE_H

#include <cstdint>
#include <string>

namespace vyx {

// True when the whole (non-empty) file was read into `out`; on false `out` is empty.
bool read_whole_file(const char* path, std::string& out);
bool read_whole_file_wide(const char16_t* path, std::string& out);
// Creates or truncates the file; true when every one of the n bytes was written.
bool write_whole_file(const char* path, const void* data, int64_t n);
bool write_whole_file_string(const char* path, const std::string& data);
bool write_whole_file_wide(const char16_t* path, const void* data, int64_t n);
bool write_whole_file_wide_string(const char16_t* path, const std::string& data);
// Size of a regular file in bytes, or -1.
int64_t file_size(const char* path);
int64_t file_size_wide(const char16_t* path);

}  // namespace vyx

#endif
