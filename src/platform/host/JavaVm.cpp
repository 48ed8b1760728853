/*
 * Opens the Java VM library at run time and gives the process a runtime over its VM. StartJavaVm
 * gets the two JNI entry points from a table filled on first use, joins a VM that already runs,
 * and otherwise builds the options and creates one. A library that cannot be loaded and a VM that
 * cannot be created both end in a HostError.
 */
#include "platform/host/JavaVm.h"

#include <dlfcn.h>
#include <jni.h>

#include <cstdlib>

#include "platform/host/JniRuntime.h"

namespace mg {

std::string DefaultJavaClassPath() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("MINIGAME_CLASSPATH"); env && *env) return env;
#ifdef MG_JAVA_CLASSPATH
  return MG_JAVA_CLASSPATH;
#else
  return {};
#endif
}

namespace {

using CreatedVmsFn = jint (*)(JavaVM**, jsize, jsize*);
using CreateVmFn = jint (*)(JavaVM**, void**, void*);

// The VM library is opened on the first start only, so a run without the JVM host never maps it
// (it is large, and loading it dominates the start of a short run). Never closed: a VM cannot
// be unloaded.
struct JvmLibrary {
  CreatedVmsFn createdVms = nullptr;
  CreateVmFn createVm = nullptr;
  std::string error;
};

// The static is initialised once even when threads race here, and a failed load is kept too: later
// calls get the same error text without another attempt.
const JvmLibrary& Jvm() {
  static const JvmLibrary lib = [] {
    JvmLibrary l;
#ifdef MG_JVM_LIBRARY
    const char* path = MG_JVM_LIBRARY;
#else
    const char* path = "libjvm.so";
#endif
    void* h = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (!h) {
      const char* why = dlerror();
      l.error = std::string("cannot load the Java VM library ") + path + (why ? std::string(": ") + why : std::string());
      return l;
    }
    l.createdVms = reinterpret_cast<CreatedVmsFn>(dlsym(h, "JNI_GetCreatedJavaVMs"));
    l.createVm = reinterpret_cast<CreateVmFn>(dlsym(h, "JNI_CreateJavaVM"));
    if (!l.createdVms || !l.createVm) l.error = std::string(path) + " lacks the JNI invocation functions";
    return l;
  }();
  return lib;
}

}  // namespace

std::shared_ptr<JniRuntime> StartJavaVm(const JavaVmOptions& o) {
  const JvmLibrary& lib = Jvm();
  if (!lib.error.empty()) throw HostError("java.lang.InternalError", lib.error);
  JavaVM* vm = nullptr;
  jsize count = 0;
  // Finding no VM is also JNI_OK, so the count has to be tested as well.
  if (lib.createdVms(&vm, 1, &count) == JNI_OK && count > 0) return JniRuntime::Create(vm);
  std::vector<std::string> texts = {"-Djava.class.path=" + o.classPath, "-Xrs", "-XX:+DisableAttachMechanism"};
  if (o.checkJni) texts.push_back("-Xcheck:jni");
  texts.insert(texts.end(), o.extra.begin(), o.extra.end());
  std::vector<JavaVMOption> options(texts.size());
  // The options point into the strings of `texts`, so it must not change from here until createVm
  // has returned.
  for (size_t i = 0; i < texts.size(); ++i) options[i].optionString = texts[i].data();
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = jint(options.size());
  args.options = options.data();
  // An option the VM does not know, such as a misspelt one in `extra`, makes the start fail
  // instead of being skipped.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  if (jint rc = lib.createVm(&vm, reinterpret_cast<void**>(&env), &args); rc != JNI_OK)
    throw HostError("java.lang.InternalError", "cannot start the Java VM (JNI error " + std::to_string(rc) + ")");
  JniRuntime::StartedVmOnThisThread(vm, env);
  return JniRuntime::Create(vm);
}

}  // namespace mg
