#include "jni/JniUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "common/errormsg.h"

namespace {

// A stand-in for the VM: one object with at most one long field, and a record of what the
// code under test asked for. Only the JNI functions that JniUtils calls are filled in.
struct FakeVm {
    bool hasField = true;
    jlong field = 0;
    int setFieldCalls = 0;
    int localRefsDeleted = 0;
    bool classExists = true;
    std::string thrownClass;
    std::string thrownMessage;
};
FakeVm glob_vm;

// Distinct non-null handles the fake hands out.
jclass fakeClass() { return reinterpret_cast<jclass>(0x1000); }
jfieldID fakeField() { return reinterpret_cast<jfieldID>(0x2000); }

std::string glob_lastClassName;

JNINativeInterface_ makeTable() {
    JNINativeInterface_ l_table;
    std::memset(&l_table, 0, sizeof l_table);
    l_table.GetObjectClass = [](JNIEnv*, jobject) { return fakeClass(); };
    l_table.GetFieldID = [](JNIEnv*, jclass, const char* name, const char* sig) -> jfieldID {
        const bool l_match = glob_vm.hasField && std::strcmp(name, "peer") == 0 && std::strcmp(sig, "J") == 0;
        return l_match ? fakeField() : nullptr;
    };
    l_table.DeleteLocalRef = [](JNIEnv*, jobject) { ++glob_vm.localRefsDeleted; };
    l_table.GetLongField = [](JNIEnv*, jobject, jfieldID) { return glob_vm.field; };
    l_table.SetLongField = [](JNIEnv*, jobject, jfieldID, jlong value) {
        glob_vm.field = value;
        ++glob_vm.setFieldCalls;
    };
    l_table.FindClass = [](JNIEnv*, const char* name) -> jclass {
        glob_lastClassName = name;
        return glob_vm.classExists ? fakeClass() : nullptr;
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
        m_env.functions = &m_table;
    }
    JNINativeInterface_ m_table = makeTable();
    JNIEnv m_env{};
    jobject m_obj = reinterpret_cast<jobject>(0x3000);
};

// Counts destructions, to see that del destroys exactly the object it holds.
struct Tracked {
    static int destroyed;
    ~Tracked() { ++destroyed; }
};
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
        {"allocation failure", [] { throw std::bad_alloc(); }, "java/lang/OutOfMemoryError", "out of native memory"},
        {"logic error", [] { throw std::out_of_range("index 9"); }, "java/lang/RuntimeException", "index 9"},
        {"not an exception", [] { throw 42; }, "java/lang/RuntimeException", "unknown native exception"},
        {"cancel by a listener", [] { throw CancelledError(); }, "java/util/concurrent/CancellationException",
         "init cancelled by its progress listener"},
    };
    for (const Case& l_case : l_cases) {
        SCOPED_TRACE(l_case.name);
        const std::optional<JavaFailure> l_failure = runCatching(l_case.work);
        ASSERT_TRUE(l_failure.has_value());
        EXPECT_STREQ(l_failure->className, l_case.className);
        EXPECT_EQ(l_failure->message, l_case.message);
    }
    int l_runs = 0;
    EXPECT_FALSE(runCatching([&] { ++l_runs; }).has_value());
    EXPECT_EQ(l_runs, 1);
}

TEST_F(JniUtilsTest, DelDestroysTheHeldObjectAndZeroesTheField) {
    Tracked::destroyed = 0;
    JniPeer<Tracked>::set(&m_env, m_obj, fakeField(), new Tracked);
    ASSERT_NE(glob_vm.field, 0);
    EXPECT_TRUE(JniPeer<Tracked>::del(&m_env, m_obj, "peer"));
    EXPECT_EQ(Tracked::destroyed, 1);
    EXPECT_EQ(glob_vm.field, 0);
    EXPECT_EQ(glob_vm.localRefsDeleted, 1);  // the class reference of the lookup

    const int l_sets = glob_vm.setFieldCalls;
    EXPECT_TRUE(JniPeer<Tracked>::del(&m_env, m_obj, "peer"));  // nothing held: the field is not written
    EXPECT_EQ(glob_vm.setFieldCalls, l_sets);
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(JniUtilsTest, DelAndGetWithoutTheFieldTouchNothing) {
    Tracked::destroyed = 0;
    Tracked* l_pObject = new Tracked;
    JniPeer<Tracked>::set(&m_env, m_obj, fakeField(), l_pObject);
    glob_vm.hasField = false;
    EXPECT_FALSE(JniPeer<Tracked>::del(&m_env, m_obj, "peer"));
    EXPECT_EQ(JniPeer<Tracked>::get(&m_env, m_obj, "peer"), nullptr);
    EXPECT_EQ(Tracked::destroyed, 0);
    glob_vm.hasField = true;
    EXPECT_EQ(JniPeer<Tracked>::get(&m_env, m_obj, "peer"), l_pObject);
    EXPECT_TRUE(JniPeer<Tracked>::del(&m_env, m_obj, "peer"));
    EXPECT_EQ(Tracked::destroyed, 1);
}

TEST_F(JniUtilsTest, ThrowRaisesTheNamedClassOrLeavesTheLookupError) {
    JniThrow(&m_env, "java/lang/RuntimeException", "boom");
    EXPECT_EQ(glob_vm.thrownClass, "java/lang/RuntimeException");
    EXPECT_EQ(glob_vm.thrownMessage, "boom");
    EXPECT_EQ(glob_vm.localRefsDeleted, 1);

    glob_vm = FakeVm();
    glob_vm.classExists = false;
    JniThrow(&m_env, "no/such/Class", "lost");
    EXPECT_EQ(glob_vm.thrownClass, "");
    EXPECT_EQ(glob_vm.localRefsDeleted, 0);
}
