// A fresh directory under the system's temporary folder, removed with its contents at the end.
#ifndef SUPPORT_UTIL_TEST_TEMP_DIR_H
#define SUPPORT_UTIL_TEST_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and path_
        // may be set only after it has succeeded.
        std::string pattern = (std::filesystem::temp_directory_path() / "suputil-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code form does not throw on a file system error, which would end the program
        // if it left a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

#endif
