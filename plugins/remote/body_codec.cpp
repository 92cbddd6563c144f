#include "body_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "vyx/host.h"

namespace client_plugin {

namespace {

bool plain_file_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("\\/:") == std::string::npos;
}

bool read_exact_key(const std::string& path, KeyBytes& key) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const std::size_t n = std::fread(key.data(), 1, key.size(), f);
    std::fclose(f);
    return n == key.size();
}

// Runs the host converter over a body; answers the converted bytes when it made a new buffer.
// ok tells whether the converter succeeded at all.
std::optional<std::vector<uint8_t>> convert_body(uint32_t kind, const uint8_t* key_name_field,
                                                 uint8_t* body, std::size_t length, bool& ok) {
    std::optional<KeyBytes> key;
    if (kind == 7 || kind == 10) key = read_key_file(key_name_field, kind == 10);
    void* data = body;
    int len = static_cast<int>(length);
    VyxReleaseFn release = nullptr;
    ok = ConvertDataEx(static_cast<int>(kind), key ? key->data() : nullptr, 0, &data, &len,
                       &release) != 0;
    if (!ok || data == body) return std::nullopt;
    std::optional<std::vector<uint8_t>> out;
    if (data && len >= 0 && static_cast<std::size_t>(len) <= kMaxBodyBytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        out.emplace(p, p + len);
    } else {
        ok = false;  // an unusable result counts as a failed conversion
    }
    if (data) {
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
    if (!plain_file_name(name)) name.clear();
    const char* suffix = second_form ? ".pri2" : ".pri";
    KeyBytes key{};
    if (!name.empty() && read_exact_key("keys/" + name + suffix, key)) return key;
    if (read_exact_key(std::string("keys/_SECURE_") + suffix, key)) return key;
    return std::nullopt;
}

void decode_received_body(std::vector<uint8_t>& frame) {
    if (frame.size() < kHeaderSize) return;
    const int32_t length = read_i32(&frame[kOffBodyLength]);
    if (length <= 0 || frame.size() < kHeaderSize + static_cast<std::size_t>(length)) return;
    const uint32_t kind = read_u32(&frame[kOffBodyKind]);
    if (kind == kDoneNoticeKind) return;
    bool ok = false;
    auto converted = convert_body(kind, &frame[kOffKeyName], frame.data() + kHeaderSize,
                                  static_cast<std::size_t>(length), ok);
    if (!ok) return;
    if (converted) {
        frame.resize(kHeaderSize + converted->size());
        std::copy(converted->begin(), converted->end(), frame.begin() + kHeaderSize);
        write_i32(&frame[kOffBodyLength], static_cast<int32_t>(converted->size()));
    }
    write_u32(&frame[kOffBodyKind], 0);
}

std::optional<std::vector<uint8_t>> zlib_inflate(const uint8_t* data, std::size_t length) {
    z_stream zs{};
    if (inflateInit2(&zs, 15) != Z_OK) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(std::min<std::size_t>(length * 5, 1u << 20));
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(length);
    uint8_t block[4096];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = block;
        zs.avail_out = sizeof block;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) break;
        const std::size_t produced = sizeof block - zs.avail_out;
        if (out.size() + produced > kMaxBodyBytes) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.insert(out.end(), block, block + produced);
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0) {
            rc = Z_DATA_ERROR;  // truncated stream
            break;
        }
    }
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return std::nullopt;
    return out;
}

uint32_t ProtocolFrame::parse(const uint8_t* data, std::size_t length, bool raw) {
    body_.clear();
    header_ = {};
    parsed_ = false;
    arrived_kind_ = 0;
    if (length < kHeaderSize) return 0;
    if (!header_magic_ok(data)) return 0xFFFFFFFFu;
    std::memcpy(header_.data(), data, kHeaderSize);
    const int32_t body_length = this->body_length();
    if (body_length <= 0) {
        parsed_ = true;
        return static_cast<uint32_t>(kHeaderSize);
    }
    const std::size_t total = kHeaderSize + static_cast<std::size_t>(body_length);
    if (length < total) return 0;
    body_.assign(data + kHeaderSize, data + total);
    if (!raw) decode_body();
    parsed_ = true;
    return static_cast<uint32_t>(total);
}

void ProtocolFrame::decode_body() {
    arrived_kind_ = body_kind();
    if (arrived_kind_ == kDoneNoticeKind) return;
    if (body_kind() == 5) {
        if (auto inflated = zlib_inflate(body_.data(), body_.size())) {
            body_ = std::move(*inflated);
            write_i32(&header_[kOffBodyLength], static_cast<int32_t>(body_.size()));
            write_u32(&header_[kOffBodyKind], 0);
        }
    }
    bool ok = false;
    auto converted = convert_body(body_kind(), &header_[kOffKeyName], body_.data(), body_.size(), ok);
    if (!ok) return;
    if (converted) {
        body_ = std::move(*converted);
        write_i32(&header_[kOffBodyLength], static_cast<int32_t>(body_.size()));
    }
    write_u32(&header_[kOffBodyKind], 0);
}

int32_t ProtocolFrame::message_type() const {
    if (!parsed_ || body_length() <= 0) return 0;
    if (body_kind() != 0) return read_i32(&header_[kOffAltMessageType]);
    if (body_.size() < 4) return 0;
    return read_i32(body_.data());
}

const uint8_t* ProtocolFrame::payload() const {
    return body_.size() > kBodyHeadSize ? body_.data() + kBodyHeadSize : nullptr;
}

std::size_t ProtocolFrame::payload_length() const {
    return body_.size() > kBodyHeadSize ? body_.size() - kBodyHeadSize : 0;
}

}  // namespace client_plugin
