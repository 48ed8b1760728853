// A host call through the bridge: in-process, through JNI, and a hand-written JNI call with a
// cached method id (the floor for JNI). Read JNI as a ratio to the hand-written call, and to
// the in-process call for what the JVM host costs the module per call.
#include <benchmark/benchmark.h>

#include "platform/core/Engine.h"
#include "platform/host/HostBridge.h"
#include "platform/host/JavaVm.h"
#include "platform/host/JniHost.h"
#include "platform/host/JniObject.h"
#include "platform/host/JniRuntime.h"
#include "platform/host/SimulatedHost.h"
#include "../Paired.h"

using namespace mg;

namespace {

constexpr const char* kStats = "com.quorvane.qvstatisticslib.LaunchActivity";

std::shared_ptr<JniRuntime> Jvm() {
  JavaVmOptions o;
  o.classPath = DefaultJavaClassPath();
  return StartJavaVm(o);
}

void InProcessCall(benchmark::State& st) {
  Engine engine;
  InstallSimulatedHost(engine);
  auto stats = engine.host().New(kStats);
  int level = 0;
  for (auto _ : st) engine.host().Call(*stats, "updateLevel", {HostValue(++level)});
}
BENCHMARK(InProcessCall);

void JniCall(benchmark::State& st) {
  Engine engine;
  engine.host().SetBackend(std::make_shared<JniHost>(Jvm()));
  auto stats = engine.host().New(kStats);
  int level = 0;
  for (auto _ : st) engine.host().Call(*stats, "updateLevel", {HostValue(++level)});
}
BENCHMARK(JniCall);

void JniCallWithString(benchmark::State& st) {
  Engine engine;
  engine.host().SetBackend(std::make_shared<JniHost>(Jvm()));
  auto stats = engine.host().New(kStats);
  for (auto _ : st) engine.host().Call(*stats, "init", {HostValue("publisher-key"), HostValue(false)});
}
BENCHMARK(JniCallWithString);

void HandWrittenJniCall(benchmark::State& st) {
  auto rt = Jvm();
  auto stats = rt->New(kStats);
  JNIEnv* env = rt->Env();
  jobject obj = static_cast<JniObject&>(*stats).ref();
  jclass cls = env->GetObjectClass(obj);
  jmethodID m = env->GetMethodID(cls, "updateLevel", "(I)V");
  int level = 0;
  for (auto _ : st) {
    env->CallVoidMethod(obj, m, jint(++level));
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
  env->DeleteLocalRef(cls);
}
BENCHMARK(HandWrittenJniCall);

// The two in alternation on one VM and one object (Paired.h): `ratio` is bridge / hand-written.
void JniCall_Ratio(benchmark::State& st) {
  Engine engine;
  auto rt = Jvm();
  engine.host().SetBackend(std::make_shared<JniHost>(rt));
  auto stats = engine.host().New(kStats);
  JNIEnv* env = rt->Env();
  jobject obj = static_cast<JniObject&>(*stats).ref();
  jclass cls = env->GetObjectClass(obj);
  jmethodID m = env->GetMethodID(cls, "updateLevel", "(I)V");
  int level = 0;
  Paired(
      st,
      [&] {
        for (int i = 0; i < 100; ++i) {
          env->CallVoidMethod(obj, m, jint(++level));
          if (env->ExceptionCheck()) env->ExceptionClear();
        }
      },
      [&] {
        for (int i = 0; i < 100; ++i) engine.host().Call(*stats, "updateLevel", {HostValue(++level)});
      });
  env->DeleteLocalRef(cls);
  st.counters["budget_ratio"] = 1.3;
}
BENCHMARK(JniCall_Ratio);

}  // namespace

BENCHMARK_MAIN();
