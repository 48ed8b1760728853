#include "platform/host/JniObject.h"

#include "platform/host/JniRuntime.h"

namespace mg {

JniObject::JniObject(std::shared_ptr<JniRuntime> runtime, JNIEnv* env, jobject local, std::string className)
    : HostObject(std::move(className)), runtime_(std::move(runtime)), ref_(env->NewGlobalRef(local)) {
  if (!ref_) throw HostError("java.lang.OutOfMemoryError", "no room for a global reference");
}

JniObject::~JniObject() {
  try {
    runtime_->Env()->DeleteGlobalRef(ref_);
  } catch (const HostError&) {
    // A thread that cannot attach any more: the VM is going away with the reference.
  }
}

HostValue JniObject::Call(const std::string& method, const std::vector<HostValue>& args) {
  return runtime_->Call(ref_, className(), method, args, &last_);
}

HostValue JniObject::CallWith(std::string_view method, std::span<const HostValue> args) {
  return runtime_->Call(ref_, className(), method, args, &last_);
}

std::string JniObject::Text() const {
  // Texts go into log and trace lines: a toString() that throws gives the class name instead.
  try {
    JNIEnv* env = runtime_->Env();
    JniLocalFrame frame(env, 4);
    return runtime_->ToString(env, ref_);
  } catch (const HostError&) {
    return className();
  }
}

}  // namespace mg
