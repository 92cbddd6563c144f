/*
 * Turns message bodies from their encoded form into plain bytes and back. Received frames are
 * decoded in place by the host converter, with a key read from disk for the kinds that need one,
 * and their header is then rewritten to describe a plain body. Outgoing bodies go through the same
 * converter in the other direction and fall back to the plain bytes when it yields no new buffer.
 * A separate pair of functions handles the zlib kind directly with the library. No state is kept
 * between calls, so key files are read anew for each body that needs one.
 */
#include "body_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "vyx/host.h"

namespace vyx::remote {

namespace {

// The name comes from a message header and becomes part of a path, so separators and colons are
// refused: "abc" passes, while "a/b", "C:x" and ".." do not.
bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

// A shorter file fails; of a longer one only the first bytes are used. A failed read may leave
// part of the key overwritten, which does no harm to a later try because that one succeeds only by
// filling the whole array.
bool read_exact_key(const std::string& path, KeyBytes& key) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t n = std::fread(key.data(), 1, key.size(), f);
    std::fclose(f);
    return n == key.size();
}

// Runs the host converter over bytes. ok tells whether it succeeded; the answer holds the
// converted bytes when it made a new buffer.
std::optional<ByteBuffer> convert(uint32_t kind, const KeyBytes* key, int direction,
                                  const uint8_t* bytes, std::size_t length, bool& ok) {
    ok = false;
    // Checked before the length is narrowed to int for the converter.
    if (length > kMaxBodyBytes) return std::nullopt;
    void* data = const_cast<uint8_t*>(bytes);
    int len = static_cast<int>(length);
    VyxReleaseFn release = nullptr;
    ok = ConvertDataEx(static_cast<int>(kind), key ? key->data() : nullptr, direction, &data, &len,
                       &release) != 0;
    // An unchanged pointer means that the converter made no block of its own, so there is nothing
    // to copy or release. Callers tell this case from a failure by ok.
    if (!ok || data == bytes) return std::nullopt;
    std::optional<ByteBuffer> out;
    if (data && len >= 0 && static_cast<std::size_t>(len) <= kMaxBodyBytes) {
        // The bytes are copied because the converter's block is released below. Catching the
        // failed allocation here makes sure that the release still happens.
        try {
            out.emplace(data, static_cast<std::size_t>(len));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    } else {
        ok = false;  // an unusable result counts as a failed conversion
    }
    if (data) {
        // The block goes back through the function the converter supplied, or to the host's
        // allocator when it supplied none.
        if (release) release(data, 0);
        else VYX_Free(data);
    }
    return out;
}

}  // namespace

std::optional<KeyBytes> read_key_file(const uint8_t* key_name_field, bool second_form) {
    const auto* begin = reinterpret_cast<const char*>(key_name_field);
    const char* end = std::find(begin, begin + kKeyNameSize, '\0');
    std::string name(begin, end);
    // An unusable name skips the first try. For the name "abc" in the second form the order is
    // keys/abc.pri2, then keys/_SECURE_.pri2.
    if (!plain_file_name(name)) name.clear();
    const char* suffix = second_form ? ".pri2" : ".pri";
    KeyBytes key{};
    if (!name.empty() && read_exact_key("keys/" + name + suffix, key)) return key;
    if (read_exact_key(std::string("keys/_SECURE_") + suffix, key)) return key;
    return std::nullopt;
}

std::optional<KeyBytes> key_for_kind(uint32_t kind, const uint8_t* key_name_field) {
    if (kind != 7 && kind != 10) return std::nullopt;
    return read_key_file(key_name_field, kind == 10);
}

void decode_received_body(ByteBuffer& frame) {
    if (frame.size() < kHeaderSize) return;
    uint8_t* h = frame.data();
    const int32_t length = read_i32(h + kOffBodyLength);
    // An empty body, or a declared length beyond the bytes present, leaves the frame alone.
    if (length <= 0 || frame.size() < kHeaderSize + static_cast<std::size_t>(length)) return;
    const uint32_t kind = read_u32(h + kOffBodyKind);
    if (kind == kDoneNoticeKind) return;
    const auto key = key_for_kind(kind, h + kOffKeyName);
    bool ok = false;
    // If no key file was found, the converter is still called, with a null key, and decides the
    // outcome itself.
    auto converted = convert(kind, key ? &*key : nullptr, 0, h + kHeaderSize,
                             static_cast<std::size_t>(length), ok);
    if (!ok) return;
    if (converted) {
        // The resize may move the frame, so the header pointer is fetched again before it is used.
        // Bytes behind the old declared body are dropped as well.
        frame.resize(kHeaderSize + converted->size());
        h = frame.data();
        std::memcpy(h + kHeaderSize, converted->data(), converted->size());
        write_i32(h + kOffBodyLength, static_cast<int32_t>(converted->size()));
    }
    // Also done when the converter succeeded without a new buffer: from here on the header
    // describes a plain body.
    write_u32(h + kOffBodyKind, 0);
}

std::optional<ByteBuffer> zlib_decode_body(uint32_t kind, const uint8_t* data, std::size_t length) {
    if (kind != 5) return std::nullopt;
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK) return std::nullopt;
    std::optional<ByteBuffer> result;
    try {
        // The output grows geometrically in one host block; it may hold one byte beyond the
        // largest accepted body, so that passing the limit is seen at once.
        constexpr std::size_t kLimit = kMaxBodyBytes + 1;
        // The first guess is five times the input, kept within the bounds: 100 bytes start with
        // 4096, 2000 bytes with 10000.
        ByteBuffer out(std::clamp<std::size_t>(length * 5, 4096, kLimit));
        zs.next_in = const_cast<Bytef*>(data);
        zs.avail_in = static_cast<uInt>(length);
        int rc = Z_OK;
        for (;;) {
            if (out.size() == out.capacity()) {
                if (out.capacity() >= kLimit) break;  // more output than the limit allows
                out.reserve(std::min(out.capacity() * 2, kLimit));
            }
            // Recomputed on each pass, because growing the buffer may have moved it.
            zs.next_out = out.data() + out.size();
            zs.avail_out = static_cast<uInt>(out.capacity() - out.size());
            const uInt before = zs.avail_out;
            rc = inflate(&zs, Z_NO_FLUSH);
            // The drop in avail_out is the number of bytes just written. They lie beyond the
            // buffer's size until this resize counts them in.
            out.resize(out.size() + (before - zs.avail_out));
            if (rc == Z_STREAM_END) break;
            // Z_BUF_ERROR only says that no progress was possible with the room given, so it is
            // left to the checks around it; other codes end the loop as failures.
            if (rc != Z_OK && rc != Z_BUF_ERROR) break;
            if (zs.avail_in == 0 && zs.avail_out != 0) {
                rc = Z_DATA_ERROR;  // the stream ends before its end mark
                break;
            }
        }
        if (rc == Z_STREAM_END && out.size() <= kMaxBodyBytes) {
            // Gives back spare room above an eighth of the content: 8000 bytes may keep a capacity
            // of up to 9000, and beyond that the block is reallocated to fit.
            if (out.capacity() > out.size() + (out.size() >> 3)) out.reallocate(out.size());
            result.emplace(std::move(out));
        }
    } catch (const std::bad_alloc&) {
        // The exception ends here so that inflateEnd below still frees zlib's state.
        result.reset();
    }
    inflateEnd(&zs);
    return result;
}

