#include "platform/host/JavaVm.h"

#include <jni.h>

#include <cstdlib>

#include "platform/host/JniRuntime.h"

namespace mg {

std::string DefaultJavaClassPath() {
  if (const char* env = std::getenv("MINIGAME_CLASSPATH"); env && *env) return env;
#ifdef MG_JAVA_CLASSPATH
  return MG_JAVA_CLASSPATH;
#else
  return {};
#endif
}

std::shared_ptr<JniRuntime> StartJavaVm(const JavaVmOptions& o) {
  JavaVM* vm = nullptr;
  jsize count = 0;
  if (JNI_GetCreatedJavaVMs(&vm, 1, &count) == JNI_OK && count > 0) return JniRuntime::Create(vm);
  std::vector<std::string> texts = {"-Djava.class.path=" + o.classPath, "-Xrs", "-XX:+DisableAttachMechanism"};
  if (o.checkJni) texts.push_back("-Xcheck:jni");
  texts.insert(texts.end(), o.extra.begin(), o.extra.end());
  std::vector<JavaVMOption> options(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) options[i].optionString = texts[i].data();
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = jint(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  if (jint rc = JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args); rc != JNI_OK)
    throw HostError("java.lang.InternalError", "cannot start the Java VM (JNI error " + std::to_string(rc) + ")");
  return JniRuntime::Create(vm);
}

}  // namespace mg
