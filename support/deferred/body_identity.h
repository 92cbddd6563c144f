// The identity of a deferred plug-in's body: which plug-in and which build it belongs to.
//
// When a body is linked the build takes the digest of its file (body_identity_tool) and compiles
// it into the plug-in's entry part as kExpectedBody. Before the entry part opens a body it takes
// the digest of the file it found in "modules" and opens it only when the two agree: another
// plug-in's body, or a body of another build of the same plug-in, runs none of its code (not
// even its static initialisers) and is reported as a body that cannot be loaded.
#ifndef VYX_SUPPORT_DEFERRED_BODY_IDENTITY_H
#define VYX_SUPPORT_DEFERRED_BODY_IDENTITY_H

#include <cstdint>
#include <string>

namespace vyx::deferred {

struct BodyIdentity {
    const char* plugin_name;  // the plug-in the body belongs to
    uint64_t size;            // bytes of the body's file
    uint64_t digest;          // body_file_digest of those bytes
};

// The body this build of the plug-in was linked with; defined by the build in a source made for
// each deferred plug-in (cmake/VyxPlugin.cmake).
extern const BodyIdentity kExpectedBody;

// Size and digest of a file's bytes. False, with the reason in *error, when it cannot be read.
bool body_file_digest(const char* path, uint64_t* size, uint64_t* digest, std::string* error);

}  // namespace vyx::deferred

#endif
