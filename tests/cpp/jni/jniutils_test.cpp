/*
 * Tests the JNI helpers without a Java VM by handing them a JNIEnv whose function table is filled
 * with small fakes. The fakes answer from one global record, which a test sets up before calling a
 * helper and reads afterwards to see which classes were looked up, what was stored and what was
 * thrown. The fixture replaces that record before each of its tests, and tests that need a second
 * scenario replace it again halfway. The exception translation needs no environment, so its test
 * runs outside the fixture.
 */
#include "jni/JniUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/errormsg.h"
#include "segmenter/bptsegmenter.h"

using bpt::jni::JavaFailure;
using bpt::jni::PeerFields;
using bpt::jni::resolvePeerFields;
using bpt::jni::runCatching;

namespace {

// A stand-in for the VM: one object with a long field "peer" and a companion object field
// "cleanup", whose class has a long field "peer" too, and a record of what the code under test
// asked for. Only the JNI functions that JniUtils calls are filled in.
struct FakeVm {
    bool hasField = true;
    bool hasCompanion = true;
    jlong field = 0;
    jlong companionField = 0;
    // Counts writes to the object and to its companion alike, so one set with a companion adds
    // two.
    int setFieldCalls = 0;
    int localRefsDeleted = 0;
    bool classExists = true;
    // Holds each name passed to FindClass in call order, including those whose lookup then fails.
    std::vector<std::string> classesLookedUp;
    std::string thrownClass;
    std::string thrownMessage;
};
// Global because the JNI table holds plain function pointers: the lambdas stored there cannot
// capture, so they have no other way to reach the state.
FakeVm glob_vm;

// Distinct non-null handles the fake hands out.
jclass fakeClass() { return reinterpret_cast<jclass>(0x1000); }
jfieldID fakeField() { return reinterpret_cast<jfieldID>(0x2000); }
jfieldID fakeCompanionField() { return reinterpret_cast<jfieldID>(0x2001); }
jfieldID fakeCompanionPeerField() { return reinterpret_cast<jfieldID>(0x2002); }
jclass fakeCompanionClass() { return reinterpret_cast<jclass>(0x1001); }
jobject fakeCompanion() { return reinterpret_cast<jobject>(0x4000); }

// Nearly all names share one class handle, so ThrowNew cannot tell from its jclass which class is
// meant; it takes the name of the latest lookup instead.
std::string glob_lastClassName;

// Entries not assigned below stay null after the memset, so a helper that starts to use another
// JNI function crashes here until a fake for it is added.
JNINativeInterface_ makeTable() {
    JNINativeInterface_ l_table;
    std::memset(&l_table, 0, sizeof l_table);
    l_table.GetObjectClass = [](JNIEnv*, jobject) { return fakeClass(); };
    l_table.GetFieldID = [](JNIEnv*, jclass cls, const char* name, const char* sig) -> jfieldID {
        if (cls == fakeCompanionClass()) {
            return std::strcmp(name, "peer") == 0 && std::strcmp(sig, "J") == 0 ? fakeCompanionPeerField() : nullptr;
        }
        // The signature is the companion's class name wrapped as an object descriptor: a/B$C
        // becomes La/B$C; and any other spelling finds no field.
        if (glob_vm.hasCompanion && std::strcmp(name, "cleanup") == 0 && std::strcmp(sig, "La/B$C;") == 0)
            return fakeCompanionField();
        const bool l_match = glob_vm.hasField && std::strcmp(name, "peer") == 0 && std::strcmp(sig, "J") == 0;
        return l_match ? fakeField() : nullptr;
    };
    l_table.DeleteLocalRef = [](JNIEnv*, jobject) { ++glob_vm.localRefsDeleted; };
    // Chooses the value by object alone and does not check the field ID; the setter below does
    // check it.
    l_table.GetLongField = [](JNIEnv*, jobject obj, jfieldID) {
        return obj == fakeCompanion() ? glob_vm.companionField : glob_vm.field;
    };
    l_table.SetLongField = [](JNIEnv*, jobject obj, jfieldID field, jlong value) {
        if (obj == fakeCompanion()) {
            // A field ID belongs to the class it was looked up in, so the companion's copy has to
            // be written through its own ID, not the owner's.
            EXPECT_EQ(field, fakeCompanionPeerField());
            glob_vm.companionField = value;
        } else {
            EXPECT_EQ(field, fakeField());
            glob_vm.field = value;
        }
        ++glob_vm.setFieldCalls;
    };
    l_table.GetObjectField = [](JNIEnv*, jobject, jfieldID field) -> jobject {
        EXPECT_EQ(field, fakeCompanionField());
        return fakeCompanion();
    };
    l_table.FindClass = [](JNIEnv*, const char* name) -> jclass {
        glob_lastClassName = name;
        glob_vm.classesLookedUp.push_back(name);
        if (!glob_vm.classExists) return nullptr;
        return std::strcmp(name, "a/B$C") == 0 ? fakeCompanionClass() : fakeClass();
    };
    l_table.ThrowNew = [](JNIEnv*, jclass, const char* message) -> jint {
        glob_vm.thrownClass = glob_lastClassName;
        glob_vm.thrownMessage = message == nullptr ? "<null>" : message;
        return 0;
    };
    return l_table;
}

class JniUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        glob_vm = FakeVm();
        // In C++ a JNIEnv is a struct that reaches its functions through this pointer, so the
        // table is a fixture member and lives as long as the environment.
        m_env.functions = &m_table;
    }
    JNINativeInterface_ m_table = makeTable();
    JNIEnv m_env{};
    // An opaque handle that is never dereferenced; it only has to differ from fakeCompanion(), by
    // which the fakes tell the two objects apart.
    jobject m_obj = reinterpret_cast<jobject>(0x3000);
};

