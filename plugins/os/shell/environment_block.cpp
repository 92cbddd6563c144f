/*
 * Copies the process's environment into a list of strings and replaces or appends entries in that
 * copy, which sys_exec then hands to the child.
 */
#include "shell/environment_block.h"

#include <unistd.h>

namespace vyx::os::shell {

EnvironmentBlock EnvironmentBlock::current() {
    EnvironmentBlock block;
    for (char** entry = environ; entry && *entry; ++entry) block.entries_.emplace_back(*entry);
    return block;
}

bool EnvironmentBlock::set(const std::string& name, const std::string& value) {
    if (name.empty() || name.find('=') != std::string::npos) return false;
    std::string entry;
    entry.reserve(name.size() + 1 + value.size());
    entry.append(name).append(1, '=').append(value);
    for (auto& existing : entries_) {
        // The '=' test keeps PATH from matching PATHX=1; the size test before it keeps the index
        // inside the entry.
        if (existing.size() > name.size() && existing[name.size()] == '=' &&
            existing.compare(0, name.size(), name) == 0) {
            existing = std::move(entry);
            return true;
        }
    }
    entries_.push_back(std::move(entry));
    return true;
}

}  // namespace vyx::os::shell
