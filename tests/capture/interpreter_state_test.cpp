// Worker states, the interpreter library's entry points, stand-alone states and stop requests.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "vyx/embed.h"
#include "vyx/hostctl.h"
#include "vyx/interp.h"

namespace {

// readlink does not terminate the buffer, so the string is built from the returned length. A
// failure gives an empty path. For /opt/t/run the answer is /opt/t, without the final slash.
std::string program_folder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
    return p.substr(0, p.rfind('/'));
}

// Loads the interpreter library from the test program's own folder and looks up its entry points
// by name. The pointers stay null if the library does not load. The handle stays open, so the
// pointers remain usable for the rest of the process.
struct InterpLibrary {
    void* handle = nullptr;
    RawCallFn raw_call = nullptr;
    SetStateFn set_state = nullptr;
    InterpNewGroupFn new_group = nullptr;
    InterpDeleteGroupFn delete_group = nullptr;
    InterpAddGroupFn add_group = nullptr;
    GetOrigUserIDFn orig_user = nullptr;
    NewInterpFn new_interp = nullptr;

    InterpLibrary() {
        std::string path = program_folder() + "/" + VYX_INTERP_LIBRARY;
        // The path contains a slash, so dlopen takes exactly this file and does not search.
        // RTLD_NOW makes unresolved functions fail here instead of at their first call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        raw_call = reinterpret_cast<RawCallFn>(dlsym(handle, "raw_call"));
        set_state = reinterpret_cast<SetStateFn>(dlsym(handle, "VYX_setState"));
        new_group = reinterpret_cast<InterpNewGroupFn>(dlsym(handle, "VYX_InterpNewGroup"));
        delete_group = reinterpret_cast<InterpDeleteGroupFn>(dlsym(handle, "VYX_InterpDeleteGroup"));
        add_group = reinterpret_cast<InterpAddGroupFn>(dlsym(handle, "VYX_InterpAddGroup"));
        orig_user = reinterpret_cast<GetOrigUserIDFn>(dlsym(handle, "VYX_GetOrigUserID"));
        new_interp = reinterpret_cast<NewInterpFn>(dlsym(handle, "VYX_NewInterp"));
    }
};

// work(n) fills acc[i] with i * 2 and answers the last entry, 2 * (n - 1), so work(3) is 4. spin
// ends only when stopped. The naps grow from an ordinary wait to the largest 64-bit integer and to
// 1e300, which no 64-bit integer can hold. broken parses, but fails when it runs.
const char* kProgram = R"(
function work(n);
var i, acc;
begin
  i := 0; acc := array();
  while i < n do begin acc[i] := i * 2; i += 1; end;
  return acc[n - 1];
end;
function spin();
var x;
begin
  x := 0;
  while true do x := x + 1;
end;
function nap();
begin
  sleep(100000);
end;
function nap_long();
begin
  sleep(1e13);
end;
function nap_huge();
begin
  sleep(1e300);
end;
function nap_max();
begin
  sleep(9223372036854775807L);
end;
function broken();
begin
  return 1 + "x";
end;
)";

class InterpreterStates : public ::testing::Test {
protected:
    // The program is loaded once for the suite, and the tests call its functions by name from
    // their own states.
    static void SetUpTestSuite() {
        std::string err;
        ASSERT_TRUE(vyx::embed::load_program(kProgram, "states", &err)) << err;
    }
    InterpLibrary lib;
};

TEST_F(InterpreterStates, LibraryExportsEveryEntryPoint) {
    ASSERT_TRUE(lib.handle) << dlerror();
    EXPECT_TRUE(lib.raw_call && lib.set_state && lib.new_group && lib.delete_group &&
                lib.add_group && lib.orig_user && lib.new_interp);
}

