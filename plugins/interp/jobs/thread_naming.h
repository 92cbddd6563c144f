// Names threads so that debuggers and tools (ps -L, /proc/<pid>/task/<tid>/comm) show them.
#pragma once

#include <thread>

namespace jobs {

// Linux keeps at most 15 characters of a thread name; longer names are cut to 15.
void set_thread_name(std::thread& thread, const char* name);
void set_current_thread_name(const char* name);

}  // namespace jobs
