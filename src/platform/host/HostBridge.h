#pragma once
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/host/AnalyticsClient.h"

namespace mg {

class HostObject;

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

// An error raised by a host call (a Java exception, a missing class or method).
struct HostError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An object of the host, created by class name and called by method name. Callback objects
// that the module hands to the host implement this too.
class HostObject : public std::enable_shared_from_this<HostObject> {
 public:
  explicit HostObject(std::string className) : className_(std::move(className)) {}
  virtual ~HostObject() = default;
  const std::string& className() const { return className_; }
  virtual HostValue Call(const std::string& method, const std::vector<HostValue>& args) = 0;
  virtual std::string Text() const { return className_; }

 private:
  std::string className_;
};

// The host application as seen from the module. The in-process backend serves C++ classes
// registered under the host's class names (tests and the desktop host); a JVM backend can
// register the same way.
class HostBridge {
 public:
  using Factory = std::function<std::shared_ptr<HostObject>()>;
  void RegisterClass(const std::string& className, Factory factory);
  void SetStatic(const std::string& className, const std::string& field, HostValue value);
  // Throws HostError when the class is unknown.
  std::shared_ptr<HostObject> New(const std::string& className);
  HostValue GetStatic(const std::string& className, const std::string& field);
  // Calls `method` on `obj`, printing "host> CLASS.METHOD ARGS" when tracing.
  HostValue Call(HostObject& obj, const std::string& method, const std::vector<HostValue>& args = {});
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // The analytics client; a simulated one until the host installs its own.
  AnalyticsClient& analytics();
  void SetAnalytics(std::unique_ptr<AnalyticsClient> client) { analytics_ = std::move(client); }

 private:
  std::mutex mutex_;
  std::map<std::string, Factory> classes_;
  std::map<std::string, HostValue> statics_;
  std::function<void(const std::string&)> trace_;
  std::unique_ptr<AnalyticsClient> analytics_;
};

}  // namespace mg
