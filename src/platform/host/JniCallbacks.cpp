/*
 * Lets Java call the module's callback objects. Proxy wraps a target in a shared Cell, gives a new
 * Java object a Handle to it as a jlong, and keeps just a weak reference itself. Java calls come
 * back through Invoke, which converts the strings and calls the target under the cell's lock;
 * Release frees the Handle. ReleaseAll empties the cells, so proxies still held by Java find no
 * target.
 */
#include "platform/host/JniCallbacks.h"

#include "platform/host/HostBridge.h"
#include "platform/host/JniRuntime.h"

namespace mg {

namespace {
constexpr const char* kNativeCallback = "com.minigame.host.NativeCallback";
}

// Keyed by the target's className(). A class added here needs a Java constructor taking one long,
// which Proxy looks up as "(J)V".
const std::map<std::string, std::string>& JniCallbacks::ProxyClasses() {
  static const std::map<std::string, std::string> proxies = {
      {"com.qv.veltadsdk.adlibrary.RewardAdCallBack", "com.minigame.host.RewardCallBack"},
      {"com.qv.veltadsdk.adlibrary.InterstitialAdCallBack", "com.minigame.host.InterPageCallBack"},
  };
  return proxies;
}

// The lock is not held while registering, so two first calls may both register; they bind the same
// functions, and the result is the same.
void JniCallbacks::Bind(JNIEnv* env) {
  {
    std::lock_guard lock(mutex_);
    if (bound_) return;
  }
  jclass base = runtime_.Class(env, kNativeCallback);
  const JNINativeMethod natives[] = {
      {const_cast<char*>("invoke"), const_cast<char*>("(JLjava/lang/String;[Ljava/lang/String;)V"),
       reinterpret_cast<void*>(&JniCallbacks::Invoke)},
      {const_cast<char*>("release"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&JniCallbacks::Release)},
  };
  if (env->RegisterNatives(base, natives, 2) != 0) runtime_.Check(env);
  std::lock_guard lock(mutex_);
  bound_ = true;
}

jobject JniCallbacks::Proxy(JNIEnv* env, const std::shared_ptr<HostObject>& target) {
  auto it = ProxyClasses().find(target->className());
  if (it == ProxyClasses().end())
    throw HostError("java.lang.IllegalArgumentException", "no Java proxy for callbacks of " + target->className());
  Bind(env);
  jclass cls = runtime_.Class(env, it->second);
  jmethodID ctor = env->GetMethodID(cls, "<init>", "(J)V");
  if (!ctor) runtime_.Check(env);
  auto cell = std::make_shared<Cell>();
  cell->target = target;
  // The Java proxy owns this handle and frees it when it is collected.
  auto* handle = new Handle{cell};
  // Pairs with the acquire load in Handle::Of, so it must come after the cell is in place and
  // before Java sees the handle.
  handle->published.store(true, std::memory_order_release);
  jobject proxy = env->NewObject(cls, ctor, reinterpret_cast<jlong>(handle));
  if (!proxy || env->ExceptionCheck()) {
    // Freed before the pending Java exception is dealt with, so the handle does not leak whichever
    // way the method is left.
    delete handle;
    runtime_.Check(env);
    throw HostError("java.lang.InstantiationException", it->second);
  }
  std::lock_guard lock(mutex_);
  // A cell expires once its Handle is deleted and no Invoke is using it; pruning here keeps the
  // list from growing with collected proxies.
  std::erase_if(cells_, [](const std::weak_ptr<Cell>& c) { return c.expired(); });
  cells_.push_back(cell);
  return proxy;
}

// Waits for a callback that is running, so it must not be called from inside one: the cell's mutex
// is not recursive. The list is taken out first, which leaves mutex_ free during that wait.
void JniCallbacks::ReleaseAll() {
  std::vector<std::weak_ptr<Cell>> cells;
  {
    std::lock_guard lock(mutex_);
    cells.swap(cells_);
  }
  for (auto& weak : cells) {
    if (auto cell = weak.lock()) {
      // Declared outside the locked block so that the target's destructor, if this was the last
      // reference, runs after the cell is unlocked.
      std::shared_ptr<HostObject> old;
      {
        std::lock_guard lock(cell->mutex);
        old.swap(cell->target);
      }
    }
  }
}

size_t JniCallbacks::Live() {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (auto& weak : cells_)
    if (auto cell = weak.lock()) {
      std::lock_guard cl(cell->mutex);
      n += cell->target != nullptr;
    }
  return n;
}

void JNICALL JniCallbacks::Invoke(JNIEnv* env, jobject, jlong handle, jstring method, jobjectArray args) {
  // `self` (a local reference held by this call) keeps the proxy, and so the handle, alive.
  std::shared_ptr<Cell> cell = Handle::Of(handle).cell;
  try {
    std::string name = JniRuntime::ToUtf8(env, method);
    std::vector<HostValue> values;
    jsize n = args ? env->GetArrayLength(args) : 0;
    for (jsize i = 0; i < n; ++i) {
      auto s = static_cast<jstring>(env->GetObjectArrayElement(args, i));
      values.push_back(s ? HostValue(JniRuntime::ToUtf8(env, s)) : HostValue());
      env->DeleteLocalRef(s);
    }
    // Held while the callback runs, so that a release waits for it and nothing runs after.
    std::lock_guard lock(cell->mutex);
    if (cell->target) cell->target->Call(name, values);
  } catch (const std::exception& e) {
    // No C++ exception may pass into the VM's frames. A Java exception already pending is left to
    // reach the caller, since FindClass must not be called with one pending.
    if (env->ExceptionCheck()) return;
    jclass error = env->FindClass("java/lang/IllegalStateException");
    if (error) env->ThrowNew(error, e.what());
  }
}

// Drops the handle's share of the cell; the target goes with it unless something else still holds
// either.
void JNICALL JniCallbacks::Release(JNIEnv*, jclass, jlong handle) { delete &Handle::Of(handle); }

}  // namespace mg
