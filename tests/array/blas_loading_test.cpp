// The BLAS library and its worker threads cost nothing to scripts that do no linear algebra: the
// library is opened at the first product or solver, its workers are stopped right after it
// opens, and it starts them again by itself for products large enough to use them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "vyx/embed.h"

namespace {

// A shared library named like a BLAS (libopenblas..., libblas...) is mapped into the process.
bool blas_library_mapped() {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string file = line.substr(line.rfind('/') + 1);
        if (file.rfind("lib", 0) == 0 && file.find("blas") != std::string::npos &&
            file.find(".so") != std::string::npos) {
            return true;
        }
    }
    return false;
}

long thread_count() {
    long n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

std::string run(const std::string& source) {
    const vyx::embed::RunResult r = vyx::embed::run_script(source, "<blas>", true);
    EXPECT_EQ(r.status, 0) << source << "\n" << r.error;
    return r.output;
}

TEST(BlasLoading, OpenedAtTheFirstLinearAlgebraCallAndItsWorkersOnlyForLargeProducts) {
    ASSERT_FALSE(blas_library_mapped()) << "the test program itself must not link a BLAS";
    const long threads_before = thread_count();
    std::string error;
    ASSERT_TRUE(vyx::embed::load_plugin(NDARRAY_PLUGIN_PATH, &error)) << error;

    // Arrays without linear algebra: no library, no threads.
    EXPECT_EQ(run("a := xlinspace(5.0, 1.0, 1000); echo(xsort(a * 2).shape(), xargmin(a + 1).dump());"),
              "array(1000L) \"999\"\n");
    EXPECT_FALSE(blas_library_mapped());
    EXPECT_EQ(thread_count(), threads_before);

    // A small solver opens the library; its workers are stopped again.
    EXPECT_EQ(run("echo(xdet(xarray(@double, @[[2, 1], [0, 4]])).dump());"), "\"8.0\"\n");
    EXPECT_TRUE(blas_library_mapped());
    EXPECT_EQ(thread_count(), threads_before);

    // A large product gets the right answer, and the workers back where the library wants them.
    EXPECT_EQ(run("m := xones(512, 512); p := xdot(m, m); echo(xamin(p), xamax(p));"),
              "512.0 512.0\n");
    const bool threads_wanted = std::thread::hardware_concurrency() > 1 &&
                                !std::getenv("OPENBLAS_NUM_THREADS") &&
                                !std::getenv("OMP_NUM_THREADS");
    if (threads_wanted) {
        EXPECT_GT(thread_count(), threads_before);
    }
}

}  // namespace
