// Both sides of the exchanges that no script function starts, through the test service running
// in this process: versioned and stored logins, a login without a waiter, the type-3 notice, key
// transfers, unsolicited key messages, the date reply, catalogues, run requests built field by
// field, background-run handles, event messages, and a request whose body is encoded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "body_codec.h"
#include "catalogue.h"
#include "client.h"
#include "client_handlers.h"
#include "event_connection.h"
#include "io_loop.h"
#include "key_records.h"
#include "records.h"
#include "service.hpp"

using namespace vyx::remote;
namespace fs = std::filesystem;

namespace {

// The port start_service returns. It is 0 until SetUpTestSuite has run; settings and the tests
// that open sockets themselves read it afterwards.
int g_port = 0;

// A client that notes what its hooks receive.
class TestClient : public Client {
public:
    using Client::Client;
    // Hands out a copy made under the lock, so a test can index the result while the network
    // thread goes on adding notes.
    std::vector<std::string> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    void report_connect_error() { on_connect_error(); }
    // Waits until at least n notes exist, for ten seconds at most. The predicate is checked under
    // the lock before any sleeping, so notes that arrived before the call count too. False means
    // the time ran out with fewer notes.
    bool wait_for_notes(std::size_t n) {
        std::unique_lock lock(mutex_);
        return signal_.wait_for(lock, std::chrono::seconds(10), [&] { return notes_.size() >= n; });
    }

protected:
    void note(std::string text) {
        std::lock_guard lock(mutex_);
        notes_.push_back(std::move(text));
        signal_.notify_all();
    }
    void on_key_downloaded(int32_t, int32_t type, const std::string& name) override {
        note("downloaded " + std::to_string(type) + " " + name);
    }
    // std::to_string prints a double with six decimals, so a date of 45000.5 is noted as
    // "45000.500000"; expected texts have to be written that way.
    void on_key_uploaded(int32_t, int32_t type, int32_t stamp, const std::string& name, double datetime) override {
        note("uploaded " + std::to_string(type) + " " + std::to_string(stamp) + " " + name + " " + std::to_string(datetime));
    }
    // The whole list becomes one note, so a waiter counts it once. Type 1 with entries (5, "a")
    // and (6, "b") gives "list 1 5:a 6:b"; no entries gives just "list 1".
    void on_key_list(int32_t, int32_t type, const std::vector<KeyListEntry>& entries) override {
        std::string t = "list " + std::to_string(type);
        for (const auto& e : entries) {
            t += ' ';
            t += std::to_string(e.last_modified);
            t += ':';
            t += e.name;
        }
        note(t);
    }
    void on_key_deleted(int32_t, int32_t type, const std::string& name) override {
        note("deleted " + std::to_string(type) + " " + name);
    }
    void on_login_result(int32_t code, const std::string& message) override {
        // The client's own handling runs before the note is added. A test that has seen the note
        // may therefore check logged_in() or closed() at once; with the two calls swapped those
        // checks would race with the network thread.
        Client::on_login_result(code, message);
        note("login " + std::to_string(code) + " " + message);
    }

private:
    std::mutex mutex_;
    std::condition_variable signal_;
    std::vector<std::string> notes_;
};

// One service runs for the whole suite, while each test gets its own io_context, network thread
// and clients. Test bodies run on the main thread and block on futures or notes that the network
// thread completes.
class Exchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/remote-exchange.XXXXXX";
        const fs::path dir = mkdtemp(pattern);
        fs::create_directories(dir / "keys");
        // The stream is a temporary and is closed at the end of this statement, so the file is
        // complete before the service starts. The working directory is changed before that start
        // as well, so relative paths resolve inside the new directory.
        std::ofstream(dir / "keys" / "_SECURE_.pri", std::ios::binary) << std::string(1024, 'k');
        fs::current_path(dir);
        vyx::remote::test::register_service_functions();
        g_port = vyx::remote::test::start_service();
    }
    static void TearDownTestSuite() { vyx::remote::test::stop_service(); }
    void SetUp() override {
        // The network thread's own loop, polling while replies are due.
        thread_ = std::thread([this] { run_io_loop(io_, std::chrono::microseconds(100)); });
    }
    void TearDown() override {
        // The order matters: the connections are closed while the loop still runs, then the guard
        // is dropped and the loop stopped. The clients are released only after the join, when no
        // network thread can be working with them.
        for (auto& c : clients_) c->close();
        guard_.reset();
        io_.stop();
        thread_.join();
        clients_.clear();
    }

    ConnectionSettings settings(const std::string& user, const std::string& password) {
        ConnectionSettings s;
        s.host = "127.0.0.1";
        s.port = g_port;
        s.user = user;
        s.password = password;
        return s;
    }
    // A connected client, not yet logged in.
    std::shared_ptr<TestClient> connected(const std::string& user = "u", const std::string& password = "pw") {
        auto c = std::make_shared<TestClient>(io_, handler_, settings(user, password));
        auto promise = std::make_shared<ResultPromise>();
        // The future is taken before the promise is handed to connect, and get() then blocks until
        // the attempt is settled. The checks here are EXPECT because a function that returns a
        // value cannot use ASSERT.
        auto f = promise->get_future();
        c->connect(promise);
        EXPECT_EQ(f.get().error, 0);
        // Held here so that TearDown closes the client even when a test ends early at a failed
        // ASSERT.
        clients_.push_back(c);
        return c;
    }
    std::shared_ptr<TestClient> logged_in() {
        auto c = connected();
        Result r = take(*c, c->login_stored());
        LoginReply reply;
        EXPECT_TRUE(login_reply_decode(r.body.view(), reply));
        EXPECT_EQ(reply.status.code, 0);
        return c;
    }
    // Every result taken through here is followed by send_request_done with its id. Code that
    // calls get() on a future itself, as the cancel and close checks do, leaves that step out.
    static Result take(Client& c, ResultFuture f) {
        EXPECT_TRUE(f.wait_for(std::chrono::seconds(10)));
        Result r = f.get();
        c.send_request_done(r.id);
        return r;
    }
    static Result ask(Client& c, int32_t type, std::string_view payload) {
        // The payload is only a view. Callers pass views of temporaries, which is sound because
        // those live until the end of the caller's full expression, and that includes the wait in
        // take.
        return take(c, c.send_request(type, payload.data(), payload.size(), {}));
    }
    static std::string admin(Client& c, const std::string& command) {
        // The terminating zero is sent as part of the command, so "keys" travels as 5 bytes.
        Result r = ask(c, kMsgAdmin, std::string_view(command.c_str(), command.size() + 1));
        return std::string(r.body.view());
    }
    // A service statistic once it reaches the expected value (or after a while).
    static std::string stat_when(const std::string& key, const std::string& expected) {
        // Tries up to 500 times with 10 ms between, about five seconds. The last value read is
        // returned even when it never matched, so the caller's EXPECT shows what the service
        // really had. Meant for messages that bring no reply to wait for.
        std::string v;
        for (int i = 0; i < 500 && (v = vyx::remote::test::service_stat(key)) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return v;
    }

    // Clients are built from io_ and handler_, which are declared before clients_ and so are
    // destroyed after it. Keep that order when adding members.
    boost::asio::io_context io_;
    // Counts as pending work, so the context does not run dry between requests when no operation
    // is outstanding.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    std::thread thread_;
    KQClientHandler handler_;
    std::vector<std::shared_ptr<Client>> clients_;
};

}  // namespace

