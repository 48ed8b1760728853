// The JNI backend against a real VM: objects, results and argument types, Java exceptions as
// HostError, local references in a long frame, native threads, and the module's callbacks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "JvmTestSupport.h"
#include "platform/host/JniHost.h"
#include "platform/host/JniRuntime.h"

using namespace mg;
using namespace mg::test;

namespace {

// Each test gets a JniHost of its own over the VM from TestJvm(). Static fields and system
// properties live in that VM and not in the host, so what one test sets there can be seen by a
// later one.
class Jni : public ::testing::Test {
 protected:
  void SetUp() override { host = std::make_unique<JniHost>(TestJvm()); }
  // Goes to the runtime directly, past the host object, to reach plain Java library methods.
  HostValue Static(const std::string& cls, const std::string& method, std::vector<HostValue> args = {}) {
    return host->runtime().CallStatic(cls, method, args);
  }
  // The HostError of `fn`, or a failure when it does not throw one.
  template <class Fn>
  HostError ErrorOf(Fn fn) {
    // Catches HostError alone. Another exception type passes through and fails the test by itself.
    try {
      fn();
    } catch (const HostError& e) {
      return e;
    }
    // ADD_FAILURE does not leave the function, so a dummy error follows that matches none of the
    // expected classes.
    ADD_FAILURE() << "no HostError";
    return HostError("none", "");
  }
  std::unique_ptr<JniHost> host;
};

// A module callback object that counts its calls and the threads they came from.
class CountingCallback final : public HostObject {
 public:
  // The class name given here tells the backend which Java callback the object stands for.
  CountingCallback() : HostObject("com.qv.veltadsdk.adlibrary.RewardAdCallBack") {}
  ~CountingCallback() override {
    if (destroyed) destroyed();
  }
  HostValue Call(const std::string& method, const std::vector<HostValue>& args) override {
    // Thrown before the call is recorded, so a refused call does not add to `calls`.
    if (method == "rewardAdShowError") throw HostError("java.lang.UnsupportedOperationException", "refused: " + args.at(0).AsString());
    std::lock_guard lock(mu);
    calls.push_back(method + " " + (args.empty() ? "" : args[0].AsString()));
    // Written under the lock together with the call, so a thread that was woken by Await reads the
    // matching id.
    thread = std::this_thread::get_id();
    cv.notify_all();
    return {};
  }
  // True once at least n calls have arrived in total, also when they came before the wait began.
  // False after 10 seconds.
  bool Await(size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= n; });
  }
  // Guards `calls` and `thread`, which Java threads write.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> calls;
  std::thread::id thread;
  std::function<void()> destroyed;  // runs in the destructor, on the thread that drops the last reference
};