std::optional<ByteBuffer> zlib_encode_body(uint32_t kind, const uint8_t* data, std::size_t length) {
    if (kind != 5) return std::nullopt;
    // Twice the input, and never less than zlib's bound, so that small bodies fit too.
    uLongf n = std::max<uLongf>(2 * length, compressBound(static_cast<uLong>(length)));
    ByteBuffer out(n);
    // n goes in as the room available and comes back as the compressed length, which the resize
    // then applies.
    if (compress(out.data(), &n, data, static_cast<uLong>(length)) != Z_OK) return std::nullopt;
    out.resize(n);
    return out;
}

std::optional<ByteBuffer> encode_body(uint32_t kind, const KeyBytes* key, const uint8_t* data,
                                      std::size_t length) {
    bool ok = false;
    auto out = convert(kind, key, 1, data, length, ok);
    // A conversion that succeeds without a new buffer also gives null, since out is empty then.
    if (!ok) return std::nullopt;
    return out;
}

bool encode_request_body(const uint8_t (&head)[kBodyHeadSize], uint32_t kind, const KeyBytes* key,
                         const void* payload, std::size_t payload_length, ByteBuffer& out) {
    if (payload_length > kMaxBodyBytes) return false;
    ByteBuffer plain(kBodyHeadSize + payload_length);
    plain.resize(kBodyHeadSize + payload_length);
    std::memcpy(plain.data(), head, kBodyHeadSize);
    if (payload_length) std::memcpy(plain.data() + kBodyHeadSize, payload, payload_length);
    // The converter sees head and payload as one block, so both are encoded together. A false
    // return with the plain block tells the caller that the kind was not applied to these bytes.
    if (auto encoded = encode_body(kind, key, plain.data(), plain.size())) {
        out = std::move(*encoded);
        return true;
    }
    out = std::move(plain);
    return false;
}

}  // namespace vyx::remote