TEST_F(Exchange, LoginsWithAVersionStoredCredentialsAndExtraFields) {
    auto c = connected("versioned", "pw");
    // The connection has not logged in yet, so this request is its first login and carries the
    // version 2.5, which the service statistic shows with six decimals.
    const Stream versioned = login_request_encode_version("versioned", "pw", 2.5);
    LoginReply reply;
    ASSERT_TRUE(login_reply_decode(ask(*c, kMsgLogin, versioned.view()).body.view(), reply));
    EXPECT_EQ(reply.status.code, 0);
    // The configuration text arrives unparsed: mixed line ends, a line without '=', one with an
    // empty name and one with an empty value all come through as they are.
    EXPECT_EQ(reply.user_config, "a=1\r\nb=2\nc\n=x\nk=");
    EXPECT_EQ(vyx::remote::test::service_stat("loginver"), "2.500000");

    // A login record with the fields only a service reads.
    VYX_State* L = thread_host_state();
    HostValue v(L);
    Hash* t = VYX_ForceTable(L, v.get(), 4);
    // Each field is given its own key as its value, except the password, which has to be "pw".
    // That is why the statistic reads "captcha:captcha" and so on: a value stored under the wrong
    // key would show.
    for (const char* key : {"username", "password", "captcha", "hinf", "sinfo"})
        VYX_SetString(L, VYX_HashSetSZString(L, t, key), std::string(key) == "password" ? "pw" : key);
    VYX_SetReal(L, VYX_HashSetSZString(L, t, "ver"), 0);
    ask(*c, kMsgLogin, serialise(L, v.get()).view());
    EXPECT_EQ(vyx::remote::test::service_stat("loginextras"), "captcha:captcha hinf:hinf sinfo:sinfo");

    auto stored = connected("stored", "pw");
    ASSERT_TRUE(login_reply_decode(take(*stored, stored->login_stored()).body.view(), reply));
    EXPECT_EQ(reply.status.code, 0);
    EXPECT_EQ(vyx::remote::test::service_stat("login"), "stored");
    EXPECT_EQ(vyx::remote::test::service_stat("peer"),
              "127.0.0.1:" + std::to_string(stored->socket().local_endpoint().port()));
}