TEST_F(Jni, ObjectsResultsAndArgumentTypes) {
  auto sb = host->New("java.lang.StringBuilder");
  EXPECT_EQ(sb->className(), "java.lang.StringBuilder");
  const std::string text = "初始化广告 🎯 ok";
  HostValue same = sb->Call("append", {HostValue(text)});
  ASSERT_NE(same.AsObject(), nullptr) << "an object result comes back as an object";
  EXPECT_EQ(same.AsObject()->className(), "java.lang.StringBuilder");
  sb->Call("append", {HostValue(7)});
  sb->Call("append", {HostValue(true)});
  // The append calls with text, an int and a bool need three different Java overloads, picked by
  // the kind of each argument.
  EXPECT_EQ(sb->Call("toString", {}).AsString(), text + "7true") << "UTF-8 in, UTF-8 out, also beyond the BMP";
  EXPECT_EQ(sb->Text(), text + "7true");
  // Java counts UTF-16 units, so the emoji counts as two. The text has 11 units and "7true" adds
  // 5, which makes 16.
  EXPECT_EQ(std::get<int>(sb->Call("length", {}).v), int(std::u16string(u"初始化广告 🎯 ok7true").size()));

  auto bad = host->New("java.lang.StringBuilder");
  // Four bad bytes: FF is never valid in UTF-8, and ED A0 80 would encode a lone surrogate, which
  // UTF-8 forbids. They become four replacement characters, not one or two.
  bad->Call("append", {HostValue(std::string("a\xff\xed\xa0\x80z"))});
  EXPECT_EQ(bad->Text(), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz") << "each bad byte becomes U+FFFD";

  auto list = host->New("java.util.ArrayList");
  EXPECT_TRUE(list->Call("isEmpty", {}).AsBool());
  EXPECT_TRUE(list->Call("add", {HostValue("x")}).AsBool());
  EXPECT_TRUE(list->Call("add", {HostValue(sb)}).AsBool()) << "a Java object as an argument";
  EXPECT_EQ(std::get<int>(list->Call("size", {}).v), 2);
  // `get` is declared to return Object, yet a string comes back: the result's real class decides
  // the type of the value.
  EXPECT_EQ(list->Call("get", {HostValue(0)}).AsString(), "x");

  // std::get throws when the variant holds another type, so these lines check the int and long
  // long kinds as well as the numbers.
  EXPECT_EQ(std::get<int>(host->GetStatic("java.lang.Integer", "MAX_VALUE").v), 2147483647);
  EXPECT_EQ(std::get<long long>(host->GetStatic("java.lang.Long", "MAX_VALUE").v), 9223372036854775807LL);
  // The field holds a boxed Boolean object, which must come back as a plain bool.
  EXPECT_TRUE(host->GetStatic("java.lang.Boolean", "TRUE").AsBool());
  // Math.max has overloads for several number types. Two int arguments must pick the int one, or
  // the result would be of another kind.
  EXPECT_EQ(std::get<int>(Static("java.lang.Math", "max", {HostValue(3), HostValue(9)}).v), 9);
  EXPECT_DOUBLE_EQ(std::get<double>(Static("java.lang.Math", "sqrt", {HostValue(2.25)}).v), 1.5);
  EXPECT_DOUBLE_EQ(std::get<double>(Static("java.lang.Math", "sqrt", {HostValue(4)}).v), 2.0) << "an int widens to a double parameter";
  EXPECT_TRUE(Static("java.util.Objects", "isNull", {HostValue()}).AsBool()) << "null fits an object parameter";
}

TEST_F(Jni, JavaExceptionsAndMissingMembersComeBackAsHostErrors) {
  auto list = host->New("java.util.ArrayList");
  // The cases cover exceptions thrown by Java code and members that cannot be found. A method that
  // exists but takes other arguments is reported like a missing one, by class and method name, and
  // a constructor appears as <init>().
  struct Case {
    std::function<void()> call;
    const char* javaClass;
    const char* message;
  } cases[] = {
      {[&] { list->Call("get", {HostValue(5)}); }, "java.lang.IndexOutOfBoundsException", "Index 5 out of bounds for length 0"},
      {[&] { Static("java.lang.Integer", "parseInt", {HostValue("x")}); }, "java.lang.NumberFormatException", "For input string: \"x\""},
      {[&] { host->New("no.such.Clazz"); }, "java.lang.ClassNotFoundException", "no.such.Clazz"},
      {[&] { list->Call("noSuchMethod", {}); }, "java.lang.NoSuchMethodError", "java.util.ArrayList.noSuchMethod"},
      {[&] { list->Call("size", {HostValue("wrong")}); }, "java.lang.NoSuchMethodError", "java.util.ArrayList.size"},
      {[&] { host->New("java.lang.StringBuilder")->Call("insert", {HostValue(9), HostValue("x")}); },
       "java.lang.StringIndexOutOfBoundsException", "offset 9, length 0"},
      {[&] { host->New("java.lang.Integer"); }, "java.lang.NoSuchMethodError", "java.lang.Integer.<init>()"},
      {[&] { host->New("java.util.AbstractList"); }, "java.lang.InstantiationException", ""},
      {[&] { host->GetStatic("java.lang.Integer", "NO_SUCH_FIELD"); }, "java.lang.NoSuchFieldException", "NO_SUCH_FIELD"},
  };
  for (auto& c : cases) {
    HostError e = ErrorOf(c.call);
    EXPECT_EQ(e.javaClass, c.javaClass);
    // An empty message in the table means the text is not fixed, and only the exception class is
    // compared.
    if (*c.message) {
      EXPECT_EQ(e.message, c.message) << c.javaClass;
    }
    EXPECT_EQ(std::string(e.what()), *c.message ? std::string(c.javaClass) + ": " + c.message : e.what());
  }
  // The VM is fine afterwards: no exception left pending.
  EXPECT_EQ(std::get<int>(list->Call("size", {}).v), 0);
}

TEST_F(Jni, AnObjectsRememberedMethodAnswersOnlyTheSameCall) {
  // One object, calls that differ in name (of one length, too), argument kinds and overload.
  auto sb = host->New("java.lang.StringBuilder");
  // Three of the methods called on it, capacity, hashCode and toString, have names of eight
  // letters, so remembering a method by the length of its name would mix them up.
  auto vec = host->New("java.util.Vector");
  // The rows run in order on the same two objects, and the builder's expected text grows from row
  // to row. By the time of `length` it is "11true2.57x", which has 11 characters. A new row in the
  // middle changes the results after it.
  struct Case {
    HostObject* target;
    const char* method;
    std::vector<HostValue> args;
    std::string result;
  } cases[] = {
      {sb.get(), "append", {HostValue(1)}, "1"},
      {sb.get(), "append", {HostValue(1)}, "11"},
      {sb.get(), "append", {HostValue(true)}, "11true"},
      {sb.get(), "append", {HostValue(2.5)}, "11true2.5"},
      {sb.get(), "append", {HostValue(7LL)}, "11true2.57"},
      {sb.get(), "append", {HostValue("x")}, "11true2.57x"},
      {sb.get(), "length", {}, "11"},
      {sb.get(), "append", {HostValue(3)}, "11true2.57x3"},
      {vec.get(), "capacity", {}, "10"},
      {vec.get(), "hashCode", {}, "1"},
      {vec.get(), "capacity", {}, "10"},
      {vec.get(), "toString", {}, "[]"},
      {vec.get(), "hashCode", {}, "1"},
  };
  for (auto& c : cases) {
    HostValue r = c.target->Call(c.method, c.args);
    // `append` returns an object, so the builder's text is compared. The other methods return a
    // plain value, which is compared itself.
    EXPECT_EQ(std::get_if<std::shared_ptr<HostObject>>(&r.v) ? sb->Text() : r.Text(), c.result) << c.method;
  }
}

TEST_F(Jni, AThreadItsOwnerDetachesAndAttachesAgainStillCalls) {
  auto stats = host->New("com.quorvane.qvstatisticslib.LaunchActivity");
  auto sb = host->New("java.lang.StringBuilder");
  // The raw VM pointer lets the thread attach by itself, as a thread owned by other code would.
  JavaVM* vm = host->runtime().vm();
  std::thread([&] {
    for (int round = 0; round < 3; ++round) {
      JNIEnv* env = nullptr;
      // A JNIEnv is valid only until its thread detaches, so one remembered from an earlier round
      // must not be used in the next. The three rounds on one thread would show that.
      ASSERT_EQ(vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
      stats->Call("updateLevel", {HostValue(round)});
      sb->Call("append", {HostValue(round)});
      ASSERT_EQ(vm->DetachCurrentThread(), JNI_OK);
    }
  }).join();
  // The last round wrote 2, and the builder holds one digit from each of the three.
  EXPECT_EQ(std::get<int>(host->GetStatic("com.quorvane.qvstatisticslib.LaunchActivity", "lastLevel").v), 2);
  EXPECT_EQ(sb->Text(), "012");
}

TEST_F(Jni, AJavaObjectDroppedAfterItsThreadLeftTheVmIsReleased) {
  // Outlives the thread, so it can tell afterwards whether the object was really dropped.
  std::weak_ptr<HostObject> weak;
  std::thread([&] {
    // Made before the thread's first call, so it goes after the module detached the thread.
    thread_local std::shared_ptr<HostObject> kept;
    // Thread-local objects are destroyed in reverse order of construction. Dropping this one has
    // to release its Java reference from a thread that is no longer attached.
    kept = host->New("java.lang.StringBuilder");
    kept->Call("append", {HostValue(1)});
    weak = kept;
  }).join();
  EXPECT_TRUE(weak.expired());
}

TEST_F(Jni, AHundredThousandCallsInOneFrameKeepNoLocalReferences) {
  // Java frees local references when a native method returns to it. This thread was not called
  // from Java, so the module must delete them itself after each call.
  auto stats = host->New("com.quorvane.qvstatisticslib.LaunchActivity");
  auto sb = host->New("java.lang.StringBuilder");
  for (int i = 0; i < 100000; ++i) {
    stats->Call("updateLevel", {HostValue(i)});
    stats->Call("init", {HostValue("key"), HostValue(false)});  // a string made per call
    // Emptied first, so the builder stays one character long instead of growing with the loop.
    if (i % 1000 == 0) sb->Call("setLength", {HostValue(0)}), sb->Call("append", {HostValue("s")});  // an object result
  }
  EXPECT_EQ(std::get<int>(host->GetStatic("com.quorvane.qvstatisticslib.LaunchActivity", "lastLevel").v), 99999);
  // Had references piled up in this thread's one frame, -Xcheck:jni would have said so, and
  // this would fail to find room for a few more.
  JNIEnv* env = host->runtime().Env();
  // Returns 0 when there is room for that many more references.
  EXPECT_EQ(env->EnsureLocalCapacity(60000), 0);
  // A refused request leaves an OutOfMemoryError pending, which would disturb the next JNI call on
  // this thread.
  env->ExceptionClear();
}

TEST_F(Jni, NativeThreadsAttachAndDetach) {
  auto stats = host->New("com.quorvane.qvstatisticslib.LaunchActivity");
  // The number of active Java threads, taken before the native ones attach.
  int before = std::get<int>(Static("java.lang.Thread", "activeCount").v);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    // Counts the threads that got the right text back, so the check itself can be made on the
    // test's own thread.
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
        // One Java object used by eight threads at once, while each thread also makes a builder of
        // its own.
        stats->Call("updateLevel", {HostValue(t)});
        auto sb = host->New("java.lang.StringBuilder");  // made and dropped on this thread
        sb->Call("append", {HostValue("thread")});
        ok += sb->Call("toString", {}).AsString() == "thread";
      });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 8);
  }
  // Compared with at most, not equal, because a Java thread left from before may end during the
  // test.
  EXPECT_LE(std::get<int>(Static("java.lang.Thread", "activeCount").v), before) << "every attached thread left the VM";
}

