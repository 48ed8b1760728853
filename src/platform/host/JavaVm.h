#pragma once
#include <memory>
#include <string>
#include <vector>

namespace mg {

class JniRuntime;

struct JavaVmOptions {
  // Where the host's classes are: the reference host SDK and the module's Java classes.
  std::string classPath;
  bool checkJni = false;             // -Xcheck:jni
  std::vector<std::string> extra;    // further VM options ("-Dkey=value", "-Xmx64m", ...)
};

// The class path of the jars this build made (MINIGAME_CLASSPATH overrides it).
std::string DefaultJavaClassPath();

// Starts the process's Java VM in-process, or joins the one already running (a process has at
// most one; later options are then ignored), and gives a runtime over its system class loader.
// The VM keeps its signal handlers to itself (-Xrs) and offers no attach listener. Throws
// HostError when no VM can be started.
std::shared_ptr<JniRuntime> StartJavaVm(const JavaVmOptions& options);

}  // namespace mg
