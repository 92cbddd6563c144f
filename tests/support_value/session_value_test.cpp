/*
 * Tests host values that carry a session id in a boxed payload, and the guards that turn C++
 * exceptions into script errors. The suite registers its payload types once; each test then
 * creates boxes, stores them in fixture records and watches their destruction through a registry
 * of live ids and a log of removals, both shared by the whole suite. The boundary tests throw
 * inside guarded callables, check the fallback result and read the pending error, which also
 * clears it for the next check.
 */
#include <set>
#include <stdexcept>

#include "host_fixture.h"
#include "value/boundary.h"
#include "value/session_value.h"
#include "value/table_writers.h"

namespace vyx::test {
namespace {

struct Widget {};

std::multiset<std::string>& registry() {
    static std::multiset<std::string> ids;
    return ids;
}
std::vector<std::string>& removals() {
    static std::vector<std::string> log;
    return log;
}

struct WidgetSessionType {
    using Object = Widget;
    static constexpr const char* type_name = "$testsession";
    // Runs while a value is being destroyed, so nothing may be thrown from here. The call is
    // logged before the lookup, so removing an unknown id is seen too.
    static void remove(const char* id) noexcept {
        removals().push_back(id);
        auto it = registry().find(id);
        // Erasing by iterator takes out one entry; erasing by key would drop every equal id from
        // the multiset.
        if (it != registry().end()) registry().erase(it);
    }
};

// A type whose name starts with the test type's name.
struct LongerNameType {
    using Object = Widget;
    // A comparison limited to the length of "$testsession" would accept this name as well.
    static constexpr const char* type_name = "$testsessionlonger";
    static void remove(const char*) noexcept {}
};

// A payload of the key-naming kind, with its own callbacks.
struct KeyedPayload {
    virtual ~KeyedPayload() = default;
    std::string key;
};

class SessionTest : public HostTest {
protected:
    static void SetUpTestSuite() {
        session_type_register<WidgetSessionType>();
        session_type_register<LongerNameType>();
        VYX_RegisterAnyMan(
            "$keyedtest",
            VYX_NewAnyMan(
                "$keyedtest", [](VYX_State*, TObject*, int) -> void* { return new KeyedPayload(); },
                [](VYX_State*, void* p) { delete static_cast<KeyedPayload*>(p); }, nullptr, nullptr,
                nullptr));
    }
    void SetUp() override {
        HostTest::SetUp();
        // Values left to TearDown log their removal after the test body has ended, so both records
        // must be emptied before the next test starts.
        registry().clear();
        removals().clear();
    }
    // Calls the type's member callback on v.
    static int member(TObject* v, const char* name, TObject* result, int is_set) {
        AnyBox* box = VYX_GetAny(v);
        // The callback gets no state and no further arguments, so it has to answer from the value
        // and the member name alone.
        return box->manager->member(nullptr, v, name, nullptr, 0, result, is_set);
    }
};

TEST_F(SessionTest, ValueCarriesItsIdAndRemovesItWhenDropped) {
    registry().insert("s1");
    TObject* result = local();
    TableRef r = TableRef::result_pair(L, result);
    // Key 0 takes the number, and the payload stored below is read back from key 1.
    r.table_set_int(0, 0);
    AnyBox* box = session_value_new<WidgetSessionType>(L, std::string("s1"));
    ASSERT_NE(box, nullptr);
    r.table_set_payload_any(box);
    TObject* value = VYX_HashGetInt(r.table, 1);

    auto* payload = session_from_any<WidgetSessionType>(VYX_GetAny(value));
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->id, "s1");

    for (const char* name : {"id", "name", "anything"}) {
        TObject* out = local();
        EXPECT_EQ(member(value, name, out, 0), 1);
        EXPECT_EQ(text_of(out), "s1");
    }
    TObject* assigned = str("other");
    // Assignment reports success with 1 but is ignored, so a script cannot change which session
    // the value will remove.
    EXPECT_EQ(member(value, "id", assigned, 1), 1);
    EXPECT_EQ(payload->id, "s1");

