/*
 * Forks a child that starts both servers and sends their ports back through a pipe as one raw
 * PeerPorts. The parent's constructor waits for that struct, and its destructor kills and reaps
 * the child.
 */
#include "peer_process.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "raw_pair.h"
#include "service.hpp"

namespace vyx::remote::bench {

PeerProcess::PeerProcess() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork");
    if (child_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the driver
        ::close(fds[0]);
        char dir[] = "/tmp/bench-remote.XXXXXX";
        if (!::mkdtemp(dir) || ::chdir(dir) != 0) std::_Exit(2);
        vyx::remote::test::register_service_functions();
        PeerPorts p;
        p.service = vyx::remote::test::start_service();
        p.echo = start_echo_server();
        if (::write(fds[1], &p, sizeof p) != sizeof p) std::_Exit(2);
        ::close(fds[1]);
        ::rmdir(dir);
        // Leaving this block would send the child into the driver's own code.
        for (;;) ::pause();
    }
    ::close(fds[1]);
    // The parent has just closed its copy of the write end, so a child that exits early makes this
    // read return 0 instead of blocking.
    PeerPorts started;
    const bool ok = ::read(fds[0], &started, sizeof started) == sizeof started;
    ::close(fds[0]);
    if (!ok) throw std::runtime_error("the peer process did not start");
    ports_ = started;
}

PeerProcess::~PeerProcess() {
    if (child_ > 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
}

}  // namespace vyx::remote::bench
