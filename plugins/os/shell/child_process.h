// Running a program as a child process, with optional input text and captured output.
//
// The child is started without a shell and sees no descriptor of this process except the
// standard ones. With capture, standard output and standard error go to pipes that are read
// while the child runs (and while the input text is written), so a child that writes more than a
// pipe holds never waits for ever. Without capture the child shares this process's standard
// handles. The child's end is watched all the while, so a stop request of the calling
// interpreter ends a waiting call (and its child) promptly.
#ifndef VYX_OS_SHELL_CHILD_PROCESS_H
#define VYX_OS_SHELL_CHILD_PROCESS_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vyx::os::shell {

struct ChildRequest {
    std::vector<std::string> argv;         // argv[0] is found along PATH unless it holds a '/'
    std::string directory;                 // working directory; empty: this process's
    std::vector<std::string> environment;  // NAME=VALUE entries, the child's whole environment
    std::optional<std::string> input;      // written to the child's standard input, then closed
    bool capture = false;                  // read standard output and standard error
    // Asked now and then while the child runs; once it answers true the child is ended
    // (SIGTERM, and SIGKILL half a second later) and the call returns.
    std::function<bool()> stop_requested;
};

struct ChildOutcome {
    int launch_error = 0;  // errno when the child could not be started, else 0
    int exit_code = 0;     // exit status, or 128 + the signal that ended the child
    bool stopped = false;  // ended because stop_requested answered true
    std::string output;
    std::string error_output;
    bool output_cut = false;        // output went beyond kMaxCapturedBytes; the rest was dropped
    bool error_output_cut = false;  // the same for error_output
};

// Each captured stream keeps at most this many bytes; the rest is read and dropped.
inline constexpr std::size_t kMaxCapturedBytes = std::size_t{1} << 30;

// With input text, capture is implied.
ChildOutcome run_child(const ChildRequest& request);

}  // namespace vyx::os::shell

#endif
