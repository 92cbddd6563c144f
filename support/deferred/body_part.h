// The body side of a plug-in whose body is opened at the first call (body_protocol.h).
//
// body_part.cpp, compiled into the body module, exports vyx_body_open, which runs the plug-in's
// own PKG_Init with the entry part's recorder as its registration callback. Inside the body,
// VYX_RegisterAnyMan hands each object type manager to the entry part (which registered the
// type with the host at load time) instead of to the host; the plug-in's sources are the same
// in both builds.
#ifndef VYX_SUPPORT_DEFERRED_BODY_PART_H
#define VYX_SUPPORT_DEFERRED_BODY_PART_H

namespace vyx::deferred {

// What the entry part lends its body (VyxBodyHost::services); null before the body is opened.
const void* entry_services();

// The file of the plug-in the host loaded (not the body's): the place to look for files that
// are kept beside the plug-in. Empty before the body is opened or when unknown.
const char* plugin_file();

}  // namespace vyx::deferred

#endif
