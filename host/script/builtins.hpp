// Functions every script can call without a plug-in.
#pragma once

#include <string>
#include <vector>

#include "vyx/abi.h"

namespace vyx::script {

ScriptFunction find_builtin(const std::string& lname);
// Arguments after the script name on the host's command line (scriptargs()).
void set_script_arguments(std::vector<std::string> args);
// Host code page text as UTF-8 (for messages on the terminal).
std::string mbcs_to_utf8_text(const std::string& s);

}  // namespace vyx::script