    // Freeing the pair also frees the element inside it. Exactly one removal is expected, as a
    // second could hit a session that reused the id.
    VYX_FreeObjectContent(L, result);  // drops the value: destroy removes the id
    EXPECT_EQ(removals(), std::vector<std::string>{"s1"});
    EXPECT_TRUE(registry().empty());
}

TEST_F(SessionTest, RecognisesTheTypeByExactName) {
    TObject* v = local();
    VYX_SetTypeAny(L, v, session_value_new<WidgetSessionType>(L, std::string("x")));
    AnyBox* box = VYX_GetAny(v);
    // the host keeps its own copy of the name: recognised by its bytes
    ASSERT_NE(box->manager->type_name, WidgetSessionType::type_name);
    EXPECT_NE(session_from_any<WidgetSessionType>(box), nullptr);
    EXPECT_EQ(session_from_any<LongerNameType>(box), nullptr);

    TObject* longer = local();
    VYX_SetTypeAny(L, longer, session_value_new<LongerNameType>(L, std::string("y")));
    EXPECT_EQ(session_from_any<WidgetSessionType>(VYX_GetAny(longer)), nullptr);
    EXPECT_EQ(session_from_any<WidgetSessionType>(nullptr), nullptr);
}

TEST_F(SessionTest, PayloadWithoutIdIsRemovedUnderTheEmptyId) {
    TObject* v = local();
    // Making the box directly through the host gives the payload no id. Its removal must still
    // pass "" rather than null, because the log builds a std::string from it.
    VYX_SetTypeAny(L, v, VYX_NewAny(L, WidgetSessionType::type_name, nullptr, 0));
    VYX_FreeObjectContent(L, v);
    EXPECT_EQ(removals(), std::vector<std::string>{""});
}

TEST_F(SessionTest, NamedFormSetsTheKeyOfAnotherPayload) {
    TObject* v = local();
    AnyBox* box = session_value_new<KeyedPayload>(L, "$keyedtest", std::string("dbsession$1"));
    ASSERT_NE(box, nullptr);
    VYX_SetTypeAny(L, v, box);
    auto* p = session_payload_from_any<KeyedPayload>(VYX_GetAny(v), "$keyedtest");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->key, "dbsession$1");
    // The asked name is one character short, which checks that a mere prefix of the registered
    // name is refused too.
    EXPECT_EQ(session_payload_from_any<KeyedPayload>(VYX_GetAny(v), "$keyedtes"), nullptr);
}

TEST_F(SessionTest, FailedCreationGivesNullAndANilSlot) {
    EXPECT_EQ(session_value_new<KeyedPayload>(L, "$notregistered", std::string("k")), nullptr);
    TObject* result = local();
    TableRef r = TableRef::result_pair(L, result);
    // A null box is accepted and key 1 reads as nil, so a failed creation can be passed on without
    // a check in between.
    r.table_set_payload_any(nullptr);
    EXPECT_EQ(VYX_GetType(VYX_HashGetInt(r.table, 1)), VT_NIL);
}

class BoundaryTest : public HostTest {};

TEST_F(BoundaryTest, ExceptionsBecomeScriptErrors) {
    EXPECT_EQ(guarded_call(L, [] { throw std::runtime_error("broken input"); }), 0);
    EXPECT_EQ(take_error(), "broken input");
    // An int is not a std::exception and has no text of its own, so the fixed message is reported.
    EXPECT_EQ(guarded_call(L, []() -> int { throw 255; }), 0);
    EXPECT_EQ(take_error(), kUnknownErrorMessage);
    // A callable that returns nothing counts as success and gives 1, while one with a result has
    // it passed on. The 0 below is therefore not an error, and none is pending.
    EXPECT_EQ(guarded_call(L, [] {}), 1);
    EXPECT_EQ(guarded_call(L, [] { return 0; }), 0);
    EXPECT_EQ(take_error(), "");

    EXPECT_EQ(guarded_create(L, []() -> void* { throw std::bad_alloc(); }), nullptr);
    EXPECT_EQ(take_error(), kOutOfMemoryMessage);
    guarded_destroy(L, [] { throw std::logic_error("in destroy"); });
    EXPECT_EQ(take_error(), "in destroy");
    // Without a state there is nowhere to report, but the exception must still not leave the
    // guard.
    guarded_destroy(nullptr, [] { throw std::logic_error("nobody hears"); });
    EXPECT_EQ(guarded(L, -1.0, []() -> double { throw std::range_error("r"); }), -1.0);
    EXPECT_EQ(take_error(), "r");
}

}  // namespace
}  // namespace vyx::test
