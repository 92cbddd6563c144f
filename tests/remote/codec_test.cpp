// The frame format and body decoding of the remote client, byte by byte.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "body_codec.h"
#include "protocol_frame.h"
#include "vyx/host.h"
#include "wire_frame.h"

using namespace vyx::remote;
namespace fs = std::filesystem;

namespace {

// Stores the body exactly as given, compressed or damaged, under whatever kind is asked for, so
// tests can make frames that do not decode. A key name shorter than its field is followed by the
// header's zeros; a longer one is cut.
ByteBuffer frame_of(uint32_t kind, int32_t alt_type, const std::string& body,
                   const std::string& key_name = {}) {
    Header h = bare_header();
    write_u32(&h[kOffBodyKind], kind);
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(body.size()));
    std::memcpy(&h[kOffKeyName], key_name.data(), std::min<std::size_t>(key_name.size(), kKeyNameSize));
    write_i32(&h[kOffAltMessageType], alt_type);
    ByteBuffer f(kHeaderSize + body.size());
    f.assign(h.data(), kHeaderSize);
    f.append(body.data(), body.size());
    return f;
}

// The head is eight bytes: the type in the first four, a 4 at offset 4 and zeros elsewhere. On a
// little-endian machine 513 gives 01 02 00 00 04 00 00 00.
std::string body_with_head(int32_t type, const std::string& payload) {
    std::string b(8, '\0');
    std::memcpy(&b[0], &type, 4);
    b[4] = 4;
    return b + payload;
}

std::string deflate_text(const std::string& s) {
    // compressBound gives the worst-case size for the buffer; compress then overwrites n with the
    // real length, to which the string is cut.
    uLongf n = compressBound(s.size());
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(s.data()), s.size());
    z.resize(n);
    return z;
}

// A working folder with key files, entered for the test's duration.
class KeyFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters
        // in place.
        char pattern[] = "/tmp/remote-codec.XXXXXX";
        dir_ = mkdtemp(pattern);
        old_ = fs::current_path();
        fs::create_directories(dir_ / "keys");
        // Key files are found relative to the current directory. That directory belongs to the
        // whole process, so TearDown must restore it before the folder is removed.
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    void key(const std::string& file, std::size_t n, char fill) {
        // Opening truncates, so a second call with the same name replaces the file. The temporary
        // stream closes at once, which makes the key complete before it is read.
        std::ofstream(dir_ / "keys" / file, std::ios::binary) << std::string(n, fill);
    }
    fs::path dir_, old_;
};

}  // namespace

TEST(RemoteFrame, RequestFramesCarryConsecutiveIdsAndTheirFields) {
    std::string a, b;
    const int32_t first = build_request_frame(a, 513, "xy", 2, "a service name of 25 chars");
    const int32_t second = build_request_frame(b, 772, nullptr, 0, "");
    // Ids count up across the process, so a request frame built by an earlier test would break
    // both expectations.
    EXPECT_EQ(first, 1);  // the first request of the process
    EXPECT_EQ(second, 2);
    ASSERT_EQ(a.size(), kHeaderSize + 8 + 2);
    const auto* p = reinterpret_cast<const uint8_t*>(a.data());
    EXPECT_TRUE(header_magic_ok(p));
    EXPECT_EQ(read_i32(p + kOffRequestId), 1);
    EXPECT_EQ(read_i32(p + kOffBodyLength), 10);
    // The field holds 20 bytes and a longer name fills it without a closing NUL, so it has to be
    // read by length.
    EXPECT_EQ(std::string(a.data() + kOffServiceName, 20), "a service name of 25");
    EXPECT_EQ(read_i32(p + kOffAltMessageType), 0);
    EXPECT_EQ(read_i32(p + kHeaderSize), 513);
    EXPECT_EQ(read_i32(p + kHeaderSize + 4), 4);
    const auto* q = reinterpret_cast<const uint8_t*>(b.data());
    EXPECT_EQ(read_i32(q + kOffBodyLength), 8);
    EXPECT_EQ(std::string(b.data() + kOffServiceName, 20), std::string(20, '\0'));
}