TEST_F(Jni, CallbacksRunFromJavaThreadsAndDoNothingOnceReleased) {
  // These properties put the ad SDK into the watched mode with a short delay. They are set before
  // the SDK object is created.
  Static("java.lang.System", "setProperty", {HostValue("minigame.ads"), HostValue("watched")});
  Static("java.lang.System", "setProperty", {HostValue("minigame.adDelayMs"), HostValue("1")});
  auto sdk = host->New("com.qv.veltadsdk.MainActivity");
  auto cb = std::make_shared<CountingCallback>();
  sdk->Call("startRewardAd", {HostValue(std::shared_ptr<HostObject>(cb))});
  // The answer comes on its own Java thread, so the test has to wait before it looks at `calls`.
  ASSERT_TRUE(cb->Await(1));
  EXPECT_EQ(cb->calls[0], "rewardAdShowComplete true");
  EXPECT_NE(cb->thread, std::this_thread::get_id());
  EXPECT_EQ(host->GetStatic("com.qv.veltadsdk.MainActivity", "lastAnswerThread").AsString(), "ad-sdk");

  // The proxy that Java keeps, called from this thread through Java.
  auto proxy = host->GetStatic("com.qv.veltadsdk.MainActivity", "lastRewardCallBack").AsObject();
  // The next lines use the proxy, so the test has to stop here without one.
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->className(), "com.minigame.host.RewardCallBack");
  proxy->Call("rewardAdShowComplete", {HostValue("again")});
  // No wait is needed: the call runs on this thread, through Java and back into the native object,
  // before it returns.
  EXPECT_EQ(cb->calls.size(), 2u);
  // A native error reaches Java as an exception, and comes back here as one.
  HostError e = ErrorOf([&] { proxy->Call("rewardAdShowError", {HostValue("x")}); });
  // The native error crosses into Java as an IllegalStateException whose message holds the
  // original class and text. The original class is thus found in the message only.
  EXPECT_EQ(e.javaClass, "java.lang.IllegalStateException");
  EXPECT_EQ(e.message, "java.lang.UnsupportedOperationException: refused: x");

  // The first call and the later ones went through one registered callback, so there is one entry
  // and not one per call.
  EXPECT_EQ(host->runtime().callbacks().Live(), 1u);
  std::weak_ptr<CountingCallback> weak = cb;
  host.reset();  // the module lets go of its callbacks
  EXPECT_TRUE(weak.expired() || weak.use_count() == 1) << "only the test holds it now";
  // Java may keep the proxy longer than the module lives. A late call then has to find no native
  // object and return quietly.
  proxy->Call("rewardAdShowComplete", {HostValue("after release")});
  EXPECT_EQ(cb->calls.size(), 2u) << "a released callback does nothing";
}

