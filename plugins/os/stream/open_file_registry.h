// The open streams of this plug-in by id ("file$1", "file$2", ...). A stream stays alive while
// any call is using it, even when another thread closes it meanwhile: the registry hands out
// shared references and the stream is closed when the last one goes.
#ifndef VYX_OS_STREAM_OPEN_FILE_REGISTRY_H
#define VYX_OS_STREAM_OPEN_FILE_REGISTRY_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vyx::os::stream {

class OpenFile {
public:
    explicit OpenFile(std::FILE* fp);
    ~OpenFile() {
        if (fp_) std::fclose(fp_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    std::FILE* get() const { return fp_; }
    // Whether reads can wait for input, and writes for room (pipes, FIFOs, terminals); fixed
    // for the descriptor. Such writes go around the stream's buffer (output_wait.h).
    bool reads_may_block() const { return reads_may_block_; }
    bool writes_may_block() const { return writes_may_block_; }
    // Held for the length of each operation, so that operations of several steps (seek, tell,
    // read) do not interleave on one stream.
    std::mutex& usage() { return usage_; }
    // Bytes a read took from the stream and handed back when it was stopped; the next read
    // takes them first. Used under the usage lock.
    std::string& held_back() { return held_back_; }

private:
    std::FILE* fp_;
    bool reads_may_block_;
    bool writes_may_block_;
    std::mutex usage_;
    std::string held_back_;
};

class OpenFileRegistry {
public:
    // Registers the stream under a new id ("file$" and the counter) and answers the id.
    std::string add(std::FILE* fp);

    std::shared_ptr<OpenFile> find_open_file(const std::string& id);
    // Removes the id; the stream closes once no call is using it any more.
    void close_open_file(const std::string& id);

private:
    std::mutex mutex_;
    uint64_t counter_ = 1;  // never wraps, so an id is never given twice
    std::unordered_map<std::string, std::shared_ptr<OpenFile>> files_;
};

// The plug-in's registry. It is never destroyed: handle values may be released by the host after
// static objects are gone, and the streams still open at exit are flushed by the runtime.
OpenFileRegistry& open_files();

}  // namespace vyx::os::stream

#endif
