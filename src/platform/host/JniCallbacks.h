#pragma once
#include <jni.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mg {

class HostObject;
class JniRuntime;

// The module's callback objects as seen by Java: each one the host receives is a Java proxy
// (a subclass of com.minigame.host.NativeCallback) whose methods forward to the native object.
// A proxy keeps its native object alive until Java collects the proxy or the module releases
// its callbacks; a released proxy does nothing when called. Proxies may be called from any
// Java thread.
class JniCallbacks {
 public:
  // Java proxy class for each callback interface of the host.
  static const std::map<std::string, std::string>& ProxyClasses();

  explicit JniCallbacks(JniRuntime& runtime) : runtime_(runtime) {}
  ~JniCallbacks() { ReleaseAll(); }
  // A new proxy for `target` (a local reference); throws HostError when its interface has none.
  jobject Proxy(JNIEnv* env, const std::shared_ptr<HostObject>& target);
  // From now on every proxy handed out so far does nothing.
  void ReleaseAll();
  // Proxies handed out and neither collected nor released.
  size_t Live();

 private:
  struct Cell {
    std::mutex mutex;
    std::shared_ptr<HostObject> target;
  };
  // What a Java proxy holds. It reaches Java threads through the VM's own synchronisation;
  // the flag makes that hand-over visible to the thread sanitizer as well.
  struct Handle {
    std::shared_ptr<Cell> cell;
    std::atomic<bool> published{false};
    static Handle& Of(jlong h) {
      auto* p = reinterpret_cast<Handle*>(h);
      (void)p->published.load(std::memory_order_acquire);
      return *p;
    }
  };
  static void JNICALL Invoke(JNIEnv* env, jobject self, jlong handle, jstring method, jobjectArray args);
  static void JNICALL Release(JNIEnv* env, jclass, jlong handle);
  void Bind(JNIEnv* env);

  JniRuntime& runtime_;
  std::mutex mutex_;
  bool bound_ = false;
  std::vector<std::weak_ptr<Cell>> cells_;
};

}  // namespace mg