// Six threads make 20 calls each, hence the 120 expected successes. Each thread passes its own
// number, so a result that leaked from another thread's state would not match: thread 5 passes 105
// and expects 2 * 104 = 208.
TEST_F(InterpreterStates, WorkerStatesRunScriptFunctionsOnTheirOwnThreads) {
    ASSERT_TRUE(lib.raw_call);
    void* group = lib.new_group(vyx::embed::main_state());
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while the threads are running; group,
        // ok and lib are shared by reference and outlive the threads, which are joined below.
        threads.emplace_back([&, t] {
            // Each thread brackets its use of the interpreter with VYXThreadInitial(1) and
            // VYXThreadInitial(0), with its state created and freed in between.
            VYXThreadInitial(1);
            InterpWrapper* w = VYX_InterpNewLWrap();
            VYX_State* L = w->L;
            // The interpreter record is attached to the state before the state is passed to
            // set_state. Its name is what orig_user answers for this state further down.
            L->interp = lib.new_interp("worker", group, nullptr);
            lib.set_state(L);
            EXPECT_EQ(w->run_control->stop_request, 0);
            for (int k = 0; k < 20; ++k) {
                TObject arg;
                vyx_init_nil(&arg);
                VYX_SetInt(L, &arg, 100 + t);
                TObject* result = VYX_NewObject(L);
                // The result is looked at only when the call answered 1.
                if (lib.raw_call("work", L, &arg, 1, result) == 1 && VYX_AsInt(result) == 2 * (99 + t))
                    ++ok;
                VYX_FreeObj(L, result);
            }
            EXPECT_STREQ(lib.orig_user(L), "worker");
            VYX_InterpFreeLWrap(w);
            VYXThreadInitial(0);
        });
    }
    // All threads must be finished before the counter is read and before the group that their
    // interpreters belong to is deleted.
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 120);
    lib.delete_group(group);
}

// Each function gets a fresh state, because a stop request stays set after the call it ended. The
// state is used by the new thread until join, and by this one again afterwards.
TEST_F(InterpreterStates, StopRequestEndsARunningCall) {
    ASSERT_TRUE(lib.raw_call);
    // Sleeps longer than the clock can count up to are stoppable waits too, never an early return.
    for (const char* fn : {"spin", "nap", "nap_long", "nap_huge", "nap_max"}) {
        InterpWrapper* w = VYX_InterpNewLWrap();
        EXPECT_EQ(VYX_StopRequested(w->L), 0);
        // Starts at -1, so the 0 checked later can only have come from raw_call.
        std::atomic<int> rc{-1};
        auto start = std::chrono::steady_clock::now();
        std::thread th([&] {
            TObject* result = VYX_NewObject(w->L);
            rc = lib.raw_call(fn, w->L, nullptr, 0, result);
            VYX_FreeObj(w->L, result);
        });
        // The pause gives the call time to get going. A request set before the call began would be
        // refused at once with the same answer of 0, and no running call would have been
        // interrupted.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The other thread reads this flag while it runs, so the store has to be atomic. Relaxed
        // order is enough, as the flag publishes no other data.
        __atomic_store_n(&w->run_control->stop_request, 1, __ATOMIC_RELAXED);
        th.join();
        EXPECT_EQ(VYX_StopRequested(w->L), 1) << fn;  // what a blocking plug-in call polls
        EXPECT_EQ(rc.load(), 0) << fn;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << fn;
        // A stopped state refuses further calls until the request is withdrawn.
        TObject* result = VYX_NewObject(w->L);
        EXPECT_EQ(lib.raw_call("work", w->L, nullptr, 0, result), 0);
        VYX_FreeObj(w->L, result);
        VYX_InterpFreeLWrap(w);
    }
}

// An unknown name, an empty name and an error at run time all answer 0. The same state is used for
// all three calls, and the result object is still nil at the end.
TEST_F(InterpreterStates, FailuresAnswerZero) {
    InterpWrapper* w = VYX_InterpNewLWrap();
    TObject* result = VYX_NewObject(w->L);
    EXPECT_EQ(lib.raw_call("no_such_function", w->L, nullptr, 0, result), 0);
    EXPECT_EQ(lib.raw_call("", w->L, nullptr, 0, result), 0);
    EXPECT_EQ(lib.raw_call("broken", w->L, nullptr, 0, result), 0);
    EXPECT_EQ(VYX_GetType(result), VT_NIL);
    VYX_FreeObj(w->L, result);
    VYX_InterpFreeLWrap(w);
}

