#pragma once
#include <jni.h>

#include <memory>

#include "platform/host/HostBridge.h"
#include "platform/host/JniRuntime.h"

namespace mg {

// A Java object held by the module (a global reference, dropped with the object on any thread).
class JniObject final : public HostObject {
 public:
  // `local` is a local reference of `env`; the object keeps a global one.
  JniObject(std::shared_ptr<JniRuntime> runtime, JNIEnv* env, jobject local, std::string className);
  ~JniObject() override;
  HostValue Call(const std::string& method, const std::vector<HostValue>& args) override;
  HostValue CallWith(std::string_view method, std::span<const HostValue> args) override;
  // The Java object's toString().
  std::string Text() const override;
  jobject ref() const { return ref_; }

 private:
  std::shared_ptr<JniRuntime> runtime_;
  jobject ref_;
  JniRuntime::LastMethod last_{nullptr};
};

}  // namespace mg