TEST(RemoteFrame, BuildersWriteNoticesCancelsAndHeartbeats) {
    ByteArray done;
    ASSERT_EQ(done_notice_build(done, 7), 84u);
    const auto* d = reinterpret_cast<const uint8_t*>(done.data);
    EXPECT_TRUE(header_magic_ok(d));
    EXPECT_EQ(read_i32(d + kOffRequestId), 7);
    EXPECT_EQ(read_u32(d + kOffBodyKind), 0x80000000u);
    EXPECT_EQ(read_i32(d + kOffBodyLength), 0);
    ByteArray cancel;
    ASSERT_EQ(cancel_packet_build(cancel, 7), 92u);
    const auto* c = reinterpret_cast<const uint8_t*>(cancel.data);
    EXPECT_EQ(read_i32(c + kOffRequestId), 7);
    EXPECT_EQ(read_i32(c + kOffBodyLength), 8);
    // The length is passed because the bytes contain NULs. Little-endian, they read as type 0x0202
    // = 514 and the word 4.
    EXPECT_EQ(std::string(cancel.data + 84, 8), std::string("\x02\x02\x00\x00\x04\x00\x00\x00", 8));
    ByteArray bare(128);
    ASSERT_EQ(bare_header_build(bare), 84u);
    EXPECT_EQ(std::string(bare.data, 4), "dBuG");
    // 84 header bytes less the 4 magic letters leave 80, so every other byte has to be zero.
    EXPECT_EQ(std::count(bare.data, bare.data + 84, 0), 80);
}

TEST(RemoteFrame, MessageTypeNames) {
    char buffer[32];
    EXPECT_STREQ(message_type_name(518, buffer, sizeof buffer), "P_GRIDR");
    // A known type needs no buffer. An unknown one needs it to write its number and falls back to
    // "P_OTHER" without it.
    EXPECT_STREQ(message_type_name(513, nullptr, 0), "P_RUNFUNC");
    EXPECT_STREQ(message_type_name(600, buffer, sizeof buffer), "P_600");
    EXPECT_STREQ(message_type_name(600, nullptr, 0), "P_OTHER");
    EXPECT_STREQ(message_type_name(1, buffer, sizeof buffer), "P_1");
}

TEST(RemoteFrame, ParseNeedsWholeFramesAndTheMagic) {
    VYX_Protocol p;
    auto f = frame_of(0, 0, body_with_head(513, "0123456789"));
    // 0 means that more bytes are needed: 83 is one short of a header, and 84 is a header whose 18
    // body bytes are absent. The whole frame answers its length, 84 + 18 = 102.
    EXPECT_EQ(p.parse(f.data(), 83), 0u);
    EXPECT_EQ(p.parse(f.data(), 84), 0u);  // announces a body
    EXPECT_EQ(p.parse(f.data(), f.size()), f.size());
    EXPECT_EQ(p.message_type(), 513);
    EXPECT_EQ(p.payload_view(), "0123456789");
    EXPECT_EQ(p.frame_length(), f.size());
    EXPECT_EQ(p.head_word(), 4);
    f.data()[3] = 'g';
    // A wrong magic has an answer of its own, since 0 would make the reader wait for more bytes.
    EXPECT_EQ(p.parse(f.data(), f.size()), 0xFFFFFFFFu);
    auto negative = frame_of(0, 0, "");
    // A negative length counts as no body: the frame ends after its header, and with no body head
    // to read the type is 0.
    write_i32(negative.data() + kOffBodyLength, -5);
    EXPECT_EQ(p.parse(negative.data(), negative.size()), 84u);
    EXPECT_EQ(p.message_type(), 0);
}

