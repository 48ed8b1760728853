// The native half of com.minigame.embed.Minigame. No exception of ours crosses into Java: each
// becomes an IllegalStateException with its text.
#include <jni.h>

#include <exception>
#include <string>

#include "EmbeddedModule.h"
#include "platform/host/JniRuntime.h"

namespace {

using mg::EmbeddedModule;

// An exception that is already pending stays, so the host sees the first cause. If the class
// lookup fails, the lookup's own exception is left pending instead.
void Throw(JNIEnv* env, const char* text) {
  if (env->ExceptionCheck()) return;
  if (jclass c = env->FindClass("java/lang/IllegalStateException")) env->ThrowNew(c, text);
}

// Runs fn and turns whatever it throws into a pending Java exception. JNI still needs a return
// value then, so `otherwise` is returned. Its type is that of fn's result, which is why the
// callers with a void body make their lambda yield 0.
template <class Fn>
auto Guard(JNIEnv* env, Fn fn, decltype(fn()) otherwise) {
  try {
    return fn();
  } catch (const std::exception& e) {
    Throw(env, e.what());
  } catch (...) {
    Throw(env, "unknown native error");
  }
  return otherwise;
}

// The handle is the pointer that Start returned, as a number. It is not checked here, so the Java
// side must pass a nonzero handle that has not been stopped.
EmbeddedModule& Module(jlong handle) { return *reinterpret_cast<EmbeddedModule*>(handle); }
std::string Text(JNIEnv* env, jstring s) { return mg::JniRuntime::ToUtf8(env, s); }

jlong JNICALL Start(JNIEnv* env, jclass cls, jstring data, jstring game) {
  // The strings are converted inside the guard, so a failure there is reported too. If the
  // constructor throws, `new` releases the memory and the host gets handle 0 with the exception.
  return Guard(env, [&] { return reinterpret_cast<jlong>(new EmbeddedModule(env, cls, Text(env, data), Text(env, game))); }, jlong(0));
}

jboolean JNICALL Send(JNIEnv* env, jclass, jlong h, jstring object, jstring method, jstring argument) {
  return Guard(env, [&] { return jboolean(Module(h).SendMessage(Text(env, object), Text(env, method), Text(env, argument))); },
               jboolean(JNI_FALSE));
}

void JNICALL Step(JNIEnv* env, jclass, jlong h, jint frames) {
  // The comma operator gives the void call the value 0 that Guard returns.
  Guard(env, [&] { return Module(h).Step(frames), 0; }, 0);
}

void JNICALL StartRecording(JNIEnv* env, jclass, jlong h, jstring path) {
  Guard(env, [&] { return Module(h).StartRecording(Text(env, path)), 0; }, 0);
}

void JNICALL Tap(JNIEnv* env, jclass, jlong h, jfloat x, jfloat y) {
  Guard(env, [&] { return Module(h).Tap(x, y), 0; }, 0);
}

void JNICALL Stop(JNIEnv* env, jclass, jlong h) {
  // The handle is dead after this, and no other call may use it.
  Guard(env, [&] { return delete &Module(h), 0; }, 0);
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) != JNI_OK) return JNI_ERR;
  jclass cls = env->FindClass("com/minigame/embed/Minigame");
  if (!cls) return JNI_ERR;  // the pending NoClassDefFoundError tells the host why
  const JNINativeMethod natives[] = {
      {const_cast<char*>("nativeStart"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)J"), reinterpret_cast<void*>(&Start)},
      {const_cast<char*>("nativeSendMessage"), const_cast<char*>("(JLjava/lang/String;Ljava/lang/String;Ljava/lang/String;)Z"),
       reinterpret_cast<void*>(&Send)},
      {const_cast<char*>("nativeStep"), const_cast<char*>("(JI)V"), reinterpret_cast<void*>(&Step)},
      {const_cast<char*>("nativeStartRecording"), const_cast<char*>("(JLjava/lang/String;)V"), reinterpret_cast<void*>(&StartRecording)},
      {const_cast<char*>("nativeTap"), const_cast<char*>("(JFF)V"), reinterpret_cast<void*>(&Tap)},
      {const_cast<char*>("nativeStop"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&Stop)},
  };
  // Each signature must match the Java declaration exactly: "(JFF)V" is a long and two floats,
  // returning nothing. Registering by table lets the functions stay in the anonymous namespace
  // under short names.
  if (env->RegisterNatives(cls, natives, sizeof natives / sizeof natives[0]) != 0) return JNI_ERR;
  env->DeleteLocalRef(cls);
  return JNI_VERSION_1_8;
}
