/*
 * Maps ids to shared streams under one mutex, where a lookup copies the reference, a close drops
 * the map's own, and whichever goes last runs fclose.
 */
#include "stream/open_file_registry.h"

#include "stream/input_wait.h"
#include "stream/output_wait.h"

namespace vyx::os::stream {

OpenFile::OpenFile(std::FILE* fp)
    : fp_(fp),
      reads_may_block_(vyx::os::stream::reads_may_block(fp)),
      writes_may_block_(vyx::os::stream::writes_may_block(fp)) {}

std::string OpenFileRegistry::add(std::FILE* fp) {
    // Built before locking, so the descriptor checks in the constructor don't hold up other
    // threads.
    auto file = std::make_shared<OpenFile>(fp);
    std::lock_guard<std::mutex> guard(mutex_);
    std::string id = "file$" + std::to_string(counter_++);
    files_.emplace(id, std::move(file));
    return id;
}

std::shared_ptr<OpenFile> OpenFileRegistry::find_open_file(const std::string& id) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = files_.find(id);
    return it == files_.end() ? nullptr : it->second;
}

void OpenFileRegistry::close_open_file(const std::string& id) {
    // Declared outside the locked block so that it outlives the guard.
    std::shared_ptr<OpenFile> closing;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = files_.find(id);
        // A second close of the same id ends here.
        if (it == files_.end()) return;
        closing = std::move(it->second);
        files_.erase(it);
    }
    // The last reference closes the stream here, outside the registry lock, or later in the
    // call that still uses it.
}

OpenFileRegistry& open_files() {
    static OpenFileRegistry* registry = new OpenFileRegistry();
    return *registry;
}

}  // namespace vyx::os::stream
