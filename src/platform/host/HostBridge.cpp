#include "platform/host/HostBridge.h"

#include <cmath>
#include <cstdio>

namespace mg {

bool HostValue::IsNull() const {
  if (std::holds_alternative<std::monostate>(v)) return true;
  if (auto* o = std::get_if<std::shared_ptr<HostObject>>(&v)) return !*o;
  return false;
}

bool HostValue::AsBool() const {
  if (auto* b = std::get_if<bool>(&v)) return *b;
  throw HostError("host value is not a boolean: " + Text());
}

std::string HostValue::AsString() const {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  return Text();
}

std::shared_ptr<HostObject> HostValue::AsObject() const {
  if (auto* o = std::get_if<std::shared_ptr<HostObject>>(&v)) return *o;
  return nullptr;
}

std::string HostValue::Text() const {
  struct V {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(long long i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%g", d);
      return buf;
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const std::shared_ptr<HostObject>& o) const { return o ? o->Text() : "null"; }
  };
  return std::visit(V{}, v);
}

AnalyticsClient& HostBridge::analytics() {
  if (!analytics_) analytics_ = std::make_unique<SimulatedAnalyticsClient>([this](const std::string& l) {
      if (trace_) trace_(l);
    });
  return *analytics_;
}

namespace {
std::string ErrorText(const std::string& cls, const std::string& message) { return message.empty() ? cls : cls + ": " + message; }
}  // namespace

HostError::HostError(const std::string& text) : std::runtime_error(text) {
  // "java.lang.Foo: message" names its class; a plain text names none.
  auto colon = text.find(": ");
  std::string head = text.substr(0, colon);
  if (head.find('.') != std::string::npos && head.find(' ') == std::string::npos) {
    javaClass = head;
    message = colon == std::string::npos ? "" : text.substr(colon + 2);
  } else {
    message = text;
  }
}

HostError::HostError(std::string cls, std::string msg)
    : std::runtime_error(ErrorText(cls, msg)), javaClass(std::move(cls)), message(std::move(msg)) {}

void InProcessHost::RegisterClass(const std::string& className, Factory factory) {
  std::lock_guard lock(mutex_);
  classes_[className] = std::move(factory);
}

void InProcessHost::SetStatic(const std::string& className, const std::string& field, HostValue value) {
  std::lock_guard lock(mutex_);
  statics_[className + "." + field] = std::move(value);
}

std::shared_ptr<HostObject> InProcessHost::New(const std::string& className) {
  Factory f;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(className);
    if (it == classes_.end()) throw HostError("java.lang.ClassNotFoundException", className);
    f = it->second;
  }
  auto obj = f();
  if (!obj) throw HostError("java.lang.InstantiationException", className);
  return obj;
}

HostValue InProcessHost::GetStatic(const std::string& className, const std::string& field) {
  std::lock_guard lock(mutex_);
  auto it = statics_.find(className + "." + field);
  return it == statics_.end() ? HostValue() : it->second;
}

HostBridge::HostBridge() = default;
HostBridge::~HostBridge() = default;

std::shared_ptr<HostObject> HostBridge::New(const std::string& className) {
  auto obj = backend().New(className);
  if (trace_) trace_("host> new " + className);
  return obj;
}

HostValue HostBridge::GetStatic(const std::string& className, const std::string& field) {
  return backend().GetStatic(className, field);
}

HostValue HostBridge::Call(HostObject& obj, const std::string& method, const std::vector<HostValue>& args) {
  if (trace_) {
    std::string line = "host> ";
    line.append(obj.className()).append(".").append(method);
    for (auto& a : args) line.append(" ").append(a.Text());
    trace_(line);
  }
  return obj.Call(method, args);
}

}  // namespace mg
