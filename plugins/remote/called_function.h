// The name of the function a run's program text calls, as a service lists background runs.
#pragma once

#include <string>
#include <string_view>

namespace vyx::remote {

// The first "return user(...).name(" of the text (the word return at a word start, then spaces
// or tabs, then user(...). with no ')' inside the parentheses) names "user(...).name"; failing
// that, the first "return name(" (return at a word start, spaces or tabs, then anything up to
// the first '(') names "name", possibly empty; failing both, "Unknown". Linear in the text.
std::string called_function_name(std::string_view body);

}  // namespace vyx::remote
