// Names threads so that debuggers and tools (ps -L, /proc/<pid>/task/<tid>/comm) show them, and
// tells the system's id of a thread (the one those tools list it under).
#pragma once

#include <cstdint>
#include <thread>

namespace vyx::interp::jobs {

// Linux keeps at most 15 characters of a thread name; longer names are cut to 15.
void set_thread_name(std::thread& thread, const char* name);
void set_current_thread_name(const char* name);

// The system's id of the thread (what gettid answers on it); 0 for a thread object that holds
// no thread.
uint32_t thread_id_number(std::thread& thread);

}  // namespace vyx::interp::jobs