TEST(RemoteFrame, ZlibBodiesInflateWholeOrAreRefused) {
    const std::string text(10000 - 8, 'a');
    const std::string z = deflate_text(body_with_head(772, text));
    ASSERT_LT(z.size(), 200u);
    auto f = frame_of(5, 772, z);
    VYX_Protocol p;
    // parse() inflates the body itself but answers the size as received, which is what a reader
    // must step over. Afterwards body_kind() is 0 for plain, while arrived_kind() still tells 5.
    ASSERT_EQ(p.parse(f.data(), f.size()), f.size());
    EXPECT_FALSE(p.decode_failed());
    EXPECT_EQ(p.body_kind(), 0u);
    EXPECT_EQ(p.arrived_kind(), 5u);
    EXPECT_EQ(p.body_length(), 10000);
    EXPECT_EQ(p.payload_length(), text.size());

    auto bad = frame_of(5, 772, "not a zlib stream");
    // A body that cannot be decoded still yields the full frame size, so the stream stays in step;
    // the failure shows only in decode_failed() and the unchanged kind.
    ASSERT_EQ(p.parse(bad.data(), bad.size()), bad.size());
    EXPECT_TRUE(p.decode_failed());
    EXPECT_EQ(p.body_kind(), 5u);
    auto cut = frame_of(5, 772, z.substr(0, z.size() - 6));  // ends before its end mark
    ASSERT_EQ(p.parse(cut.data(), cut.size()), cut.size());
    EXPECT_TRUE(p.decode_failed());
}

