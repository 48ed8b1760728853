#pragma once
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/host/AnalyticsClient.h"

namespace mg {

class HostObject;
class MainThreadQueue;
class RunRecording;

// A value passed to or returned by the host: null, boolean, int, long, double, string or object.
struct HostValue {
  std::variant<std::monostate, bool, int, long long, double, std::string, std::shared_ptr<HostObject>> v;
  HostValue() = default;
  HostValue(bool b) : v(b) {}
  HostValue(int i) : v(i) {}
  HostValue(long long i) : v(i) {}
  HostValue(double d) : v(d) {}
  HostValue(const char* s) : v(std::string(s)) {}
  HostValue(std::string s) : v(std::move(s)) {}
  HostValue(std::shared_ptr<HostObject> o) : v(std::move(o)) {}
  bool IsNull() const;
  bool AsBool() const;
  std::string AsString() const;
  std::shared_ptr<HostObject> AsObject() const;
  // As a trace shows it: 3, true, text, ClassName
  std::string Text() const;
};

// An error raised by a host call (a Java exception, a missing class or method). Its text reads
// like the Java exception's: "CLASS: MESSAGE", or "CLASS" without a message.
struct HostError : std::runtime_error {
  explicit HostError(const std::string& text);
  HostError(std::string javaClass, std::string message);
  std::string javaClass;  // e.g. "java.lang.IllegalStateException"; empty when the text has none
  std::string message;
};

// An object of the host, created by class name and called by method name. Callback objects
// that the module hands to the host implement this too.
class HostObject : public std::enable_shared_from_this<HostObject> {
 public:
  explicit HostObject(std::string className) : className_(std::move(className)) {}
  virtual ~HostObject() = default;
  const std::string& className() const { return className_; }
  virtual HostValue Call(const std::string& method, const std::vector<HostValue>& args) = 0;
  // The same call with the arguments where the caller holds them: objects that can take them
  // so (Java objects) skip the copy into a vector, the rest get one.
  virtual HostValue CallWith(std::string_view method, std::span<const HostValue> args) {
    return Call(std::string(method), std::vector<HostValue>(args.begin(), args.end()));
  }
  virtual std::string Text() const { return className_; }

 private:
  std::string className_;
};

// A callback object the module hands to the host. Whatever thread the host answers on, the
// answer reaches the object on the main thread at the start of the next frame; a headless run
// waits for it before that frame, and a recording notes it.
class HostCallback : public HostObject {
 public:
  using HostObject::HostObject;
};

// Where host objects come from: classes by name and their static fields.
class HostBackend {
 public:
  virtual ~HostBackend() = default;
  // Creates an object with the class's no-argument constructor; throws HostError.
  virtual std::shared_ptr<HostObject> New(const std::string& className) = 0;
  // Null when the class has no such field (or it holds null); throws HostError.
  virtual HostValue GetStatic(const std::string& className, const std::string& field) = 0;
};

// The in-process backend: C++ classes registered under the host's class names (the desktop
// host's simulated SDK and the tests).
class InProcessHost final : public HostBackend {
 public:
  using Factory = std::function<std::shared_ptr<HostObject>()>;
  void RegisterClass(const std::string& className, Factory factory);
  void SetStatic(const std::string& className, const std::string& field, HostValue value);
  std::shared_ptr<HostObject> New(const std::string& className) override;
  HostValue GetStatic(const std::string& className, const std::string& field) override;

 private:
  std::mutex mutex_;
  std::map<std::string, Factory> classes_;
  std::map<std::string, HostValue> statics_;
};

// The host application as seen from the module. The backend is the in-process one unless a
// host installs another (the JVM through JNI); tracing is the same for every backend.
class HostBridge {
 public:
  using Factory = InProcessHost::Factory;
  HostBridge();
  ~HostBridge();
  // Host answers go through `recording` (noted, or taken from a replay) and hold `queue`'s
  // background work while they are outstanding. Without it callbacks are handed over as they are.
  void Attach(RunRecording& recording, MainThreadQueue& queue);
  // Register with the in-process backend.
  void RegisterClass(const std::string& className, Factory factory) { inProcess_.RegisterClass(className, std::move(factory)); }
  void SetStatic(const std::string& className, const std::string& field, HostValue value) {
    inProcess_.SetStatic(className, field, std::move(value));
  }
  // Replaces the backend; null returns to the in-process one.
  void SetBackend(std::shared_ptr<HostBackend> backend) { backend_ = std::move(backend); }
  HostBackend& backend() { return backend_ ? *backend_ : inProcess_; }
  // Throws HostError when the class is unknown.
  std::shared_ptr<HostObject> New(const std::string& className);
  HostValue GetStatic(const std::string& className, const std::string& field);
  // Calls `method` on `obj`, printing "host> CLASS.METHOD ARGS" when tracing. In a replay the
  // recorded result comes back instead (and no host is asked). A braced list of arguments is
  // passed on where it stands, with no vector made for it.
  HostValue Call(HostObject& obj, std::string_view method, std::initializer_list<HostValue> args = {}) {
    return CallWith(obj, method, std::span<const HostValue>(args.begin(), args.size()));
  }
  HostValue Call(HostObject& obj, std::string_view method, const std::vector<HostValue>& args) {
    return CallWith(obj, method, std::span<const HostValue>(args));
  }
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // The analytics client; a simulated one until the host installs its own.
  AnalyticsClient& analytics();
  void SetAnalytics(std::unique_ptr<AnalyticsClient> client) { analytics_ = std::move(client); }

 private:
  HostValue CallWith(HostObject& obj, std::string_view method, std::span<const HostValue> args);
  // A call that hands callbacks over: they go as relays, dropped again if the call fails.
  HostValue CallHandingOver(HostObject& obj, std::string_view method, std::span<const HostValue> args);
  std::vector<HostValue> HandOver(std::span<const HostValue> args);
  // Recording: notes an outcome; replay: the recorded one (a value, or it throws).
  void NoteOutcome(const std::string& op, const std::string& name, const HostValue* value, const std::exception* error);
  HostValue Recorded(const std::string& op, const std::string& name);
  void Answered(std::string_view data);

  RunRecording* recording_ = nullptr;
  MainThreadQueue* queue_ = nullptr;
  std::map<int, std::shared_ptr<HostObject>> callbacks_;  // replay: the callbacks handed over, by number
  InProcessHost inProcess_;
  std::shared_ptr<HostBackend> backend_;
  std::function<void(const std::string&)> trace_;
  std::unique_ptr<AnalyticsClient> analytics_;
};

}  // namespace mg
