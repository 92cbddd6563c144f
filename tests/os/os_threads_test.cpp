// The operating-system plug-ins called from several threads at once, each thread with its own
// stand-alone host state: streams closed while other threads use them, child processes started
// in parallel (no descriptor or child left behind), and file locks that exclude threads of one
// process from each other.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vyx/host.h"

namespace {

using Functions = std::map<std::string, ScriptFunction>;

// Matches the callback type PKG_Init expects: ctx is the &functions pointer that load() gave to
// init, so the cast holds only as long as both sides agree on it. A name that occurs twice keeps
// its last function.
void collect(void* ctx, int count, const FunctionEntry* table) {
    auto* functions = static_cast<Functions*>(ctx);
    for (int i = 0; i < count; ++i) (*functions)[table[i].name] = table[i].fn;
}

// Loads a plug-in and answers its functions by name.
Functions load(const char* path) {
    Functions functions;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. The library
    // is never closed, because the function pointers in the answered map point into it.
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // Recorded with ADD_FAILURE because the fatal ASSERT macros need a function that returns
        // void; the caller gets an empty map.
        ADD_FAILURE() << dlerror();
        return functions;
    }
    auto init = reinterpret_cast<PkgInitFn>(dlsym(lib, "PKG_Init"));
    if (!init || init(&functions, collect, nullptr) != 1) ADD_FAILURE() << "PKG_Init of " << path;
    return functions;
}

// Cells that sys_exec reaches through the slot accessor: index i is argument i.
thread_local TObject tls_cells[8];
// Resolves to the cells of whichever thread calls it, so one accessor serves every ThreadHost
// without a lock. An index outside 0 to 7 gives null.
TObject* cell_accessor(VYX_State*, int32_t index) {
    return index >= 0 && index < 8 ? &tls_cells[index] : nullptr;
}

// One thread's host state and call helper.
class ThreadHost {
public:
    // Must run on the thread that will use the object, since it prepares that thread's tls_cells;
    // two of these on one thread at a time would share the cells. Every cell becomes nil here, so
    // the destructor can free all eight whether a call filled them or not.
    ThreadHost() {
        VYXThreadInitial(1);
        VYX_SInit(&state_);
        state_.slot_accessor = cell_accessor;
        for (auto& c : tls_cells) vyx_init_nil(&c);
    }
    // Undoes the constructor in reverse: the cells are freed while the state and the thread's
    // set-up still exist.
    ~ThreadHost() {
        for (auto& c : tls_cells) VYX_FreeObjectContent(&state_, &c);
        VYXThreadInitial(0);
    }
    VYX_State* L() { return &state_; }

    // The caller owns the new value and gives it back through release() or VYX_FreeObjectContent.
    TObject text(const char* s) {
        TObject v;
        vyx_init_nil(&v);
        VYX_SetString(&state_, &v, s);
        return v;
    }
    TObject number(int32_t i) {
        TObject v;
        vyx_init_nil(&v);
        VYX_SetInt(&state_, &v, i);
        return v;
    }
    // A borrowed copy of a value owned elsewhere.
    static TObject borrow(const TObject& v) {
        // Copies only the cell, not what it refers to. The changed ownership makes release() skip
        // the copy, so the content is freed once, by its owner, which must outlive the copy.
        TObject b = v;
        b.ownership = VYX_BORROWED;
        return b;
    }
    // Frees owned values only, so argument lists may mix borrowed handles with fresh texts. The
    // entries are not reset, so call it once for each list.
    void release(std::vector<TObject>& values) {
        for (auto& v : values)
            if (v.ownership == VYX_OWNED) VYX_FreeObjectContent(&state_, &v);
    }

private:
    VYX_State state_{};
};

// Pair results are tables with the status under key 0 and the value under key 1. The type is not
// checked here, so use this only on a call that gives a pair.
int32_t status_of(const TObject& result) {
    auto* t = static_cast<Hash*>(vyx_payload_ptr(&result));
    return VYX_AsInt(VYX_HashGetInt(t, 0));
}
// Points into the result's table, so it must not be used after the result is freed.
TObject* second_of(const TObject& result) {
    return VYX_HashGetInt(static_cast<Hash*>(vyx_payload_ptr(&result)), 1);
}