TEST_F(Exchange, ALoginWithoutAWaiterIsTakenAsItsReplyArrives) {
    auto good = std::make_shared<TestClient>(io_, handler_, settings("u", "pw"));
    auto bad = std::make_shared<TestClient>(io_, handler_, settings("u", "wrong"));
    // The sockets are connected directly and on_connect_login is called by hand, so no promise or
    // future is involved. The outcome can be seen only through on_login_result and the state it
    // leaves in the client.
    for (auto& c : {good, bad}) {
        clients_.push_back(c);
        c->socket().connect({boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(g_port)});
        c->on_connect_login();
    }
    ASSERT_TRUE(good->wait_for_notes(1));
    // The message is empty, and the blank that note puts after the code remains at the end.
    EXPECT_EQ(good->notes()[0], "login 0 ");
    EXPECT_TRUE(good->logged_in());
    EXPECT_FALSE(good->closed());
    ASSERT_TRUE(bad->wait_for_notes(1));
    EXPECT_EQ(bad->notes()[0], "login 3 bad password");
    EXPECT_TRUE(bad->closed());  // a refused login ends the connection
    EXPECT_EQ(bad->remote_port(), g_port);  // known after the socket is gone
}

TEST_F(Exchange, TheTypeThreeNoticeAndTheUnusedHooks) {
    auto c = logged_in();
    c->send_type3_notice();
    // No future comes with this notice, so the test polls the service's statistic until the
    // message has been counted.
    EXPECT_EQ(stat_when("type3", "1"), "1");
    EXPECT_EQ(c->login_hook(), 0);
    testing::internal::CaptureStderr();
    c->report_connect_error();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "connect error!\n");
}

