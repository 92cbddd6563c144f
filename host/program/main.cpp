// vyx: the host program.
//   vyx [options] FILE [ARGS...]   runs a script file
//   vyx [options] -e TEXT          runs script text
// Options: see kOptions (vyx --help).
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "stop_signals.h"
#include "vyx/embed.h"
#include "vyx/hostctl.h"

namespace {

// The folder is taken from the running executable, not the working directory, so plug-ins are
// found wherever the program is started. /opt/vyx/bin/vyx gives /opt/vyx/bin, and /vyx gives an
// empty string, to which main adds "/plugins".
std::string program_folder() {
    char buf[PATH_MAX];
    // readlink writes no terminating null, so the string below is built from the returned count.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

const char kUsage[] =
    "usage: vyx [--plugin PATH]... [--no-plugins] [--user ID] [--sandbox DIR] [--strict] "
    "(FILE [ARGS...] | -e TEXT [ARGS...])\n";

const char kOptions[] =
    "Runs a script file, or the script TEXT given with -e; ARGS are the script's arguments.\n"
    "  --plugin PATH   load one more plug-in\n"
    "  --no-plugins    do not load the plug-ins in <folder of vyx>/plugins\n"
    "  --user ID       the user id scripts and plug-ins see\n"
    "  --sandbox DIR   let sandboxed file access reach files inside DIR\n"
    "  --strict        a plug-in function answering 0 (bad arguments) is a script error\n"
    "  -h, --help      print this help and exit\n";

// A mistake on the command line: the usage on standard error, status 2.
int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The script file's text; false with the reason (the system's) when it cannot be read.
bool read_script(const std::string& path, std::string* text, std::string* reason) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) {
        *reason = std::strerror(errno);
        return false;
    }
    char chunk[1 << 16];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) text->append(chunk, n);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. A directory, for example, can be opened on Linux but fails on the first read. On
    // failure the text may already hold part of the file.
    const bool failed = std::ferror(in) != 0;
    // Saved before fclose, which may change errno.
    const int error = errno;
    std::fclose(in);
    if (failed) *reason = std::strerror(error);
    return !failed;
}

}  // namespace

// Options apply from left to right until the script is named by FILE or -e. The settings made
// while parsing are therefore in place before any plug-in is loaded.
int main(int argc, char** argv) {
    std::vector<std::string> extra_plugins;
    bool default_plugins = true;
    std::string source, name;
    bool have_source = false;
    std::vector<std::string> script_args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument and moves i past it, so the loop does not read it as an
        // option. Null means that none is left.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kOptions, stdout);
            return 0;
        } else if (a == "--plugin") {
            const char* v = value();
            if (!v) return usage();
            extra_plugins.push_back(v);
        } else if (a == "--strict") {
            vyx::embed::set_strict(true);
        } else if (a == "--no-plugins") {
            default_plugins = false;
        } else if (a == "--user") {
            const char* v = value();
            if (!v) return usage();
            vyx::embed::set_user(v);
        } else if (a == "--sandbox") {
            const char* v = value();
            if (!v) return usage();
            vyx_set_sandbox_root(v);
        } else if (a == "-e") {
            const char* v = value();
            if (!v) return usage();
            source = v;
            name = "-e";
            have_source = true;
            // Uses up the rest of the command line, which also ends the outer loop: in `-e TEXT
            // --strict`, the script receives --strict as its argument.
            for (++i; i < argc; ++i) script_args.push_back(argv[i]);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "vyx: unknown option %s\n", a.c_str());
            return usage();
        } else {
            // A lone "-" comes here too and is opened as a file of that name.
            std::string reason;
            if (!read_script(a, &source, &reason)) {
                std::fprintf(stderr, "vyx: cannot read %s: %s\n", a.c_str(), reason.c_str());
                return 1;
            }
            name = a;
            have_source = true;
            for (++i; i < argc; ++i) script_args.push_back(argv[i]);
        }
    }
    // A separate flag is tested because an empty script text is a valid source.
    if (!have_source) return usage();

    // Must come before plug-ins are loaded: exit steps run in reverse order of registration, so
    // the one registered here runs after theirs.
    vyx::program::stop_script_on_signals(vyx::embed::main_stop_request());
    if (default_plugins) vyx::embed::load_plugin_folder(program_folder() + "/plugins");
    for (const auto& p : extra_plugins) {
        std::string err;
        if (!vyx::embed::load_plugin(p, &err)) {
            std::fprintf(stderr, "vyx: %s\n", err.c_str());
            return 1;
        }
    }
    vyx::embed::set_script_arguments(script_args);
    vyx::embed::RunResult r = vyx::embed::run_script(source, name, false);
    // Puts the script's buffered output ahead of the messages written to standard error below.
    std::fflush(stdout);
    // Tested before the script's status, so a caught signal is what gets reported, even when the
    // script still ended normally.
    if (const int sig = vyx::program::caught_stop_signal()) {
        // The exit step raises the signal again once the plug-ins have shut down.
        std::fprintf(stderr, "vyx: %s: stopped by signal %d\n", name.c_str(), sig);
        return 1;
    }
    if (r.status != 0) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