// The count includes "." and ".." and the descriptor opendir itself uses: three open files count
// as 3 + 1 + 2 = 6. The surplus is the same each time, so only the comparison of two counts means
// something.
int open_descriptor_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

class OsThreads : public ::testing::Test {
protected:
    // The maps are shared by all tests and threads without a lock. That works while the names
    // looked up are present, because operator[] inserts a missing name and would then change the
    // map under the other threads.
    static void SetUpTestSuite() {
        paths = new Functions(load(PATHS_PLUGIN));
        shell = new Functions(load(SHELL_PLUGIN));
        stream = new Functions(load(STREAM_PLUGIN));
    }
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        dir = std::filesystem::temp_directory_path() /
              ("vyx-os-threads-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static Functions* paths;
    static Functions* shell;
    static Functions* stream;
    std::filesystem::path dir;
};
Functions* OsThreads::paths = nullptr;
Functions* OsThreads::shell = nullptr;
Functions* OsThreads::stream = nullptr;

// Writers and positioned readers keep using a handle while other threads close it, several times:
// every call either works or reports the missing file under the one closed id, and nothing
// touches a closed stream or a changing id (ThreadSanitizer and AddressSanitizer watch this).
TEST_F(OsThreads, StreamClosedWhileOtherThreadsUseIt) {
    ThreadHost main_host;
    const std::string path = (dir / "shared.bin").string();
    std::vector<TObject> open_args{main_host.text(path.c_str()), main_host.text("w+")};
    TObject opened;
    vyx_init_nil(&opened);
    ASSERT_EQ(1, (*stream)["io_open"](main_host.L(), open_args.data(), 2, &opened));
    ASSERT_EQ(0, status_of(opened));
    // A plain copy of the cell inside opened, which stays the owner. So opened is freed only after
    // every thread that borrows the handle has been joined.
    const TObject handle = *second_of(opened);

    std::atomic<int> worked{0}, missing{0}, other{0}, bad_message{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            ThreadHost host;
            // Until the close has been seen a while, and never for ever.
            int after_close = 0;
            for (int i = 0; i < 1000000 && after_close < 200; ++i) {
                // The counter is shared, so the first failure seen by one worker starts the
                // countdown in all four. Each then runs up to 200 more rounds of two calls against
                // the closed stream.
                if (missing.load() > 0) ++after_close;
                std::vector<TObject> write_args{ThreadHost::borrow(handle), host.text("abc")};
                std::vector<TObject> pread_args{ThreadHost::borrow(handle), host.number(0),
                                                host.number(3)};
                for (auto* call : {&write_args, &pread_args}) {
                    TObject result;
                    vyx_init_nil(&result);
                    const char* name = call == &write_args ? "io_write" : "io_pread";
                    (*stream)[name](host.L(), call->data(), static_cast<int>(call->size()), &result);
                    const int32_t status = status_of(result);
                    (status == 0 ? worked : status == -1 ? missing : other)++;
                    if (status == -1) {
                        const std::string message = VYX_AsString(second_of(result));
                        // The first test demands the prefix at position 0. In that prefix '#'
                        // stands at index 17, so the search from 18 finds only a second "#CLOSED",
                        // which would show that the id was marked closed twice.
                        if (message.rfind("can't found file #CLOSEDfile$", 0) != 0 ||
                            message.find("#CLOSED", 18) != std::string::npos)
                            ++bad_message;
                    }
                    VYX_FreeObjectContent(host.L(), &result);
                }
                host.release(write_args);
                host.release(pread_args);
            }
        });
    }
    while (worked.load() < 500) std::this_thread::yield();
    // Started only after 500 calls have worked, so the close meets a stream in use. Two threads
    // closing three times each make six closes of one handle, and each must answer 1, the repeated
    // ones too.
    std::vector<std::thread> closers;
    for (int t = 0; t < 2; ++t) {
        closers.emplace_back([&] {
            ThreadHost host;
            for (int i = 0; i < 3; ++i) {
                std::vector<TObject> close_args{ThreadHost::borrow(handle)};
                TObject ignored;
                vyx_init_nil(&ignored);
                EXPECT_EQ(1, (*stream)["io_close"](host.L(), close_args.data(), 1, &ignored));
            }
        });
    }
    // The workers need no stop signal, as they end by themselves once they have seen the missing
    // file. Both joins must come before opened is freed, since the threads hold references to
    // locals of this test.
    for (auto& c : closers) c.join();
    for (auto& w : workers) w.join();

    EXPECT_GT(worked.load(), 0);
    EXPECT_GT(missing.load(), 0);
    EXPECT_EQ(0, other.load());
    EXPECT_EQ(0, bad_message.load());
    VYX_FreeObjectContent(main_host.L(), &opened);
    main_host.release(open_args);
}

