// Run by the build after a deferred plug-in's body is linked:
//   body_identity_tool PLUGIN_NAME BODY_FILE OUTPUT_SOURCE
// writes the source that defines the plug-in's kExpectedBody (body_identity.h) from the body's
// file, to be compiled into the plug-in's entry part.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "deferred/body_identity.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PLUGIN_NAME BODY_FILE OUTPUT_SOURCE\n", argv[0]);
        return 2;
    }
    uint64_t size = 0, digest = 0;
    std::string error;
    if (!vyx::deferred::body_file_digest(argv[2], &size, &digest, &error)) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[2], error.c_str());
        return 1;
    }
    const std::string text =
        std::string("// Made by the build from ") + argv[2] + "; do not edit.\n" +
        "#include \"deferred/body_identity.h\"\n\n"
        "namespace vyx::deferred {\n"
        "extern const BodyIdentity kExpectedBody = {\"" + argv[1] + "\", " +
        std::to_string(size) + "ULL, " + std::to_string(digest) + "ULL};\n"
        "}  // namespace vyx::deferred\n";
    // Written only when it changes, so that an unchanged body leaves the entry part as it is.
    std::string old;
    if (FILE* in = std::fopen(argv[3], "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) old.append(chunk, n);
        std::fclose(in);
    }
    if (old == text) return 0;
    FILE* out = std::fopen(argv[3], "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
        return 1;
    }
    return 0;
}