TEST_F(Exchange, KeysAreUploadedDownloadedListedAndDeleted) {
    auto c = logged_in();
    StatusRecord status;
    int32_t type = 0, stamp = 0;
    std::string name;
    double datetime = 0;
    // The stamp the service assigns here is reused for the rest of the test: in the expected date,
    // the download, the list and both deletions. A stamp of 3, for instance, would mean a date of
    // 45003.25.
    ASSERT_TRUE(key_stamp_reply_decode(ask(*c, kMsgKeyUpload, key_upload_encode(1, "k1", "secret", 1, 0).view()).body.view(),
                                       status, type, stamp, name, datetime));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(name, "k1");
    EXPECT_EQ(datetime, 45000.25 + stamp);
    EXPECT_EQ(vyx::remote::test::service_stat("keyupload"), "k1 secret auto-save");
    // The fourth argument is the auto-save flag: 1 above is reported as "auto-save", 0 here as "no
    // auto-save". This key has type 2, so the list of type 1 further down holds k1 alone.
    ask(*c, kMsgKeyUpload, key_upload_encode(2, "k2", "other", 0, 44000).view());
    EXPECT_EQ(vyx::remote::test::service_stat("keyupload"), "k2 other no auto-save");

    ByteBuffer data;
    int32_t got_type = 0, got_stamp = 0;
    std::string got_name;
    double got_datetime = -1;
    ASSERT_TRUE(key_data_decode(ask(*c, kMsgKeyDownload, key_name_encode(1, "k1").view()).body.view(), status, got_type,
                                got_stamp, got_name, data, got_datetime));
    EXPECT_EQ(data.view(), "secret");
    EXPECT_EQ(got_stamp, stamp);
    EXPECT_EQ(got_name, "k1");
    EXPECT_EQ(got_datetime, -1);  // the reply carries no date: the output is left alone
    // A refused download makes the decoder return false but still fills in the status, so the code
    // and message can be read afterwards.
    EXPECT_FALSE(key_data_decode(ask(*c, kMsgKeyDownload, key_name_encode(1, "none").view()).body.view(), status,
                                 got_type, got_stamp, got_name, data));
    EXPECT_EQ(status.code, 5);
    EXPECT_EQ(status.message, "no such key");

    std::vector<KeyListEntry> entries;
    std::vector<double> dates;
    ASSERT_TRUE(key_list_decode(ask(*c, kMsgKeyList, key_type_encode(1).view()).body.view(), status, type, entries, &dates));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "k1");
    EXPECT_EQ(entries[0].last_modified, stamp);
    EXPECT_TRUE(dates.empty());

    EXPECT_TRUE(key_name_reply_decode(ask(*c, kMsgKeyDelete, key_version_encode(1, stamp, "k1").view()).body.view(), status,
                                      type, name));
    EXPECT_EQ(name, "k1");
    // The same name and stamp again: the first deletion removed the key, so this one is refused
    // with code 6.
    EXPECT_FALSE(key_name_reply_decode(ask(*c, kMsgKeyDelete, key_version_encode(1, stamp, "k1").view()).body.view(), status,
                                       type, name));
    EXPECT_EQ(status.code, 6);

    // A key without a name comes back in the stamp's error form, with its bytes.
    EXPECT_FALSE(key_stamp_reply_decode(ask(*c, kMsgKeyUpload, key_upload_encode(1, "", "xyz", 1, 0).view()).body.view(),
                                        status, type, stamp, name));
    EXPECT_EQ(status.code, -10);
    EXPECT_EQ(status.message, "no key name");
}

TEST_F(Exchange, UnsolicitedKeyMessagesReachTheirHooks) {
    auto c = logged_in();
    EXPECT_EQ(admin(*c, "keys"), "ok:keys");
    // Waiting for all four notes before looking leaves open whether the hooks run before or after
    // the reply to "keys". The checks by index then also fix the order in which the messages are
    // delivered.
    ASSERT_TRUE(c->wait_for_notes(4));
    const auto notes = c->notes();
    EXPECT_EQ(notes[0], "downloaded 1 k1");
    EXPECT_EQ(notes[1], "uploaded 1 7 k2 45000.500000");
    EXPECT_EQ(notes[2], "list 1 5:a 6:b");
    EXPECT_EQ(notes[3], "deleted 2 k3");
}

TEST_F(Exchange, DateRepliesAndCatalogues) {
    auto c = logged_in();
    StatusRecord status;
    std::string datetime;
    // The reply here is an encoded record rather than text. admin keeps its full length, so zero
    // bytes inside it do not cut it short.
    ASSERT_TRUE(datetime_reply_decode(admin(*c, "datetime"), status, datetime));
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(datetime, "2024-05-06 07:08:09");

    VYX_State* L = thread_host_state();
    HostValue v(L);
    ASSERT_TRUE(decode_payload(L, admin(*c, "catalogue"), v));
    auto part = [&](const char* key) { return member(L, v.get(), key); };
    int32_t count = -1;
    EXPECT_TRUE(row_list_check(part("functions"), count));
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(row_list_check(part("ids"), count));  // rows 0 and 2
    // The count is the number of rows, 2, and not the highest index plus one, which would be 3. It
    // is set even though the check fails because of the gap at 1.
    EXPECT_EQ(count, 2);
    std::string_view id, name, caption;
    EXPECT_FALSE(id_name_row_get(part("functions"), 0, id, name));  // its id is an int32
    ASSERT_TRUE(id_name_row_get(part("items"), 1, id, name));
    EXPECT_EQ(id, "B2");
    EXPECT_EQ(name, "second");
    int32_t act = 0, number = 0, kind = 0;
    ASSERT_TRUE(id_name_act_row_get(part("acts"), 0, id, name, act));
    EXPECT_EQ(name, "act x");
    EXPECT_EQ(act, 7);
    ASSERT_TRUE(id_row_get(part("ids"), 2, id));
    EXPECT_EQ(id, "gap");
    EXPECT_FALSE(id_row_get(part("ids"), 1, id));
    ASSERT_TRUE(caption_row_get(part("captions"), 0, number, kind, caption));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(caption, "Caption five");
    EXPECT_EQ(member_string(L, v.get(), "group"), "group one");
    EXPECT_EQ(member_string(L, v.get(), "body"), "body text");
}

