// Counts of what value copies copy: tables, their entries and text bytes. Tests read them to
// show that reads share or borrow instead of copying.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vyx::kernel {

void count_table_copy(int32_t entries);
void count_text_copy(size_t bytes);

}  // namespace vyx::kernel