// Counts destructions, to see that del destroys exactly the object it holds.
struct Tracked {
    static int destroyed;
    ~Tracked() { ++destroyed; }
};
// Static, so the count carries over between tests; a test that reads it sets it to zero first.
int Tracked::destroyed = 0;

}  // namespace

TEST(RunCatching, TurnsEveryExceptionIntoAJavaFailure) {
    struct Case {
        const char* name;
        std::function<void()> work;
        const char* className;
        const char* message;
    };
    const Case l_cases[] = {
        {"library fault", [] { ErrorMsg("neighbourhoods_ExtractReg -> TOO MANY REGIONS!"); },
         "java/lang/RuntimeException", "neighbourhoods_ExtractReg -> TOO MANY REGIONS!"},
        {"other runtime_error", [] { throw std::overflow_error("too big"); }, "java/lang/RuntimeException", "too big"},
        {"allocation failure", [] { throw std::bad_alloc(); }, "java/lang/RuntimeException",
         "out of native memory (std::bad_alloc)"},
        {"image too large", [] { throw NotEnoughMemoryError("BptSegmenter::init(...) -> Not enough memory: ..."); },
         "java/lang/RuntimeException", "BptSegmenter::init(...) -> Not enough memory: ..."},
        {"logic error", [] { throw std::out_of_range("index 9"); }, "java/lang/RuntimeException", "index 9"},
        {"not an exception", [] { throw 42; }, "java/lang/RuntimeException", "unknown native exception"},
        {"cancel by a listener", [] { throw CancelledError(); }, "java/util/concurrent/CancellationException",
         "init cancelled by its progress listener"},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        const std::optional<JavaFailure> l_failure = runCatching(l_case.work);
        // ASSERT rather than EXPECT, because the lines below dereference the optional.
        ASSERT_TRUE(l_failure.has_value());
        EXPECT_STREQ(l_failure->className, l_case.className);
        EXPECT_EQ(l_failure->message, l_case.message);
    }
    // The success path: the work runs exactly once and no failure comes back.
    int l_runs = 0;
    EXPECT_FALSE(runCatching([&] { ++l_runs; }).has_value());
    EXPECT_EQ(l_runs, 1);
}