// The loop polls only while replies are due: every request counts as due until it is answered,
// cancelled or failed with its connection, so that an idle network thread never polls on.
TEST_F(Exchange, RequestsAreDueUntilAnsweredCancelledOrFailed) {
    auto c = logged_in();
    // use_service yields the one instance that belongs to this io_context. Each test has its own
    // context, so the numbers are not mixed with those of other tests.
    const DueReplies& due = boost::asio::use_service<DueReplies>(io_);
    EXPECT_EQ(due.due(), 0);
    // The login has already been counted, so later checks compare with this starting value.
    const uint64_t answered = due.answered();
    EXPECT_EQ(admin(*c, "echo x"), "ok:echo x");
    EXPECT_EQ(due.due(), 0);
    EXPECT_EQ(due.answered(), answered + 1);

    VYX_State* L = thread_host_state();
    TObject* request = run_request_new(L, "svc_flag(\"never\"); return 0;");
    const Stream never = serialise(L, request);
    // The stream holds its own bytes, so the request object can be freed now and the same bytes
    // sent three times below.
    VYX_FreeObj(L, request);
    int32_t id = 0;
    // The last argument receives the request's id, which cancel_request needs. A cancelled request
    // ends with status 2, while those lost with the connection below end with error 1.
    ResultFuture cancelled = c->send_request(kMsgRunFunc, never.data(), never.size(), {}, &id);
    EXPECT_EQ(due.due(), 1);
    EXPECT_TRUE(c->cancel_request(id));
    EXPECT_EQ(cancelled.get().status, 2);
    EXPECT_EQ(due.due(), 0);

    ResultFuture failed = c->send_request(kMsgRunFunc, never.data(), never.size(), {});
    ResultFuture also_failed = c->send_request(kMsgRunFunc, never.data(), never.size(), {});
    EXPECT_EQ(due.due(), 2);
    c->close();
    EXPECT_EQ(failed.get().error, 1);
    EXPECT_EQ(also_failed.get().error, 1);
    EXPECT_EQ(due.due(), 0);
    // Only the echo was answered. Cancelling one request and failing two brought due() back to 0
    // without raising this count.
    EXPECT_EQ(due.answered(), answered + 1);
}