// This state is set up by VYX_SInit without a wrapper or the interpreter library, and calls go
// through its own call_by_name pointer. Its frame exists, so L->frame can be read, but the
// accessor answers null for the slots tried here.
TEST_F(InterpreterStates, StandAloneStateHasADummyFrameAndCallsByName) {
    VYX_State s;
    VYX_SInit(&s);
    ASSERT_TRUE(s.frame);
    EXPECT_EQ(s.frame->base, 0);
    EXPECT_NE(s.frame->copy_strings, 0);
    EXPECT_EQ(s.slot_accessor(&s, 0), nullptr);
    EXPECT_EQ(s.slot_accessor(&s, -1), nullptr);
    TObject arg;
    vyx_init_nil(&arg);
    VYX_SetInt(&s, &arg, 3);
    TObject* result = VYX_NewObject(&s);
    EXPECT_EQ(s.call_by_name("work", &s, &arg, 1, result), 1);
    // work(3) stores 0, 2 and 4 and answers acc[2].
    EXPECT_EQ(VYX_AsInt(result), 4);
    EXPECT_EQ(s.call_by_name("", &s, nullptr, 0, result), 0);
    EXPECT_EQ(s.call_by_name("unknown", &s, nullptr, 0, result), 0);
    VYX_FreeObj(&s, result);
    // The state is usable again afterwards and still has no cells of its own.
    EXPECT_EQ(s.slot_accessor(&s, 0), nullptr);
    EXPECT_EQ(s.host, nullptr);
    // Nobody can ask a stand-alone state to stop.
    EXPECT_EQ(VYX_StopRequested(&s), 0);
    EXPECT_EQ(VYX_StopRequested(nullptr), 0);
}

// For the main state the answer is the name given to set_user, whereas a worker state answers the
// name given to new_interp. Both ways of asking must agree.
TEST_F(InterpreterStates, UserIdOfTheHost) {
    vyx::embed::set_user("alice");
    EXPECT_STREQ(lib.orig_user(vyx::embed::main_state()), "alice");
    VYX_State* L = vyx::embed::main_state();
    // host_request answers with a plain number, which for this request is the address of the name.
    EXPECT_STREQ(reinterpret_cast<const char*>(L->host_request(L, VYX_REQUEST_USER_NAME, 0, 0)),
                 "alice");
}

}  // namespace

namespace {

// Answering 0 without touching the result lets the test see what the host makes of a refused call.
int answers_zero(VYX_State*, TObject*, int, TObject*) { return 0; }
// Reports the flag of the frame that is current during the call, so the test sees the option as a
// plug-in would.
int frame_copy_flag(VYX_State* L, TObject*, int, TObject* result) {
    VYX_SetInt(L, result, L->frame->copy_strings);
    return 1;
}

// Without strict mode an answer of 0 is not an error: the call yields NIL and lastrc() gives 0. In
// strict mode the same answer ends the script with an error at the line of the call.
TEST(HostOptions, StrictModeAndCopyStrings) {
    vyx::embed::register_function("answers_zero", answers_zero);
    vyx::embed::register_function("frame_copy_flag", frame_copy_flag);
    vyx::embed::RunResult r = vyx::embed::run_script("echo(answers_zero(), lastrc(), frame_copy_flag());");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output, "NIL 0 1\n");

    vyx::embed::set_strict(true);
    vyx::embed::set_copy_strings(0);
    r = vyx::embed::run_script("echo(frame_copy_flag());\nanswers_zero();");
    // The options go back to their defaults before the checks, as they would otherwise carry over
    // into later scripts.
    vyx::embed::set_strict(false);
    vyx::embed::set_copy_strings(1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "0\n");
    EXPECT_NE(r.error.find(":2: error: "), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(":2: error: answers_zero: bad arguments (the function answered 0)"),
              std::string::npos)
        << r.error;
}

}  // namespace

