/*
 * Runs the engine inside a Java process. The constructor checks the game folder and the VM, builds
 * an engine on the two directories, and ends by loading the start scene. From then on the caller
 * drives it: messages and taps go in, and frames pass only through Step, which Tap also uses. The
 * destructor quits the engine first and then closes the recording with the tap count.
 */
#include "EmbeddedModule.h"

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "module/ModuleComponents.h"
#include "platform/core/ComponentRegistry.h"
#include "platform/assets/Resources.h"
#include "platform/assets/SceneFile.h"
#include "platform/core/Engine.h"
#include "platform/host/JniHost.h"
#include "platform/host/JniRuntime.h"

namespace mg {

EmbeddedModule::EmbeddedModule(JNIEnv* env, jclass anchor, const std::string& dataDir, const std::string& gameDir) {
  if (!std::filesystem::is_directory(gameDir + "/Scenes")) throw std::runtime_error("no game folder with Scenes/ at '" + gameDir + "'");
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) throw std::runtime_error("no Java VM");
  // The host's classes are seen by the class loader that loaded the embedding class.
  jclass classClass = env->GetObjectClass(anchor);
  // If the lookup fails, a Java exception is pending and the call below must not be made. The
  // ExceptionCheck then covers both a failed lookup and a failed call, and clears the exception so
  // that only the C++ one goes on.
  jmethodID getLoader = env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
  jobject loader = getLoader ? env->CallObjectMethod(anchor, getLoader) : nullptr;
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    throw std::runtime_error("cannot find the host's class loader");
  }
  auto runtime = JniRuntime::Create(vm, loader);
  env->DeleteLocalRef(loader);
  env->DeleteLocalRef(classClass);

  EngineOptions o;
  o.persistentDataPath = dataDir;
  o.dataPath = gameDir;
  gameDir_ = gameDir;
  engine_ = std::make_unique<Engine>(o);
  engine_->log().AddSink(Log::ConsoleSink());
  engine_->resources().SetRoot(gameDir + "/Resources");
  engine_->scenes().AddSource(SceneFile::Folder(gameDir + "/Scenes"));
  RegisterModuleComponents(*engine_);
  engine_->host().SetBackend(std::make_shared<JniHost>(std::move(runtime)));
  // The scene comes last: its folder, the component types and the host backend are all set up by
  // now.
  engine_->scenes().LoadScene("Launcher");
}

EmbeddedModule::~EmbeddedModule() {
  engine_->Quit();
  std::string data;
  RunRecording::AddField(data, std::to_string(taps_));
  engine_->recording().Finish(data);
}

void EmbeddedModule::StartRecording(const std::string& path) {
  // What `minigame play --replay` needs to start the same way: the folder and the scene.
  engine_->StartRecording(path, {{RunRecording::kHeaderFrame, "game-dir", gameDir_}, {RunRecording::kHeaderFrame, "start-scene", "Launcher"}});
}

bool EmbeddedModule::SendMessage(const std::string& object, const std::string& method, const std::string& argument) {
  // The host's messages enter from outside: a replay sends them again before the same frame.
  if (engine_->recording().recording()) {
    std::string data;
    for (const std::string* f : {&object, &method, &argument}) RunRecording::AddField(data, *f);
    engine_->recording().Note("message", data);
  }
  Entity* target = engine_->Find(object);
  // The mg:: prefix is needed because this method hides the free function of the same name. An
  // unknown object gives false without a call.
  return target && mg::SendMessage(*engine_, *target, method, Json(argument)) > 0;
}

void EmbeddedModule::Step(int frames) {
  MainThreadQueue& q = engine_->mainThread();
  for (int i = 0; i < frames; ++i) {
    // The limit of 60 seconds holds for each frame, not for the whole call.
    q.AwaitWork(std::chrono::seconds(60));
    engine_->Step(1.0 / 60);
  }
}

void EmbeddedModule::Tap(float x, float y) {
  // Press and release each get a frame of their own, so one tap moves the engine on by 2 frames,
  // or 1/30 s.
  ++taps_;
  engine_->input().PointerDown({x, y});
  Step(1);
  engine_->input().PointerUp({x, y});
  Step(1);
}

}  // namespace mg
