// bench_database: runs one case of the database benchmark in this process, from the script
// cases.vyx, through the embedded interpreter with the database plug-in loaded as the host loads
// it. Prints one CSV line (see bench_natives.cpp); run_bench.py runs the cases and the peers.
//
//   bench_database --script cases.vyx --case copy|fetch|insert|prepare --db NAME --rows N
//                  [--plugin PATH]
//
// NAME is a database name of dbi.ini (found through VYX_DBI_CONFIG_DIR) or a URI such as
// sqlite:///tmp/bench.db. Exit status 0 when the case ran, 1 on a script error, 2 on a usage or
// loading problem.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>

#include "bench_natives.h"
#include "vyx/embed.h"

namespace {

struct Options {
    std::string script, case_name, db, plugin;
    long rows = 0;
};

std::string default_plugin_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path() / "plugins" / "sqldb_addon.so").string();
}

bool parse(int argc, char** argv, Options& o) {
    o.plugin = default_plugin_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--script") o.script = v;
        else if (a == "--case") o.case_name = v;
        else if (a == "--db") o.db = v;
        else if (a == "--rows") o.rows = std::atol(v.c_str());
        else if (a == "--plugin") o.plugin = v;
        else return false;
    }
    return argc % 2 == 1 && !o.script.empty() && !o.case_name.empty() && !o.db.empty() && o.rows > 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: bench_database --script FILE --case NAME --db NAME --rows N [--plugin PATH]\n");
        return 2;
    }
    std::ifstream in(o.script);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", o.script.c_str());
        return 2;
    }
    std::stringstream source;
    source << in.rdbuf();
    std::string error;
    if (!vyx::embed::load_plugin(o.plugin, &error)) {
        std::fprintf(stderr, "cannot load %s: %s\n", o.plugin.c_str(), error.c_str());
        return 2;
    }
    vyx::database::bench::register_bench_functions();
    source << "\nrun_case(" << std::quoted(o.case_name) << ", " << std::quoted(o.db) << ", " << o.rows << ");\n";
    const vyx::embed::RunResult r = vyx::embed::run_script(source.str(), o.script, false);
    if (r.status != 0) {
        std::fprintf(stderr, "%s\n", r.error.c_str());
        return 1;
    }
    return 0;
}