namespace {

// Zero repetitions give an empty string. n must not be negative, because it is converted to size_t
// for the reservation.
std::string repeated(const std::string& piece, int n) {
    std::string out;
    out.reserve(piece.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// Chains of operators, members and subscripts build trees as deep as they are long; a
// pathological text is refused with an error instead of exhausting the stack.
TEST(ScriptLimits, OverlongChainsAreErrorsNotCrashes) {
    const std::string chains[] = {
        "x := 1" + repeated(" + 1", 300000) + ";",
        "x := 1" + repeated(" * 1", 300000) + ";",
        "x := 1" + repeated(" = 1", 300000) + ";",
        "x := 1" + repeated(" or 1", 300000) + ";",
        "t := array(); x := t" + repeated(".a", 300000) + ";",
        "t := array(); x := t" + repeated("[0]", 300000) + ";",
    };
    for (const std::string& source : chains) {
        // The message shows only the first 40 characters, as these sources run to hundreds of
        // thousands of characters or more.
        vyx::embed::RunResult r = vyx::embed::run_script(source);
        EXPECT_EQ(r.status, 1) << source.substr(0, 40);
        EXPECT_NE(r.error.find("nested too deeply"), std::string::npos) << r.error;
    }
    // Every recursive form counts against the nesting bound, however it is written.
    const std::string nested[] = {
        "x := " + repeated("not ", 80000) + "1;",
        "x := " + repeated("-", 80000) + "1;",
        "x := " + repeated("not -(", 40000) + "1" + repeated(")", 40000) + ";",
        "x := " + repeated("(", 80000) + "1" + repeated(")", 80000) + ";",
        "x := " + repeated("[", 80000) + "1" + repeated("]", 80000) + ";",
        "x := " + repeated("array((", 40000) + "1" + repeated("))", 40000) + ";",
        "x := " + repeated("len(", 80000) + "1" + repeated(")", 80000) + ";",
        "function f(a); begin return a; end; f(" + repeated("@", 80000) + "x);",
        repeated("if 1 then ", 80000) + "x := 1;",
        repeated("while 0 do ", 80000) + "x := 1;",
        repeated("begin ", 80000) + "x := 1;" + repeated(" end", 80000),
    };
    for (const std::string& source : nested) {
        vyx::embed::RunResult r = vyx::embed::run_script(source);
        EXPECT_EQ(r.status, 1) << source.substr(0, 40);
        EXPECT_NE(r.error.find("nested too deeply"), std::string::npos) << r.error;
    }
    // A chain of 2000 additions must still work, which shows that the bound on chains lies well
    // above the 200 levels allowed for nesting. The sum is 1 + 2000 = 2001.
    vyx::embed::RunResult r = vyx::embed::run_script("echo(1" + repeated(" + 1", 2000) + ");");
    EXPECT_EQ(r.status, 0) << r.error;
    EXPECT_EQ(r.output, "2001\n");
}

// 200 nested levels of each kind are accepted and 201 refused, as LANGUAGE.md says: statements
// in statements, parentheses or brackets, unary operators.
TEST(ScriptLimits, TwoHundredNestedLevelsOfEachKind) {
    // text builds a script with n levels of one form, and refusal is the part of the error that
    // names the kind of nesting. The lambdas capture nothing, so they convert to plain function
    // pointers.
    struct Form {
        std::string (*text)(int n);
        const char* refusal;
    };
    // The begin block counts as a level, so the while form has n - 1 loops around it: 199 loops
    // and one block make 200. In the if form the plain echo adds no level, so all n come from the
    // ifs. With x at 0 the while bodies are parsed but not run.
    const Form forms[] = {
        {[](int n) { return "x := " + repeated("(", n) + "1" + repeated(")", n) + "; echo(x);"; },
         "parentheses or brackets are nested too deeply"},
        {[](int n) { return "x := " + repeated("[", n) + "1" + repeated("]", n) + "; echo(len(x));"; },
         "parentheses or brackets are nested too deeply"},
        {[](int n) { return "x := " + repeated("-", n) + "1; echo(x);"; },
         "unary operators are nested too deeply"},
        {[](int n) { return "x := 1; " + repeated("if x then ", n) + "echo(1);"; },
         "statements are nested too deeply"},
        {[](int n) { return "x := 0; " + repeated("while x do ", n - 1) + "begin echo(1); end;"; },
         "statements are nested too deeply"},
    };
    for (const Form& f : forms) {
        vyx::embed::RunResult ok = vyx::embed::run_script(f.text(200));
        EXPECT_EQ(ok.status, 0) << f.text(1) << "\n" << ok.error;
        vyx::embed::RunResult refused = vyx::embed::run_script(f.text(201));
        EXPECT_EQ(refused.status, 1) << f.text(1);
        EXPECT_NE(refused.error.find(f.refusal), std::string::npos) << refused.error;
    }
}

}  // namespace

namespace {

// A plug-in path is a file path: a bare name means the file in the current folder, never a
// library found through the system's search path.
TEST(PluginLoading, BareNameIsAFileInTheCurrentFolder) {
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/vyx-plugin-path-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_EQ(chdir(folder), 0);
    std::string error;
    // The answer is kept and checked only after the old folder is restored, so a failed check
    // cannot leave later tests running in the temporary one.
    const bool loaded = vyx::embed::load_plugin("libm.so.6", &error);
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(folder);
    EXPECT_FALSE(loaded);
    EXPECT_NE(error.find("cannot load plug-in"), std::string::npos) << error;
}

}  // namespace
