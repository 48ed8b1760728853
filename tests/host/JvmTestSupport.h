#pragma once
#include <memory>

#include "platform/host/JavaVm.h"
#include "platform/host/JniRuntime.h"

namespace mg::test {

// The test process's one VM, with -Xcheck:jni (ctest fails the test on any JNI warning).
inline std::shared_ptr<JniRuntime> TestJvm() {
  JavaVmOptions o;
  o.classPath = MG_JAVA_CLASSPATH;
  o.checkJni = true;
  return StartJavaVm(o);
}

}  // namespace mg::test