// A small stream of zeros that inflates to `bytes`.
static std::string zero_stream(std::size_t bytes) {
    // Feeds one block of zeros again and again, so the full input never has to be in memory.
    z_stream zs{};
    EXPECT_EQ(deflateInit(&zs, Z_BEST_SPEED), Z_OK);
    std::string block(1 << 20, '\0'), out;
    std::vector<uint8_t> buf(1 << 16);
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t n = std::min(block.size(), bytes - done);
        // Advanced before the flush mode is chosen, so the last piece sees done == bytes and
        // finishes the stream. For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, the last with
        // Z_FINISH.
        done += n;
        zs.next_in = reinterpret_cast<Bytef*>(block.data());
        zs.avail_in = static_cast<uInt>(n);
        const int flush = done == bytes ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer may mean that deflate has more to give, so it is
        // called again until some room is left.
        do {
            zs.next_out = buf.data();
            zs.avail_out = static_cast<uInt>(buf.size());
            deflate(&zs, flush);
            out.append(reinterpret_cast<char*>(buf.data()), buf.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

TEST(RemoteFrame, InflationStopsAtTheLimit) {
    // The limit is inclusive: one byte more is refused outright, not cut down, while exactly
    // kMaxBodyBytes passes.
    const std::string bomb = zero_stream(kMaxBodyBytes + 1);
    EXPECT_FALSE(zlib_decode_body(5, reinterpret_cast<const uint8_t*>(bomb.data()), bomb.size()).has_value());
    const std::string full = zero_stream(kMaxBodyBytes);
    auto whole = zlib_decode_body(5, reinterpret_cast<const uint8_t*>(full.data()), full.size());
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(whole->size(), kMaxBodyBytes);
    const std::string small = deflate_text("abc");
    auto ok = zlib_decode_body(5, reinterpret_cast<const uint8_t*>(small.data()), small.size());
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->view(), "abc");
    // The same bytes decoded under kind 5 just above, so here only the kind is refused.
    EXPECT_FALSE(zlib_decode_body(7, reinterpret_cast<const uint8_t*>(small.data()), small.size()).has_value());
}

TEST(RemoteFrame, EncodersMakeBodiesTheDecodersRead) {
    // The empty and the one-letter text grow when compressed, since a zlib stream adds a header
    // and a check value, so the encoder needs room beyond the input size.
    for (const std::string& text : {std::string(), std::string("x"), std::string(5000, 'q')}) {
        auto z = zlib_encode_body(5, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ASSERT_TRUE(z.has_value()) << text.size();  // a tiny body fits too
        auto back = zlib_decode_body(5, z->data(), z->size());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->view(), text);
    }
    EXPECT_FALSE(zlib_encode_body(0, nullptr, 0).has_value());
    const uint8_t head[kBodyHeadSize] = {1, 2, 0, 0, 4, 0, 0, 0};
    ByteBuffer out;
    EXPECT_FALSE(encode_request_body(head, 0x7EEE, nullptr, "abc", 3, out));  // the converter refuses
    // After a refusal the buffer still holds the plain head and payload, 8 + 3 = 11 bytes. The
    // literal is split because "abc" are hex digits and would otherwise be taken into the \x00
    // escape.
    EXPECT_EQ(out.view(), std::string("\x01\x02\x00\x00\x04\x00\x00\x00" "abc", 11));
}

TEST(RemoteFrame, ReadersOfTheBodyHeadAndTrailer) {
    std::string body = body_with_head(513, "0123456789");
    // The parts add up to 0x01 + 0x04 + 0x10 + 0x60 = 0x75, giving each reader below a non-zero
    // value of its own field.
    body[6] = static_cast<char>(0x01 | 0x04 | (2 << 3) | (3 << 5));
    auto f = frame_of(0, 0, body);
    // Read here as the trailer length: 4 of the 10 payload bytes are trailer, which leaves 6.
    write_i32(f.data() + kOffAltMessageType, 4);
    std::memcpy(f.data() + kOffServiceName, "svc", 3);
    VYX_Protocol p;
    ASSERT_EQ(p.parse(f.data(), f.size()), f.size());
    EXPECT_TRUE(p.flag_bit0());
    EXPECT_EQ(p.flag_code(), 2);
    EXPECT_EQ(p.flag_bits_3_4(), 2);
    EXPECT_EQ(p.flag_bits_5_6(), 3);
    EXPECT_EQ(p.trailer_length(), 4u);
    EXPECT_EQ(p.payload_length_without_trailer(), 6u);
    EXPECT_EQ(p.service_name(), "svc");
    p.set_request_id(77);
    // The new id appears in f, so the parsed object works on the caller's buffer, which must
    // outlive it.
    EXPECT_EQ(read_i32(f.data() + kOffRequestId), 77);
    write_i32(f.data() + kOffAltMessageType, 11);  // longer than the payload: no trailer
    ASSERT_EQ(p.parse(f.data(), f.size()), f.size());
    EXPECT_EQ(p.trailer_length(), 0u);
}

TEST_F(KeyFolder, KeyFilesAreLookedUpByNameThenTheDefault) {
    uint8_t name[kKeyNameSize] = {};
    EXPECT_FALSE(read_key_file(name, false).has_value());
    key("_SECURE_.pri", 1023, 's');
    EXPECT_FALSE(read_key_file(name, false).has_value());  // a short file is no key
    key("_SECURE_.pri", 1024, 's');
    key("k1.pri", 2000, 'k');
    auto k = read_key_file(name, false);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ((*k)[0], 's');
    std::memcpy(name, "k1", 2);
    k = read_key_file(name, false);
    ASSERT_TRUE(k.has_value());
    EXPECT_EQ((*k)[1023], 'k');  // the first 1024 bytes of a longer file
    // With the second argument true, the name k1 finds no key although keys/k1.pri exists.
    EXPECT_FALSE(read_key_file(name, true).has_value());
    std::memcpy(name, "../k1", 5);
    EXPECT_EQ((*read_key_file(name, false))[0], 's');  // not a plain name: the default key
    std::memset(name, 'k', sizeof name);                // no NUL within the field
    EXPECT_EQ((*read_key_file(name, false))[0], 's');
}

TEST_F(KeyFolder, CipheredBodiesAreDecodedOnReceipt) {
    key("k1.pri", 1024, 'k');
    std::string body = body_with_head(513, "payload under key k1");
    const auto keybytes = read_key_file(reinterpret_cast<const uint8_t*>("k1\0"), false);
    ASSERT_TRUE(keybytes.has_value());
    void* data = body.data();
    int len = static_cast<int>(body.size());
    VyxReleaseFn release = nullptr;
    // On success data and len describe the converter's own buffer, so the result is copied into
    // encoded before release() gives it back.
    ASSERT_TRUE(ConvertDataEx(7, keybytes->data(), 1, &data, &len, &release));
    const std::string encoded(static_cast<char*>(data), static_cast<std::size_t>(len));
    release(data, 0);
    // The key name travels in the header, and that is how the decoder finds the same key file.
    auto f = frame_of(7, 513, encoded, "k1");
    decode_received_body(f);
    // Decoding changes the frame in place: the kind drops to 0 and the body after the 84 header
    // bytes is the plain one again.
    EXPECT_EQ(read_u32(f.data() + kOffBodyKind), 0u);
    EXPECT_EQ(f.view().substr(84), body);

    auto unknown = frame_of(0x7EEE, 513, "opaque body");
    decode_received_body(unknown);
    EXPECT_EQ(read_u32(unknown.data() + kOffBodyKind), 0x7EEEu);  // left as received
}