TEST_F(Jni, ACollectedProxyFreesItsNativeObject) {
  // Kept by shared pointer and captured by value: if the wait runs out, the destructor may still
  // run after the test has returned.
  struct Gone {
    std::mutex m;
    std::condition_variable cv;
    bool gone = false;
  };
  auto gone = std::make_shared<Gone>();
  std::weak_ptr<CountingCallback> weak;
  {
    auto cb = std::make_shared<CountingCallback>();
    cb->destroyed = [gone] {
      {
        // The flag is set under the lock, so the waiting thread cannot miss it between its check
        // and its sleep.
        std::lock_guard lock(gone->m);
        gone->gone = true;
      }
      gone->cv.notify_all();
    };
    weak = cb;
    // Java sees the proxy for the length of one call and keeps nothing.
    EXPECT_TRUE(Static("java.util.Objects", "nonNull", {HostValue(std::shared_ptr<HostObject>(cb))}).AsBool());
  }
  // The block has ended, so the test holds no reference of its own any more, and what keeps the
  // object alive is the Java side.
  EXPECT_FALSE(weak.expired()) << "the proxy holds it until Java collects the proxy";
  // A full collection finds the proxy unreachable; Java's cleaner thread then frees it.
  Static("java.lang.System", "gc");
  {
    std::unique_lock lock(gone->m);
    // Collection and cleaning happen on Java's own threads at a time of their choosing, so the
    // test waits up to 20 seconds.
    EXPECT_TRUE(gone->cv.wait_for(lock, std::chrono::seconds(20), [&] { return gone->gone; }));
  }
  // The destructor sets the flag, and by then the last shared reference is already gone, so the
  // weak pointer must be expired.
  EXPECT_TRUE(weak.expired());
}

}  // namespace
