#pragma once
#include <atomic>
#include <jni.h>

#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/host/HostBridge.h"
#include "platform/host/JniCallbacks.h"

namespace mg {

// Pops every local reference made inside it: calls from native threads never return to Java,
// so without a frame their local references would pile up until the thread detaches.
class JniLocalFrame {
 public:
  JniLocalFrame(JNIEnv* env, int capacity);
  ~JniLocalFrame() { env_->PopLocalFrame(nullptr); }
  JniLocalFrame(const JniLocalFrame&) = delete;
  JniLocalFrame& operator=(const JniLocalFrame&) = delete;

 private:
  JNIEnv* env_;
};

// The module's view of one Java VM for one host: classes looked up through the host's class
// loader, methods resolved by name and argument types (and cached), values converted both
// ways, Java exceptions turned into HostError. Usable from any thread: a native thread is
// attached on its first call (as a daemon) and detached when it ends.
class JniRuntime : public std::enable_shared_from_this<JniRuntime> {
 public:
  // `loader` sees the host's classes (the system class loader when null); the calling thread
  // must be attached. Throws HostError.
  static std::shared_ptr<JniRuntime> Create(JavaVM* vm, jobject loader = nullptr);
  ~JniRuntime();
  JniRuntime(const JniRuntime&) = delete;
  JniRuntime& operator=(const JniRuntime&) = delete;

  JavaVM* vm() const { return vm_; }
  // This thread's JNIEnv, attaching the thread first when it is not.
  JNIEnv* Env();
  // The calling thread made `vm` (JNI_CreateJavaVM): it stays attached while the process runs.
  static void StartedVmOnThisThread(JavaVM* vm, JNIEnv* env);
  JniCallbacks& callbacks() { return callbacks_; }

  // A resolved method: its id and the JNI type letters of its result and parameters, under the
  // name and argument kinds it was resolved for.
  struct Method {
    jmethodID id = nullptr;
    bool isStatic = false;
    char ret = 'V';            // JNI type letter of the result; 'L' any object
    std::vector<char> params;  // JNI type letters of the parameters
    std::string name;
    std::string kinds;         // argument kinds (see Resolve)
    bool plain = false;        // only numbers and booleans among them
  };
  // The method an object called last. A JniObject keeps one, so calling the same method again
  // with the same kinds of arguments (the common case) skips the resolution key and the shared
  // table's lock; it points into the runtime's table, whose entries never move or change.
  using LastMethod = std::atomic<const Method*>;

  std::shared_ptr<HostObject> New(const std::string& className);
  HostValue GetStatic(const std::string& className, const std::string& field);
  HostValue CallStatic(const std::string& className, const std::string& method, const std::vector<HostValue>& args);
  // `target` is a global or local reference of an object of class `className`; `last` is the
  // object's cache (or null).
  HostValue Call(jobject target, const std::string& className, std::string_view method, std::span<const HostValue> args,
                 LastMethod* last = nullptr);

  // A global reference to the class, loaded and initialised through the host's loader.
  jclass Class(JNIEnv* env, const std::string& dottedName);
  // Throws the pending Java exception as a HostError, clearing it.
  void Check(JNIEnv* env);
  std::string ClassName(JNIEnv* env, jobject obj);
  std::string ToString(JNIEnv* env, jobject obj);
  HostValue ToValue(JNIEnv* env, jobject obj);

  static std::string ToUtf8(JNIEnv* env, jstring s);
  static jstring FromUtf8(JNIEnv* env, const std::string& s);

 private:
  JniRuntime(JavaVM* vm);
  HostValue Invoke(JNIEnv* env, jobject target, jclass cls, const std::string& className, std::string_view method,
                   std::span<const HostValue> args, LastMethod* last, bool framed = true);
  // `cls` may be null for an instance call: then it is looked up only when the cache misses.
  const Method* Resolve(JNIEnv* env, jobject target, jclass cls, const std::string& className, std::string_view method,
                        std::span<const HostValue> args, const jobject* objects, bool wantStatic, LastMethod* last);
  HostError TakeException(JNIEnv* env);
  // Calls `m` (any result but an object) with its arguments converted.
  HostValue CallPrimitive(JNIEnv* env, jobject target, jclass cls, const Method& m, const jvalue* values);

  JavaVM* vm_;
  jobject loader_ = nullptr;
  // java.lang classes and reflection members, looked up once
  jclass classClass_ = nullptr, stringClass_ = nullptr, throwableClass_ = nullptr, booleanClass_ = nullptr,
         integerClass_ = nullptr, longClass_ = nullptr, doubleClass_ = nullptr, floatClass_ = nullptr, loaderClass_ = nullptr;
  jmethodID forName_ = nullptr, getName_ = nullptr, getMethods_ = nullptr, methodName_ = nullptr, methodParams_ = nullptr,
            methodReturn_ = nullptr, methodModifiers_ = nullptr, getField_ = nullptr, fieldGet_ = nullptr, toString_ = nullptr,
            getMessage_ = nullptr, booleanValue_ = nullptr, intValue_ = nullptr, longValue_ = nullptr, doubleValue_ = nullptr;
  std::mutex mutex_;
  std::map<std::string, jclass> classes_;
  std::unordered_map<std::string, Method> methods_;  // element addresses stay put
  JniCallbacks callbacks_;
};

}  // namespace mg
