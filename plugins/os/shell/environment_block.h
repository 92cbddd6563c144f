// The environment a child process receives: a copy of this process's environment with changes
// applied. This process's own environment is never changed.
#ifndef VYX_OS_SHELL_ENVIRONMENT_BLOCK_H
#define VYX_OS_SHELL_ENVIRONMENT_BLOCK_H

#include <string>
#include <vector>

namespace vyx::os::shell {

class EnvironmentBlock {
public:
    // A copy of the current environment.
    static EnvironmentBlock current();

    // False, changing nothing, for a name that is empty or holds '='. Names are case-sensitive.
    bool set(const std::string& name, const std::string& value);

    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;  // NAME=VALUE
};

}  // namespace vyx::os::shell

#endif