// The fields come from the named class, never from the instance (whose runtime class may be a
// subclass that hides them); a missing class or field reports failure with its error pending.
TEST_F(JniUtilsTest, ResolvesTheFieldsFromTheNamedClass) {
    PeerFields l_fields;
    ASSERT_TRUE(resolvePeerFields(&m_env, "a/B", "peer", "cleanup", "a/B$C", l_fields));
    EXPECT_EQ(glob_vm.classesLookedUp, (std::vector<std::string>{"a/B", "a/B$C"}));
    EXPECT_EQ(l_fields.handle, fakeField());
    EXPECT_EQ(l_fields.companion, fakeCompanionField());
    EXPECT_EQ(l_fields.companionHandle, fakeCompanionPeerField());
    // One local reference for each of the two class lookups.
    EXPECT_EQ(glob_vm.localRefsDeleted, 2);

    PeerFields l_plain;
    ASSERT_TRUE(resolvePeerFields(&m_env, "a/B", "peer", nullptr, nullptr, l_plain));
    EXPECT_EQ(l_plain.handle, fakeField());
    EXPECT_EQ(l_plain.companion, nullptr);

    struct Missing {
        const char* name;
        bool classExists, hasField, hasCompanion;
    };
    for (const Missing& l_case : {Missing{"no class", false, true, true}, Missing{"no field", true, false, true},
                                  Missing{"no companion", true, true, false}}) {
        SCOPED_TRACE(l_case.name);
        glob_vm = FakeVm();
        glob_vm.classExists = l_case.classExists;
        glob_vm.hasField = l_case.hasField;
        glob_vm.hasCompanion = l_case.hasCompanion;
        PeerFields l_untouched;
        // In the "no companion" case the handle field itself can be found, yet the output's handle
        // must stay null: a failed resolve does not hand back a half-filled result.
        EXPECT_FALSE(resolvePeerFields(&m_env, "a/B", "peer", "cleanup", "a/B$C", l_untouched));
        EXPECT_EQ(l_untouched.handle, nullptr);
    }
}

TEST_F(JniUtilsTest, SetAndDelWriteTheFieldAndItsCompanionCopy) {
    PeerFields l_fields;
    ASSERT_TRUE(resolvePeerFields(&m_env, "a/B", "peer", "cleanup", "a/B$C", l_fields));
    Tracked::destroyed = 0;
    // The peer owns this object from set onwards; del is what frees it, so the test has no delete
    // of its own.
    Tracked* l_pObject = new Tracked;
    JniPeer<Tracked>::set(&m_env, m_obj, l_fields, l_pObject);
    ASSERT_NE(glob_vm.field, 0);
    EXPECT_EQ(glob_vm.companionField, glob_vm.field);
    EXPECT_EQ(JniPeer<Tracked>::get(&m_env, m_obj, l_fields), l_pObject);

    JniPeer<Tracked>::del(&m_env, m_obj, l_fields);
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(glob_vm.field, 0);
    EXPECT_EQ(glob_vm.companionField, 0);
    EXPECT_EQ(JniPeer<Tracked>::get(&m_env, m_obj, l_fields), nullptr);

    // Taken after the first del, so the comparison shows whether a second del writes anything,
    // even a zero over a zero.
    const int l_sets = glob_vm.setFieldCalls;
    JniPeer<Tracked>::del(&m_env, m_obj, l_fields);  // nothing held: no field is written
    EXPECT_EQ(glob_vm.setFieldCalls, l_sets);
    EXPECT_EQ(Tracked::destroyed, 1);

    // Without a companion only the field is written.
    const PeerFields l_plain{fakeField(), nullptr, nullptr};
    JniPeer<Tracked>::set(&m_env, m_obj, l_plain, new Tracked);
    EXPECT_NE(glob_vm.field, 0);
    EXPECT_EQ(glob_vm.companionField, 0);
    // Receives only the number, with no environment or object, so it frees the object but cannot
    // clear the field. The count goes from 1 to 2.
    JniPeer<Tracked>::destroy(glob_vm.field);  // what the cleanup action does with its copy
    EXPECT_EQ(Tracked::destroyed, 2);
    // A zero handle means nothing is held, so the count stays at 2.
    JniPeer<Tracked>::destroy(0);
    EXPECT_EQ(Tracked::destroyed, 2);
}

TEST_F(JniUtilsTest, ThrowRaisesTheNamedClassOrLeavesTheLookupError) {
    JniThrow(&m_env, "java/lang/RuntimeException", "boom");
    EXPECT_EQ(glob_vm.thrownClass, "java/lang/RuntimeException");
    EXPECT_EQ(glob_vm.thrownMessage, "boom");
    EXPECT_EQ(glob_vm.localRefsDeleted, 1);

    // Clears what the first throw recorded, so the empty class name below proves that ThrowNew was
    // not called.
    glob_vm = FakeVm();
    glob_vm.classExists = false;
    JniThrow(&m_env, "no/such/Class", "lost");
    EXPECT_EQ(glob_vm.thrownClass, "");
    // The lookup gave no class, so there is no local reference to release.
    EXPECT_EQ(glob_vm.localRefsDeleted, 0);
}
