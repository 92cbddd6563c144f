// Script functions the database benchmark adds to the interpreter: the data set, clocks (wall
// and CPU), peak memory of the process, a checksum of fetched rows and the report line.
#pragma once

namespace vyx::database::bench {

// Registers bench_columns, bench_clock, bench_cpu, bench_mem_mark, bench_mem_peak, bench_checksum and
// bench_report with the embedded interpreter.
void register_bench_functions();

}  // namespace vyx::database::bench
