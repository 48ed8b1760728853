#pragma once
#include <jni.h>

#include <memory>
#include <string>

namespace mg {

class Engine;

// The module inside a Java host: an engine without window or audio on a game folder's
// "Launcher" scene, its host bridge served by the host's own Java classes (found through the
// class loader of the embedding class). Driven from one Java thread, the module's main thread.
class EmbeddedModule {
 public:
  // Throws std::exception when the folders or the VM do not serve.
  EmbeddedModule(JNIEnv* env, jclass anchor, const std::string& dataDir, const std::string& gameDir);
  ~EmbeddedModule();
  EmbeddedModule(const EmbeddedModule&) = delete;
  EmbeddedModule& operator=(const EmbeddedModule&) = delete;

  // The host's message to a scene object by name (LoadConfigInfo to "Launcher"); false when
  // no component of that object took it.
  bool SendMessage(const std::string& object, const std::string& method, const std::string& argument);
  // Frames of 1/60 s; background loads finish between frames, as if they were instant.
  void Step(int frames);
  void Tap(float x, float y);
  // Before the first step; the recording ends when the module stops.
  void StartRecording(const std::string& path);

 private:
  std::unique_ptr<Engine> engine_;
  std::string gameDir_;
  int taps_ = 0;
};

}  // namespace mg
