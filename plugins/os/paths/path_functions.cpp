// The pure path functions: they take path text apart or put it together; only the temporary and
// current directory functions ask the system.
#include <boost/filesystem/operations.hpp>

#include "paths/path_text.h"
#include "paths/script_functions.h"
#include "value/boundary.h"

namespace vyx::os::paths {
namespace {

// One path argument in, one path out.
template <class Op>
int unary_path_function(VYX_State* L, TObject* args, int argc, TObject* result, Op op) {
    // The argument is checked before op runs, so a missing or non-text argument answers 0 with the
    // result untouched.
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1 || !is_text(&args[0])) return 0;
        // The lenient conversion suits work on text alone: bytes that do not convert are replaced
        // instead of failing the call, so the returned path may no longer name the file the script
        // meant.
        set_path_result(L, result, op(text_path(&args[0])));
        return 1;
    });
}

// The current or temporary directory; the result stays as it was when the system cannot say.
template <class Query>
int directory_query(VYX_State* L, TObject* result, Query query) {
    return vyx::guarded_call(L, [&]() -> int {
        boost::system::error_code ec;
        fs::path p = query(ec);
        // A failure still answers 1, so a script can tell it only by the unchanged result. The
        // error_code form makes Boost report a system failure here instead of throwing.
        if (!ec) set_path_result(L, result, p);
        return 1;
    });
}

}  // namespace

// Joins all arguments from left to right: "a", "" and "b" give "a/b". The result is written only
// after the last argument has passed its check, so a non-text argument anywhere answers 0 and
// leaves no partial path behind.
int fs_path(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 1) return 0;
        std::string joined;
        for (int i = 0; i < argc; ++i) {
            if (!is_text(&args[i])) return 0;
            const fs::path part = text_path(&args[i]);
            if (i == 0)
                joined = part.string();
            else
                join_part(joined, part.string());
        }
        set_path_result(L, result, fs::path(joined));
        return 1;
    });
}

// Works on the text without asking the disk: "/usr/lib" gives "/usr", and a bare "lib" gives an
// empty text.
int fs_parent_path(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.parent_path(); });
}

int fs_root_directory(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.root_directory(); });
}

int fs_root_path(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.root_path(); });
}

int fs_root_name(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.root_name(); });
}

// What remains after the root path: "/usr/lib" gives "usr/lib", while a path that is already
// relative comes back as it is.
int fs_relative_path(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.relative_path(); });
}

int fs_filename(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.filename(); });
}

// Only the last extension is cut off: "a.tar.gz" gives "a.tar", and fs_extension gives the ".gz"
// with its dot.
int fs_stem(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result, [](const fs::path& p) { return p.stem(); });
}

int fs_extension(VYX_State* L, TObject* args, int argc, TObject* result) {
    return unary_path_function(L, args, argc, result,
                               [](const fs::path& p) { return p.extension(); });
}

int fs_remove_filename(VYX_State* L, TObject* args, int argc, TObject* result) {
    // The path is taken by value because remove_filename changes it in place.
    return unary_path_function(L, args, argc, result, [](fs::path p) {
        p.remove_filename();
        return p;
    });
}

// Swaps the last name by cutting it off and joining the new one as text: "a/b" with "c" gives
// "a/c". The join supplies the slash only where the cut has not left one, and a bare "b" becomes
// just "c".
int fs_replace_filename(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2 || !is_text(&args[0]) || !is_text(&args[1])) return 0;
        fs::path p = text_path(&args[0]);
        p.remove_filename();
        std::string joined = p.string();
        join_part(joined, text_path(&args[1]).string());
        set_path_result(L, result, fs::path(joined));
        return 1;
    });
}

// Boost adds the dot when the new extension lacks it, so "a.txt" with "md" or ".md" gives "a.md";
// an empty text removes the extension.
int fs_replace_extension(VYX_State* L, TObject* args, int argc, TObject* result) {
    return vyx::guarded_call(L, [&]() -> int {
        if (argc < 2 || !is_text(&args[0]) || !is_text(&args[1])) return 0;
        fs::path p = text_path(&args[0]);
        p.replace_extension(text_path(&args[1]));
        set_path_result(L, result, p);
        return 1;
    });
}

// Boost reads environment variables such as TMPDIR and reports an error when the path found is not
// a directory; the result is then left alone.
int fs_temp_directory_path(VYX_State* L, TObject*, int, TObject* result) {
    return directory_query(L, result, [](boost::system::error_code& ec) {
        return fs::temp_directory_path(ec);
    });
}

int fs_current_path(VYX_State* L, TObject*, int, TObject* result) {
    return directory_query(L, result,
                           [](boost::system::error_code& ec) { return fs::current_path(ec); });
}

}  // namespace vyx::os::paths
