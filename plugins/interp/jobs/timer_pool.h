// The one "tg_timer" thread of the process, which runs the time-out timers of every task group.
// Made on first use; stopped and joined at process exit.
#pragma once

#include <boost/asio/io_context.hpp>

namespace jobs {

boost::asio::io_context& timer_context();

}  // namespace jobs