// Children started from eight threads at once: all output arrives, and afterwards no descriptor
// and no child process is left.
TEST_F(OsThreads, ChildProcessesFromManyThreadsLeaveNothingBehind) {
    const int descriptors_before = open_descriptor_count();
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            ThreadHost host;
            for (int i = 0; i < 25; ++i) {
                // With t = 3 and i = 4 the child prints "out3" to its output and "err" to its
                // error stream, and exits with 4 % 3 = 1. Text and code vary, so results swapped
                // between threads are noticed.
                const std::string line = "sh -c \"echo out" + std::to_string(t) + "; echo err >&2; exit " +
                                         std::to_string(i % 3) + "\"";
                std::vector<TObject> args{host.text(line.c_str()), TObject{}, TObject{}, TObject{}};
                for (int k = 1; k < 4; ++k) vyx_init_nil(&args[k]);
                TObject result;
                vyx_init_nil(&result);
                (*shell)["sys_exec"](host.L(), args.data(), 4, &result);
                // The exit code comes back in the pair, but the two texts arrive in this thread's
                // cells 2 and 3, through the slot accessor, and not in args.
                const bool ok = status_of(result) == 0 &&
                                VYX_AsInt(second_of(result)) == i % 3 &&
                                std::string(VYX_AsString(&tls_cells[2])) ==
                                    "out" + std::to_string(t) + "\n" &&
                                std::string(VYX_AsString(&tls_cells[3])) == "err\n";
                if (ok) ++good;
                VYX_FreeObjectContent(host.L(), &result);
                host.release(args);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Eight threads with 25 children each.
    EXPECT_EQ(200, good.load());
    EXPECT_EQ(descriptors_before, open_descriptor_count());
    // Cleared so that ECHILD below can only come from waitpid. That error means no child at all: a
    // running one would give 0, and one that ended without being collected would give its process
    // id.
    errno = 0;
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
}

// Threads of one process take turns on one file: never two inside at once.
TEST_F(OsThreads, FileLocksExcludeThreadsOfOneProcess) {
    const std::string path = (dir / "lock.txt").string();
    // The temporary stream is closed at the end of the statement, so the file exists in full
    // before any thread locks it.
    std::ofstream(path) << "x";
    std::atomic<int> inside{0}, overlaps{0}, locked{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            ThreadHost host;
            for (int i = 0; i < 50; ++i) {
                std::vector<TObject> args{host.text(path.c_str()), host.number(10000)};
                TObject result;
                vyx_init_nil(&result);
                (*paths)["fs_lock"](host.L(), args.data(), 2, &result);
                if (status_of(result) == 0) {
                    ++locked;
                    // fetch_add answers the former value, so anything but 0 means another thread
                    // was inside. The sleep widens the window in which a failing lock would show.
                    if (inside.fetch_add(1) != 0) ++overlaps;
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    // Must come before the unlock; otherwise the next thread could enter while the
                    // count is still 1 and be reported as an overlap.
                    inside.fetch_sub(1);
                    std::vector<TObject> unlock_args{ThreadHost::borrow(*second_of(result))};
                    TObject unlocked;
                    vyx_init_nil(&unlocked);
                    (*paths)["fs_unlock"](host.L(), unlock_args.data(), 1, &unlocked);
                    EXPECT_EQ(1, VYX_AsInt(&unlocked));
                }
                VYX_FreeObjectContent(host.L(), &result);
                host.release(args);
            }
        });
    }
    for (auto& th : threads) th.join();
    // 8 threads times 50 rounds: each attempt must get the lock, so a refused one fails the test
    // even if nothing overlapped.
    EXPECT_EQ(400, locked.load());
    EXPECT_EQ(0, overlaps.load());
}

}  // namespace

