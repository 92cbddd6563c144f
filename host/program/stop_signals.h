// Interrupt, termination and hang-up signals end the running script as a stop request ends a
// cancelled task: plug-in calls that wait (child processes, locks, remote calls) give up, and a
// child process started with a session of its own is ended with everything it started. A second
// such signal ends the process at once. When the program then exits, the signal is raised again
// after every plug-in has shut down, so that the parent sees the process ended by it.
#pragma once

#include <cstdint>

namespace vyx::program {

// Installs the handlers (a signal ignored when the program started stays ignored) and the exit
// step that raises a caught signal again. stop_request is the main state's stop request.
void stop_script_on_signals(volatile std::int32_t* stop_request);

// The signal caught, or 0.
int caught_stop_signal();

}  // namespace vyx::program
