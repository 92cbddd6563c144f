// remote_test_service --run VYX SCRIPT
// Starts the test service and four CONNECT proxies on loopback, prepares a fresh working folder
// (key files, and the script's vyxclient.ini when SCRIPT.ini exists), then runs
// VYX on SCRIPT with its placeholders replaced:
//   @PORT@ service port, @PORT4G@ the service port plus 2^32, @PROXY0@..@PROXY6@ proxy ports
//   (modes 0..6), @DEADPORT@ a port that refuses connections.
// In the script's standard output the working folder and those ports are named back the same way.
// Lines "// env: NAME=VALUE" of the script set environment variables of the run.
// Lines "// after: KEY..." name service statistics (as "stats KEY" answers them) that are
// appended to the output as "after: KEY=VALUE" once the script has ended and every connection
// it made has closed: what reached the service after the script's last word.
// The exit status is the script's, or 3 when the client broke the protocol, or 4 on a hang.
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "service.hpp"

namespace fs = std::filesystem;
using namespace vyx::remote::test;

namespace {

constexpr int kProxyModes = 7;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary);
    out << data;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

std::string random_bytes(std::size_t n, std::mt19937_64& rng) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// A loopback port that refuses connections: bound but never listening. The socket stays open
// for the whole run, so no other socket of this machine can take the port meanwhile.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::string(argv[1]) != "--run") {
        std::fprintf(stderr, "usage: %s --run VYX SCRIPT\n", argv[0]);
        return 2;
    }
    const fs::path vyx = fs::absolute(argv[2]);
    const fs::path script = fs::absolute(argv[3]);
    char pattern[] = "/tmp/vyxremote.XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const fs::path work = pattern;
    fs::create_directories(work / "keys");
    fs::create_directories(work / "config");
    std::mt19937_64 rng(std::random_device{}());
    write_file(work / "keys" / "_SECURE_.pri", random_bytes(1024, rng));
    write_file(work / "keys" / "k1.pri", random_bytes(1024, rng));
    write_file(work / "keys" / "short.pri", random_bytes(1023, rng));
    write_file(work / "keys" / "long.pri", random_bytes(2000, rng));

    register_service_functions();
    // The service reads its key files from the working folder, as the client does.
    if (chdir(work.c_str()) != 0) return 2;
    const int port = start_service();
    std::vector<int> proxies;
    for (int mode = 0; mode < kProxyModes; ++mode) proxies.push_back(start_proxy(mode));
    const int dead = closed_port();

    auto substitute = [&](std::string text) {
        replace_all(text, "@PORT4G@", std::to_string(port + 4294967296LL));
        replace_all(text, "@PORT@", std::to_string(port));
        replace_all(text, "@DEADPORT@", std::to_string(dead));
        for (int i = 0; i < kProxyModes; ++i) replace_all(text, "@PROXY" + std::to_string(i) + "@", std::to_string(proxies[i]));
        return text;
    };
    const std::string source = read_file(script);
    write_file(work / script.filename(), substitute(source));
    fs::path ini = script;
    ini.replace_extension(".ini");
    if (fs::exists(ini)) write_file(work / "config" / "vyxclient.ini", substitute(read_file(ini)));

    std::vector<std::string> env_sets, after_keys;
    std::istringstream lines(source);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("// env: ", 0) == 0) env_sets.push_back(line.substr(8));
        if (line.rfind("// after:", 0) == 0) {
            std::istringstream keys(line.substr(9));
            for (std::string key; keys >> key;) after_keys.push_back(key);
        }
    }

    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the runner
        if (chdir(work.c_str()) != 0) _exit(2);
        if (!freopen((work / "stdout.txt").c_str(), "wb", stdout)) _exit(2);
        setenv("VYX_CLIENT_CONFIG_DIR", (work / "config").c_str(), 1);
        for (const auto& e : env_sets) putenv(const_cast<char*>(e.c_str()));
        const std::string script_copy = (work / script.filename()).string();
        execl(vyx.c_str(), vyx.c_str(), script_copy.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    int code = 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) {
            code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            std::fprintf(stderr, "script did not end in time\n");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The script's output, with the folder and the ports that change from run to run named.
    std::string out = read_file(work / "stdout.txt");
    replace_all(out, work.string(), "@WORK@");
    replace_all(out, std::to_string(port + 65536), "@PORT65536@");
    replace_all(out, std::to_string(port), "@PORT@");
    for (int i = 0; i < kProxyModes; ++i) replace_all(out, std::to_string(proxies[i]), "@PROXY" + std::to_string(i) + "@");
    if (!after_keys.empty()) {
        // The client's last frames are read once its connections have closed.
        const auto wait_end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < wait_end && service_stat("connections") != "0")
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& key : after_keys) out += "after: " + key + "=" + service_stat(key) + "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::error_code ec;
    fs::remove_all(work, ec);
    int violations;
    {
        std::lock_guard lock(stats().mutex);
        violations = stats().violations;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(violations ? 3 : code);
}
