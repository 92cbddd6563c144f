// Running programs on the process's main state.
#include <cstdio>
#include <mutex>

#include "script/builtins.hpp"
#include "script/lexer.hpp"
#include "script/parser.hpp"
#include "script/runtime.hpp"
#include "vyx/embed.h"

namespace vyx::script {
void set_process_user(const std::string& user);
void apply_process_user(StateImpl& S);
}  // namespace vyx::script

namespace vyx::embed {

using namespace vyx::script;

namespace {

// The two parts hold pointers to each other once attached, so they are allocated together and stay
// in place.
struct MainState {
    VYX_State state{};
    StateImpl impl;
};

MainState& main() {
    // Made on first use and not freed, so the pointers that main_state and main_stop_request hand
    // out stay valid until the process ends.
    static MainState* m = [] {
        auto* s = new MainState;
        attach_state(&s->state, &s->impl);
        apply_process_user(s->impl);
        return s;
    }();
    return *m;
}

void capture_sink(const char* text, int length, void* user) {
    if (text && length > 0) static_cast<std::string*>(user)->append(text, static_cast<size_t>(length));
}

std::string position_text(const std::string& name, int line) {
    return name + ":" + std::to_string(line);
}

}  // namespace

VYX_State* main_state() { return &main().state; }

volatile int32_t* main_stop_request() { return &main().impl.own_control.stop_request; }

void set_user(const std::string& user) {
    set_process_user(user);
    apply_process_user(main().impl);
}

void set_strict(bool strict) { options().strict = strict; }

void set_copy_strings(int copy) { options().copy_strings = copy; }

void set_script_arguments(const std::vector<std::string>& args) {
    script::set_script_arguments(args);
}

bool load_program(const std::string& utf8_source, const std::string& name, std::string* error) {
    try {
        // A syntax error thrown by the parser skips the install, so the program that was current
        // stays current. Exceptions other than SyntaxError pass through to the caller.
        install_program(parse_program(utf8_source, name));
        return true;
    } catch (const SyntaxError& e) {
        if (error)
            *error = position_text(name, e.line) + ":" + std::to_string(e.column) +
                     ": parse error: " + mbcs_to_utf8_text(e.message);
        return false;
    }
}

RunResult run_script(const std::string& utf8_source, const std::string& name, bool capture) {
    RunResult r;
    std::string captured;
    if (capture) vyx_set_output_sink(capture_sink, &captured);
    // Takes the sink away on the early return after a parse error too. Being declared after
    // captured, it is destroyed first, so the sink does not outlast the string it writes to.
    struct SinkReset {
        bool on;
        ~SinkReset() {
            if (on) vyx_set_output_sink(nullptr, nullptr);
        }
    } reset{capture};

    std::string perr;
    if (!load_program(utf8_source, name, &perr)) {
        r.status = 1;
        r.error = perr;
        return r;
    }
    const Program* p = current_program();
    MainState& m = main();
    // Without this, the first check for a pending error would blame this program for the old one.
    char* stale = nullptr;
    if (vyx_take_error(&stale)) VYX_Free(stale);  // left over from an earlier run
    StateImpl& S = m.impl;
    VYX_State* prev = vyx_current_state();
    vyx_set_current_state(&m.state);
    enter_thread(S);
    try {
        // The main function's value is not used; it is released inside the try, while the main
        // state is still the current one.
        Val result(&m.state);
        run_function(S, *p->main, nullptr, 0, result);
    } catch (const ScriptError& e) {
        r.status = 1;
        r.error = position_text(name, e.line) + ": error: " + mbcs_to_utf8_text(e.message);
    } catch (const StopRequested&) {
        r.status = 1;
        r.error = name + ": stopped";
    } catch (const std::exception& e) {
        r.status = 1;
        r.error = name + ": internal error: " + e.what();
    }
    vyx_set_current_state(prev);
    VyxCgiWrite(nullptr, 0);
    // Converted in one piece after the run, since a character of several bytes may have been split
    // between two writes.
    if (capture) r.output = mbcs_to_utf8_text(captured);
    return r;
}

}  // namespace vyx::embed
