// The other side of the benchmark in a process of its own: the remote test service and the raw
// echo server, started by a forked child that reports their ports and lives until the driver
// ends.
#pragma once

#include <sys/types.h>

namespace vyx::remote::bench {

struct PeerPorts {
    int service = 0;
    int echo = 0;
};

class PeerProcess {
public:
    // Forks before the calling process starts any thread.
    PeerProcess();
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    const PeerPorts& ports() const { return ports_; }
    pid_t pid() const { return child_; }

private:
    pid_t child_ = -1;
    PeerPorts ports_;
};

}  // namespace vyx::remote::bench