TEST_F(Exchange, RunRequestsBuiltFieldByFieldAndTheirReplies) {
    auto c = logged_in();
    VYX_State* L = thread_host_state();
    // The program adds both parameters, 2 + 0.5, so the reply's data must be the real 2.5.
    TObject* request = run_request_new(L, "return GetSysParam(\"n\") + GetSysParam(\"r\");");
    run_request_set_int(L, request, "n", 2);
    run_request_set_real(L, request, "r", 0.5);
    run_request_set_text(L, request, "t", "x");
    run_request_set_int(L, request, "t", 3);  // replaces the text
    const Stream stream = serialise(L, request);
    VYX_FreeObj(L, request);
    RunReplyValues values;
    ASSERT_TRUE(run_reply_decode(ask(*c, kMsgRunFunc, stream.view()).body.view(), values));
    EXPECT_EQ(values.status.code, 0);
    ASSERT_EQ(vyx_type(values.data), VT_REAL);
    EXPECT_EQ(vyx_payload_real(values.data), 2.5);
    ASSERT_EQ(vyx_type(values.env), VT_TABLE);
    EXPECT_EQ(VYX_HashCount(static_cast<Hash*>(vyx_payload_ptr(values.env))), 0);
    // Both decoded values belong to the caller, the empty environment table included.
    VYX_FreeObj(L, values.data);
    VYX_FreeObj(L, values.env);
    EXPECT_EQ(vyx::remote::test::service_stat("name"), "GetSysParam");
    // "@FindRule@" is not set in this test; run_request_new puts it there. The number 3 under "t"
    // shows that a second set under the same name replaces the value together with its type.
    EXPECT_EQ(vyx::remote::test::service_stat("sysparam"),
              "array(\"@FindRule@\":0,\"n\":2,\"r\":0.5,\"t\":3)");

    // A background-run handle is answered with a status.
    StatusRecord status;
    // Starts at a value the reply does not carry, so the 0 below can only come from the decoder.
    status.code = 99;
    EXPECT_TRUE(status_reply_decode_stream(ask(*c, kMsgStopBackground, bgrun_handle_encode(1.5).view()).body.view(), status));
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(vyx::remote::test::service_stat("handle"), "1.500000");
}

TEST_F(Exchange, EventMessagesAndAnEncodedRequestBody) {
    auto c = std::make_shared<EventConnection>(io_, handler_);
    c->socket().connect({boost::asio::ip::address_v4::loopback(), static_cast<uint16_t>(g_port)});
    c->set_event_id(9);
    // All zeros at first, so the five characters of "?ping", copied without their terminator, are
    // still followed by a zero.
    uint8_t block[kEventBlockSize] = {};
    std::memcpy(block, "?ping", 5);
    boost::system::error_code ec;
    c->event_packet_exchange(block, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(c->event_id(), 42);
    EXPECT_EQ(c->event_text(), "answer to ping");
    const int32_t ids[] = {1, 2, 3};
    c->event_ids_send(ids, 3, ec);
    // Five bytes are "note" and its terminating zero, which together cover all of the earlier
    // "?ping".
    std::memcpy(block, "note", 5);
    c->event_packet_send(block);
    c->event_close_send(ec);
    ASSERT_FALSE(ec);
    // The exchange took over the answer's event id, so the close carries it.
    EXPECT_EQ(stat_when("events", "packet ?ping; ids 1 2 3; packet note; close 42"),
              "packet ?ping; ids 1 2 3; packet note; close 42");

    // An administration request whose body is ciphered with the default key: the service's
    // stream reader decodes it before dispatch.
    const uint8_t head[kBodyHeadSize] = {0x04, 0x03, 0, 0, 4, 0, 0, 0};  // 772
    const auto key = read_key_file(reinterpret_cast<const uint8_t*>("\0"), false);
    ASSERT_TRUE(key.has_value());
    ByteBuffer body;
    ASSERT_TRUE(encode_request_body(head, 7, &*key, "hello", 6, body));
    Header h = bare_header();
    write_i32(&h[kOffRequestId], 555);
    // The same kind, 7, that the body was encoded with, and below it the length of the encoded
    // body rather than of the 6 plain bytes. The header has to describe the bytes that follow it.
    write_u32(&h[kOffBodyKind], 7);
    write_i32(&h[kOffBodyLength], static_cast<int32_t>(body.size()));
    boost::asio::write(c->socket(), std::array{boost::asio::buffer(h), boost::asio::buffer(body.data(), body.size())});
    Header reply{};
    boost::asio::read(c->socket(), boost::asio::buffer(reply));
    // The reply is read in two steps because its body length is known only from the header. Each
    // read blocks until its buffer is full.
    std::string reply_body(static_cast<std::size_t>(read_i32(&reply[kOffBodyLength])), '\0');
    boost::asio::read(c->socket(), boost::asio::buffer(reply_body));
    EXPECT_EQ(read_i32(&reply[kOffRequestId]), 555);
    // The reply's body begins with a head of kBodyHeadSize bytes, and the text follows it without
    // a terminating zero.
    EXPECT_EQ(reply_body.substr(kBodyHeadSize), "ok:hello");
    c->close();
}
