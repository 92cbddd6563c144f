// Formats read once and kept for later calls (PreparedFormat), shared by every thread that
// formats: script threads and task-group workers alike. A format is read at its second meeting,
// so that formats made up for a single call never take a place; the cache holds a bounded
// number of formats (1024) and bytes (8 MiB), and formats beyond the bound go to the general
// path. Looking a format up takes no lock. format_directly (direct_format.h) is its user.
#pragma once

#include "format/prepared_format.h"