namespace {

// The payload is a std::string, so foreign_destroy must delete it as that same type.
void* foreign_create(VYX_State*, TObject*, int) { return new std::string("not a stream"); }
void foreign_destroy(VYX_State*, void* p) { delete static_cast<std::string*>(p); }

// Objects of other types, some with names close to the handle type's, are never taken for
// handles: the functions answer 0, and those with a pair result leave their table empty.
TEST_F(OsThreads, ObjectsOfOtherTypesAreNotHandles) {
    ThreadHost host;
    // One name is cut short, one is lengthened and one is in upper case, so a comparison by prefix
    // or without regard to case would be caught.
    for (const char* name : {"$iogcobjec", "$iogcobjectX", "$IOGCOBJECT"}) {
        VYX_RegisterAnyMan(name, VYX_NewAnyMan(name, foreign_create, foreign_destroy, nullptr,
                                               nullptr, nullptr));
        TObject foreign;
        vyx_init_nil(&foreign);
        VYX_SetTypeAny(host.L(), &foreign, VYX_NewAny(host.L(), name, nullptr, 0));
        // Makes sure the value really is an object; otherwise a refusal below could be due to its
        // plain type and prove nothing about the name.
        ASSERT_EQ(VT_OBJECT, VYX_GetType(&foreign)) << name;
        struct Case {
            const char* function;
            int argc;
            bool pair;
        };
        for (const Case& c : {Case{"io_close", 1, false}, Case{"io_read", 1, true},
                              Case{"io_write", 2, true}, Case{"io_pread", 3, true},
                              Case{"io_pwrite", 4, true}, Case{"io_seek", 3, false},
                              Case{"io_tell", 1, false}, Case{"io_flush", 1, false},
                              Case{"io_eof", 1, false}, Case{"io_readline", 1, true},
                              Case{"io_writeline", 2, true}}) {
            // Four arguments are always built and c.argc says how many count. Apart from the
            // handle they get fitting types, with text put in below where data is written, so that
            // the handle is the reason for the 0.
            std::vector<TObject> args{ThreadHost::borrow(foreign), host.number(0), host.number(0),
                                      host.number(1)};
            if (c.argc >= 2 && (std::string(c.function) == "io_write" ||
                                std::string(c.function) == "io_writeline"))
                args[1] = host.text("x");
            if (c.argc == 4) args[2] = host.text("x");
            TObject result;
            vyx_init_nil(&result);
            EXPECT_EQ(0, (*stream)[c.function](host.L(), args.data(), c.argc, &result))
                << name << " " << c.function;
            if (c.pair) {
                ASSERT_EQ(VT_TABLE, VYX_GetType(&result)) << c.function;
                EXPECT_EQ(0, VYX_HashCount(static_cast<Hash*>(vyx_payload_ptr(&result))))
                    << c.function;
            } else {
                EXPECT_EQ(VT_NIL, VYX_GetType(&result)) << c.function;
            }
            VYX_FreeObjectContent(host.L(), &result);
            host.release(args);
        }
        // Freed only after all the functions have been tried, since each argument list merely
        // borrowed it.
        VYX_FreeObjectContent(host.L(), &foreign);
    }
}

}  // namespace
