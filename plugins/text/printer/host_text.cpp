#include "printer/host_text.h"

#include "printer/host_text_buffer.h"

namespace vyx::text {

char* value_to_host_text(VYX_State* L, const TObject* v, WideToNarrowFn wide_to_narrow) {
    HostTextBuffer buffer;  // released by its destructor while an exception passes
    value_to_text(L, v, true, buffer, -1, wide_to_narrow);
    buffer.append_char('\0');
    return buffer.take();
}

}  // namespace vyx::text
