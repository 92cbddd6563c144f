#include "util/sandbox_file.h"

#include <memory>

#include "util/whole_file.h"
#include "vyx/host.h"

namespace vyx {
namespace {

enum SandboxMode { kSandboxRead = 0, kSandboxWrite = 1 };

struct HostFree {
    void operator()(char* p) const { VYX_Free(p); }
};
using HostPath = std::unique_ptr<char, HostFree>;

// Asks the host for the path; null when the request is refused. The host's path is owned by the
// returned pointer whatever the answer, so it is released on every way out. The host of this
// platform hands out no open handle (the path is all the grant carries), so there is none to close.
HostPath granted_path(SandboxMode mode, intptr_t p1, intptr_t p2, intptr_t p3) {
    char* path = nullptr;
    void* handle = nullptr;
    const int granted = VYX_FileSandBox(&path, &handle, mode, p1, p2, p3, 0);
    HostPath owned(path);
    if (granted != 1 || owned == nullptr) return nullptr;
    return owned;
}

}  // namespace

bool sandbox_read_file(intptr_t p1, intptr_t p2, intptr_t p3, std::string& out) {
    out.clear();
    const HostPath path = granted_path(kSandboxRead, p1, p2, p3);
    return path != nullptr && read_whole_file(path.get(), out);
}

bool sandbox_read_file_copy(intptr_t p1, intptr_t p2, intptr_t p3, char** copy, int64_t* length) {
    if (copy) *copy = nullptr;
    if (length) *length = 0;
    if (copy == nullptr || length == nullptr) return false;
    std::string content;
    if (!sandbox_read_file(p1, p2, p3, content)) return false;
    char* block = VYX_StrdupEx(content.data(), content.size());
    if (block == nullptr) return false;
    *copy = block;
    *length = static_cast<int64_t>(content.size());
    return true;
}

bool sandbox_write_file(intptr_t p1, intptr_t p2, intptr_t p3, const std::string& data) {
    return sandbox_write_bytes(p1, p2, p3, data.data(), static_cast<int64_t>(data.size()));
}

bool sandbox_write_bytes(intptr_t p1, intptr_t p2, intptr_t p3, const void* data, int64_t n) {
    const HostPath path = granted_path(kSandboxWrite, p1, p2, p3);
    return path != nullptr && write_whole_file(path.get(), data, n);
}

}  // namespace vyx
