// The plug-in's one network thread, started when the plug-in loads. It waits until the body
// hands it the I/O loop that serves every connection (at the body's opening, on the first
// client_ call), runs that loop, and ends when the process does.
#pragma once

#include "network_thread_services.h"

namespace vyx::remote::entry {

// Starts the thread; throws when it cannot be created. Once only.
void network_thread_start();

// What the body gets: handing over the loop and waiting for its end.
const NetworkThreadServices& network_thread_services();

}  // namespace vyx::remote::entry
