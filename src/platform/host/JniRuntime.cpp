/*
 * Calls Java by name through JNI reflection: a call's arguments become JNI values, a public method
 * that takes them is looked up, and its result comes back as a HostValue, with Java exceptions
 * turned into HostError. Call and CallStatic go through Invoke to Resolve and then to
 * CallPrimitive or, for object results, to ToValue; a repeated call with plain arguments can skip
 * all but CallPrimitive. Create must have finished first, because everything else uses the classes
 * and method ids it stores. Threads share the class and method tables under mutex_, while each
 * thread has its own JNIEnv.
 */
#include "platform/host/JniRuntime.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/host/JniMethodMatch.h"
#include "platform/host/JniObject.h"
#include "platform/host/Utf16.h"

namespace mg {

namespace {

// Asked of GetEnv and of the attach call alike; a VM that refuses it makes Env() throw instead of
// returning an env.
constexpr jint kJniVersion = JNI_VERSION_1_8;
constexpr jint kStaticModifier = 0x0008;  // java.lang.reflect.Modifier.STATIC

// The thread's attachment where the module owns it: a thread the module attached (detached
// when the thread ends) or the thread that started the VM (attached for good). Nobody else
// detaches those, so their calls skip GetEnv; on any other thread the VM is asked each time.
// Trivial, so reading it costs no per-thread initialisation check.
struct OwnedAttachment {
  // Null while the module does not own this thread's attachment. Env() compares it with its own
  // vm_, so the stored env is handed out only for the VM it belongs to.
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
};
thread_local OwnedAttachment owned;

// Detaches a thread that the module attached, when that thread ends. A reference dropped
// later in the thread's end asks the VM again (and attaches anew).
struct ThreadDetacher {
  JavaVM* vm = nullptr;
  ~ThreadDetacher() {
    // Cleared before the detach: the JNIEnv is invalid afterwards, and Env() would still return it
    // to a thread_local destructor that runs later.
    owned = {};
    if (vm) vm->DetachCurrentThread();
  }
};

using jni::Convert;
using jni::Fits;
using jni::Kind;
using jni::Letter;
using jni::Repeats;

// Calls with up to 8 arguments keep their references and values on the stack. A ninth argument
// moves both to vectors in Invoke and rules out the shortcut in Call.
constexpr size_t kInlineArgs = 8;

}  // namespace

JniLocalFrame::JniLocalFrame(JNIEnv* env, int capacity) : env_(env) {
  // A failed push leaves a Java OutOfMemoryError pending, which has to be cleared before the C++
  // exception takes its place. Since the constructor throws, the destructor does not run and no
  // frame is popped that was never pushed.
  if (env->PushLocalFrame(capacity) != 0) {
    env->ExceptionClear();
    throw HostError("java.lang.OutOfMemoryError", "no room for local references");
  }
}

JniRuntime::JniRuntime(JavaVM* vm) : vm_(vm), callbacks_(*this) {}

std::shared_ptr<JniRuntime> JniRuntime::Create(JavaVM* vm, jobject loader) {
  // Owned from the start, so that a throw further down runs the destructor, which deletes the
  // global references made so far.
  std::shared_ptr<JniRuntime> rt(new JniRuntime(vm));
  JNIEnv* env = rt->Env();
  // Takes the local references made here: twelve from FindClass and perhaps one for the system
  // class loader. What must outlive Create is turned into a global reference.
  JniLocalFrame frame(env, 32);
  auto global = [&](const char* name) {
    jclass c = env->FindClass(name);
    if (!c) throw rt->TakeException(env);
    return static_cast<jclass>(env->NewGlobalRef(c));
  };
  auto method = [&](jclass c, const char* name, const char* sig, bool isStatic = false) {
    jmethodID m = isStatic ? env->GetStaticMethodID(c, name, sig) : env->GetMethodID(c, name, sig);
    if (!m) throw rt->TakeException(env);
    return m;
  };
  rt->classClass_ = global("java/lang/Class");
  rt->stringClass_ = global("java/lang/String");
  rt->throwableClass_ = global("java/lang/Throwable");
  rt->booleanClass_ = global("java/lang/Boolean");
  rt->integerClass_ = global("java/lang/Integer");
  rt->longClass_ = global("java/lang/Long");
  rt->doubleClass_ = global("java/lang/Double");
  rt->floatClass_ = global("java/lang/Float");
  rt->loaderClass_ = global("java/lang/ClassLoader");
  // These three are needed only for their method ids, so they get no global reference. The ids
  // stay valid because classes of the bootstrap loader are not unloaded.
  jclass methodClass = env->FindClass("java/lang/reflect/Method");
  jclass fieldClass = env->FindClass("java/lang/reflect/Field");
  jclass objectClass = env->FindClass("java/lang/Object");
  if (!methodClass || !fieldClass || !objectClass) throw rt->TakeException(env);
  rt->forName_ = method(rt->classClass_, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;", true);
  rt->getName_ = method(rt->classClass_, "getName", "()Ljava/lang/String;");
  rt->getMethods_ = method(rt->classClass_, "getMethods", "()[Ljava/lang/reflect/Method;");
  rt->getField_ = method(rt->classClass_, "getField", "(Ljava/lang/String;)Ljava/lang/reflect/Field;");
  rt->methodName_ = method(methodClass, "getName", "()Ljava/lang/String;");
  rt->methodParams_ = method(methodClass, "getParameterTypes", "()[Ljava/lang/Class;");
  rt->methodReturn_ = method(methodClass, "getReturnType", "()Ljava/lang/Class;");
  rt->methodModifiers_ = method(methodClass, "getModifiers", "()I");
  rt->fieldGet_ = method(fieldClass, "get", "(Ljava/lang/Object;)Ljava/lang/Object;");
  rt->toString_ = method(objectClass, "toString", "()Ljava/lang/String;");
  rt->getMessage_ = method(rt->throwableClass_, "getMessage", "()Ljava/lang/String;");
  rt->booleanValue_ = method(rt->booleanClass_, "booleanValue", "()Z");
  rt->intValue_ = method(rt->integerClass_, "intValue", "()I");
  rt->longValue_ = method(rt->longClass_, "longValue", "()J");
  rt->doubleValue_ = method(rt->doubleClass_, "doubleValue", "()D");
  if (!loader) {
    loader = env->CallStaticObjectMethod(rt->loaderClass_, method(rt->loaderClass_, "getSystemClassLoader", "()Ljava/lang/ClassLoader;", true));
    rt->Check(env);
  }
  // The caller's reference may be a local one, good only on its own thread and until its frame
  // ends; Class() uses the loader later and from other threads.
  rt->loader_ = env->NewGlobalRef(loader);
  return rt;
}

JniRuntime::~JniRuntime() {
  callbacks_.ReleaseAll();
  JNIEnv* env = nullptr;
  try {
    env = Env();
  } catch (const HostError&) {
    // Without an env no reference can be deleted, and a destructor must not throw, so the
    // references are left to the VM.
    return;
  }
  for (auto& [name, cls] : classes_) env->DeleteGlobalRef(cls);
  for (jobject r : {jobject(classClass_), jobject(stringClass_), jobject(throwableClass_), jobject(booleanClass_),
                    jobject(integerClass_), jobject(longClass_), jobject(doubleClass_), jobject(floatClass_),
                    jobject(loaderClass_), loader_})
    if (r) env->DeleteGlobalRef(r);
}

void JniRuntime::StartedVmOnThisThread(JavaVM* vm, JNIEnv* env) {
  // An attachment that is already recorded for this thread stays as it is.
  if (!owned.vm) owned = {vm, env};
}

JNIEnv* JniRuntime::Env() {
  if (owned.vm == vm_) return owned.env;
  JNIEnv* env = nullptr;
  jint rc = vm_->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  // Attached by somebody else, who also detaches it: the env is not stored in `owned`, since it
  // could become stale without the module noticing.
  if (rc == JNI_OK) return env;
  if (rc != JNI_EDETACHED) throw HostError("java.lang.UnsupportedClassVersionError", "the VM does not offer JNI 1.8");
  JavaVMAttachArgs args{kJniVersion, const_cast<char*>("minigame-native"), nullptr};
  // As a daemon, the thread does not keep the VM from shutting down.
  if (vm_->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK)
    throw HostError("java.lang.InternalError", "cannot attach the thread to the VM");
  // Constructed only on threads that get this far, so threads that were attached already are never
  // detached by the module.
  thread_local ThreadDetacher detacher;
  detacher.vm = vm_;
  owned = {vm_, env};
  return env;
}

HostError JniRuntime::TakeException(JNIEnv* env) {
  // The exception has to be cleared before its class and message can be read, because JNI forbids
  // ordinary calls while one is pending. If getName or getMessage throws in turn, that second
  // exception is dropped and its text stays empty. The local references are deleted one by one, so
  // this also works for a caller that has no frame.
  jthrowable t = env->ExceptionOccurred();
  env->ExceptionClear();
  // Reached when a JNI function reported failure without leaving an exception.
  if (!t) return HostError("java.lang.Error", "unknown JNI failure");
  std::string cls, msg;
  jobject c = env->GetObjectClass(t);
  jstring name = static_cast<jstring>(env->CallObjectMethod(c, getName_));
  if (env->ExceptionCheck()) env->ExceptionClear();
  else cls = ToUtf8(env, name);
  jstring m = static_cast<jstring>(env->CallObjectMethod(t, getMessage_));
  if (env->ExceptionCheck()) env->ExceptionClear();
  else if (m) msg = ToUtf8(env, m);
  env->DeleteLocalRef(m);
  env->DeleteLocalRef(name);
  env->DeleteLocalRef(c);
  env->DeleteLocalRef(t);
  return HostError(cls.empty() ? "java.lang.Throwable" : cls, msg);
}

void JniRuntime::Check(JNIEnv* env) {
  if (env->ExceptionCheck()) throw TakeException(env);
}

std::string JniRuntime::ToUtf8(JNIEnv* env, jstring s) {
  if (!s) return {};
  jsize n = env->GetStringLength(s);
  // Read as UTF-16 and converted here, because JNI's own UTF-8 functions use a modified form: a
  // character such as U+1F600 would come out as six bytes instead of four. The characters are not
  // zero-terminated, so the length is fetched separately.
  const jchar* p = env->GetStringChars(s, nullptr);
  if (!p) {
    env->ExceptionClear();
    throw HostError("java.lang.OutOfMemoryError", "cannot read a Java string");
  }
  std::string out = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), size_t(n)));
  env->ReleaseStringChars(s, p);
  return out;
}

jstring JniRuntime::FromUtf8(JNIEnv* env, const std::string& s) {
  std::u16string u = Utf8ToUtf16(s);
  // The length counts UTF-16 units, not characters or bytes: U+1F600 is four bytes in `s` and two
  // units here.
  jstring js = env->NewString(reinterpret_cast<const jchar*>(u.data()), jsize(u.size()));
  if (!js) {
    env->ExceptionClear();
    throw HostError("java.lang.OutOfMemoryError", "cannot make a Java string");
  }
  return js;
}

jclass JniRuntime::Class(JNIEnv* env, const std::string& name) {
  {
    // Held for the lookup only, not during forName below: that runs the class's static
    // initialisers, and Java code that calls back into the module there could need this same
    // non-recursive mutex.
    std::lock_guard lock(mutex_);
    if (auto it = classes_.find(name); it != classes_.end()) return it->second;
  }
  JniLocalFrame frame(env, 8);
  jstring jname = FromUtf8(env, name);
  // forName takes dotted names, unlike FindClass with its slashes, and searches the host's loader
  // whichever thread asks.
  jobject c = env->CallStaticObjectMethod(classClass_, forName_, jname, JNI_TRUE, loader_);
  Check(env);
  auto global = static_cast<jclass>(env->NewGlobalRef(c));
  std::lock_guard lock(mutex_);
  auto [it, added] = classes_.emplace(name, global);
  // Another thread may have loaded the same class in the meantime. Its entry is kept and returned,
  // and the reference made here is deleted, or it would leak.
  if (!added) env->DeleteGlobalRef(global);
  return it->second;
}

std::string JniRuntime::ClassName(JNIEnv* env, jobject obj) {
  jclass c = env->GetObjectClass(obj);
  auto name = static_cast<jstring>(env->CallObjectMethod(c, getName_));
  // Deleting a local reference is allowed with an exception pending, so it is done before Check
  // can throw. Cleaning up here lets Resolve ask for the class of one object argument after
  // another without filling the caller's frame.
  env->DeleteLocalRef(c);
  Check(env);
  std::string s = ToUtf8(env, name);
  env->DeleteLocalRef(name);
  return s;
}

std::string JniRuntime::ToString(JNIEnv* env, jobject obj) {
  if (!obj) return "null";
  auto s = static_cast<jstring>(env->CallObjectMethod(obj, toString_));
  Check(env);
  // A toString() that returns null gives the same text as a null object.
  std::string out = s ? ToUtf8(env, s) : "null";
  env->DeleteLocalRef(s);
  return out;
}

HostValue JniRuntime::ToValue(JNIEnv* env, jobject obj) {
  if (!obj) return {};
  HostValue v;
  // Only the boxed types tested here become plain values; other objects, a java.lang.Short among
  // them, stay Java objects behind a JniObject. For example, a static int field holding 7 arrives
  // from Field.get as an Integer and leaves as the int 7.
  if (env->IsInstanceOf(obj, stringClass_)) v = HostValue(ToUtf8(env, static_cast<jstring>(obj)));
  else if (env->IsInstanceOf(obj, booleanClass_)) v = HostValue(env->CallBooleanMethod(obj, booleanValue_) == JNI_TRUE);
  else if (env->IsInstanceOf(obj, integerClass_)) v = HostValue(int(env->CallIntMethod(obj, intValue_)));
  else if (env->IsInstanceOf(obj, longClass_)) v = HostValue((long long)env->CallLongMethod(obj, longValue_));
  else if (env->IsInstanceOf(obj, doubleClass_) || env->IsInstanceOf(obj, floatClass_))
    v = HostValue(double(env->CallDoubleMethod(obj, doubleValue_)));
  else
    v = HostValue(std::shared_ptr<HostObject>(std::make_shared<JniObject>(shared_from_this(), env, obj, ClassName(env, obj))));
  Check(env);
  return v;
}

std::shared_ptr<HostObject> JniRuntime::New(const std::string& className) {
  JNIEnv* env = Env();
  JniLocalFrame frame(env, 8);
  jclass cls = Class(env, className);
  // Only a constructor without parameters will do. When there is none, the pending Java error is
  // replaced by one that names the class in dotted form.
  jmethodID ctor = env->GetMethodID(cls, "<init>", "()V");
  if (!ctor) {
    env->ExceptionClear();
    throw HostError("java.lang.NoSuchMethodError", className + ".<init>()");
  }
  jobject obj = env->NewObject(cls, ctor);
  Check(env);
  // The JniObject makes its own global reference here, before the frame pops the local `obj`.
  return std::make_shared<JniObject>(shared_from_this(), env, obj, className);
}

HostValue JniRuntime::GetStatic(const std::string& className, const std::string& field) {
  JNIEnv* env = Env();
  JniLocalFrame frame(env, 8);
  jclass cls = Class(env, className);
  // getField finds public fields only, inherited ones included; for an unknown name it throws,
  // which Check passes on as a HostError.
  jobject f = env->CallObjectMethod(cls, getField_, FromUtf8(env, field));
  Check(env);
  // A static field needs no object, hence the null. For an instance field Java answers this with a
  // NullPointerException.
  jobject value = env->CallObjectMethod(f, fieldGet_, nullptr);
  Check(env);
  return ToValue(env, value);
}

HostValue JniRuntime::CallStatic(const std::string& className, const std::string& method, const std::vector<HostValue>& args) {
  JNIEnv* env = Env();
  JniLocalFrame frame(env, 16);
  // The null target makes Resolve accept static methods only. There is no object to remember the
  // last method, so each call goes through the shared table.
  return Invoke(env, nullptr, Class(env, className), className, method, args, nullptr);
}

HostValue JniRuntime::Call(jobject target, const std::string& className, std::string_view method, std::span<const HostValue> args,
                           LastMethod* last) {
  JNIEnv* env = Env();
  // An object's repeated call with numbers and booleans: no key, no lock, no local reference.
  if (last && args.size() <= kInlineArgs) {
    const Method* m = last->load(std::memory_order_acquire);
    // Each condition spares a step: plain arguments need no references, a primitive or void result
    // needs no frame, and an instance method needs no class.
    if (m && m->plain && m->ret != 'L' && !m->isStatic && Repeats(*m, method, args)) {
      jvalue values[kInlineArgs];
      // No objects are needed: the kinds of numbers and booleans fit primitive parameters only, so
      // Convert never reads the array.
      Convert(*m, args, nullptr, values);
      return CallPrimitive(env, target, nullptr, *m, values);
    }
  }
  // Numbers, booleans and strings leave no local reference behind (strings are dropped after
  // the call): the frame waits until the call turns out to need one (an object result, a
  // static method, an exception). A callback's proxy may make several.
  bool plain = std::none_of(args.begin(), args.end(), [](const HostValue& a) { return Kind(a) == 'L'; });
  if (plain) return Invoke(env, target, nullptr, className, method, args, last, false);
  JniLocalFrame frame(env, 16);
  return Invoke(env, target, nullptr, className, method, args, last);
}

const JniRuntime::Method* JniRuntime::Resolve(JNIEnv* env, jobject target, jclass cls, const std::string& className,
                                              std::string_view method, std::span<const HostValue> args, const jobject* objects,
                                              bool wantStatic, LastMethod* last) {
  // The object's last method, when this call has the same name and kinds of arguments. Object
  // arguments name their class in the key, so calls with one always take the table.
  bool cacheable = last && std::none_of(args.begin(), args.end(), [](const HostValue& a) { return Kind(a) == 'L'; });
  if (cacheable) {
    const Method* m = last->load(std::memory_order_acquire);
    if (m && Repeats(*m, method, args)) return m;
  }
  thread_local std::string key;
  // An int and a string passed to `put` of class a.B give a.B#put(IS), and an ArrayList alone
  // gives a.B#put(Ljava.util.ArrayList;). The class has to be in the key because an overload that
  // takes one object type may not take another.
  key.assign(className).append(1, '#').append(method).append(1, '(');
  std::string argKinds;
  for (size_t i = 0; i < args.size(); ++i) {
    char k = Kind(args[i]);
    key += k;
    argKinds += k;
    if (k == 'L') key += ClassName(env, objects[i]) + ';';
  }
  // Static calls get keys of their own: an instance call may resolve to an instance method, which
  // a static call could not use.
  key += wantStatic ? ")s" : ")";
  auto remember = [&](const Method* m) {
    if (cacheable) last->store(m, std::memory_order_release);
    return m;
  };
  {
    std::lock_guard lock(mutex_);
    if (auto it = methods_.find(key); it != methods_.end()) return remember(&it->second);
  }
  // First use of this name with these argument types: look through the public methods.
  JniLocalFrame frame(env, 64);
  if (!cls) cls = env->GetObjectClass(target);
  auto all = static_cast<jobjectArray>(env->CallObjectMethod(cls, getMethods_));
  Check(env);
  jsize count = env->GetArrayLength(all);
  std::optional<Method> found;
  // The first pass wants exact types and the second allows widening. With f(long) and f(int), the
  // int 5 picks f(int) in pass 0 whichever is listed first; with f(long) alone, pass 0 finds
  // nothing and pass 1 widens. Within a pass the first match in getMethods order wins.
  for (int pass = 0; pass < 2 && !found; ++pass) {
    for (jsize i = 0; i < count && !found; ++i) {
      // One frame for each method looked at, popped by every `continue` too; otherwise a class
      // with many public methods would pile up several references for each.
      JniLocalFrame each(env, 16);
      jobject m = env->GetObjectArrayElement(all, i);
      auto name = static_cast<jstring>(env->CallObjectMethod(m, methodName_));
      Check(env);
      if (ToUtf8(env, name) != method) continue;
      bool isStatic = (env->CallIntMethod(m, methodModifiers_) & kStaticModifier) != 0;
      Check(env);
      // A static call skips instance methods, but an instance call takes static ones as well.
      if (isStatic != wantStatic && wantStatic) continue;
      auto params = static_cast<jobjectArray>(env->CallObjectMethod(m, methodParams_));
      Check(env);
      if (env->GetArrayLength(params) != jsize(args.size())) continue;
      Method candidate;
      candidate.isStatic = isStatic;
      bool ok = true;
      for (size_t p = 0; p < args.size() && ok; ++p) {
        auto type = static_cast<jclass>(env->GetObjectArrayElement(params, jsize(p)));
        auto typeName = static_cast<jstring>(env->CallObjectMethod(type, getName_));
        Check(env);
        char letter = Letter(ToUtf8(env, typeName));
        char k = Kind(args[p]);
        // The letter 'L' covers every reference type, so strings and objects are also checked
        // against the actual class below: a string fits Object or CharSequence but not Integer. A
        // null argument needs no such check, as it fits any reference type and no primitive.
        ok = Fits(k, letter, pass == 0);
        if (ok && k == 'S') ok = env->IsAssignableFrom(stringClass_, type);
        if (ok && k == 'L') ok = env->IsInstanceOf(objects[p], type);
        candidate.params.push_back(letter);
      }
      if (!ok) continue;
      auto ret = static_cast<jclass>(env->CallObjectMethod(m, methodReturn_));
      Check(env);
      auto retName = static_cast<jstring>(env->CallObjectMethod(ret, getName_));
      Check(env);
      candidate.ret = Letter(ToUtf8(env, retName));
      candidate.id = env->FromReflectedMethod(m);
      Check(env);
      candidate.name = method;
      candidate.kinds = argKinds;
      // Null arguments count as not plain too: they are passed as references, which Convert reads
      // from an array that the shortcut in Call does not have.
      candidate.plain = argKinds.find_first_of("SLN") == std::string::npos;
      found = std::move(candidate);
    }
  }
  // A failed search is not stored, so the same call searches again next time.
  if (!found) return nullptr;
  std::lock_guard lock(mutex_);
  // If another thread resolved the same key meanwhile, emplace keeps that entry and this call uses
  // it.
  return remember(&methods_.emplace(key, *found).first->second);
}

namespace {

// Drops the Java strings made for a call's arguments, however the call ends.
struct LocalRefs {
  JNIEnv* env;
  jobject* refs;
  size_t count = 0;
  ~LocalRefs() {
    for (size_t i = 0; i < count; ++i)
      if (refs[i]) env->DeleteLocalRef(refs[i]);
  }
};

}  // namespace

HostValue JniRuntime::CallPrimitive(JNIEnv* env, jobject target, jclass cls, const Method& m, const jvalue* pv) {
  HostValue result;
  bool isStatic = m.isStatic;
  // Results narrow to few HostValue types: byte, char, short and int all become int, so a char 'A'
  // returns 65, and float becomes double. Void leaves the value empty. `cls` is used for static
  // methods only and may be null otherwise; object results must not come here, as they have no
  // case.
  switch (m.ret) {
    case 'V':
      isStatic ? env->CallStaticVoidMethodA(cls, m.id, pv) : env->CallVoidMethodA(target, m.id, pv);
      break;
    case 'Z': {
      jboolean r = isStatic ? env->CallStaticBooleanMethodA(cls, m.id, pv) : env->CallBooleanMethodA(target, m.id, pv);
      result = HostValue(r == JNI_TRUE);
      break;
    }
    case 'B': result = HostValue(int(isStatic ? env->CallStaticByteMethodA(cls, m.id, pv) : env->CallByteMethodA(target, m.id, pv))); break;
    case 'C': result = HostValue(int(isStatic ? env->CallStaticCharMethodA(cls, m.id, pv) : env->CallCharMethodA(target, m.id, pv))); break;
    case 'S': result = HostValue(int(isStatic ? env->CallStaticShortMethodA(cls, m.id, pv) : env->CallShortMethodA(target, m.id, pv))); break;
    case 'I': result = HostValue(int(isStatic ? env->CallStaticIntMethodA(cls, m.id, pv) : env->CallIntMethodA(target, m.id, pv))); break;
    case 'J':
      result = HostValue((long long)(isStatic ? env->CallStaticLongMethodA(cls, m.id, pv) : env->CallLongMethodA(target, m.id, pv)));
      break;
    case 'F':
      result = HostValue(double(isStatic ? env->CallStaticFloatMethodA(cls, m.id, pv) : env->CallFloatMethodA(target, m.id, pv)));
      break;
    case 'D':
      result = HostValue(double(isStatic ? env->CallStaticDoubleMethodA(cls, m.id, pv) : env->CallDoubleMethodA(target, m.id, pv)));
      break;
  }
  // After an exception the value returned by JNI means nothing, so `result` is dropped.
  if (env->ExceptionCheck()) {
    JniLocalFrame frame(env, 16);  // for the exception's references
    throw TakeException(env);
  }
  return result;
}

HostValue JniRuntime::Invoke(JNIEnv* env, jobject target, jclass cls, const std::string& className, std::string_view method,
                             std::span<const HostValue> args, LastMethod* last, bool framed) {
  // Objects first: strings, Java objects, and proxies for the module's callback objects.
  jobject inlineObjects[kInlineArgs] = {};
  jvalue inlineValues[kInlineArgs];
  std::vector<jobject> moreObjects;
  std::vector<jvalue> moreValues;
  if (args.size() > kInlineArgs) moreObjects.resize(args.size()), moreValues.resize(args.size());
  jobject* objects = args.size() > kInlineArgs ? moreObjects.data() : inlineObjects;
  jvalue* values = args.size() > kInlineArgs ? moreValues.data() : inlineValues;
  // Strings are dropped one by one after the call (the caller's frame, if any, drops them too).
  LocalRefs strings{env, objects};
  for (size_t i = 0; i < args.size(); ++i) {
    if (auto* s = std::get_if<std::string>(&args[i].v)) {
      strings.count = i + 1;
      objects[i] = FromUtf8(env, *s);
    } else if (auto* o = std::get_if<std::shared_ptr<HostObject>>(&args[i].v); o && *o) {
      // A Java object goes back as itself rather than wrapped. The reference is borrowed: `args`
      // keeps its JniObject alive during the call.
      if (auto* j = dynamic_cast<JniObject*>(o->get())) objects[i] = j->ref();
      else objects[i] = callbacks_.Proxy(env, *o);
    }
  }
  // Comes after the conversion because Resolve reads the class of each object argument and tests
  // it against parameter types.
  const Method* m = Resolve(env, target, cls, className, method, args, objects, target == nullptr, last);
  if (!m) throw HostError("java.lang.NoSuchMethodError", className + "." + std::string(method));
  std::optional<JniLocalFrame> local;
  // An instance call that resolved to a static method: JNI wants the class here, not the object.
  if (m->isStatic && !cls) {
    if (!framed) local.emplace(env, 16);
    cls = env->GetObjectClass(target);
  }
  Convert(*m, args, objects, values);
  if (m->ret != 'L') return CallPrimitive(env, target, cls, *m, values);
  if (!framed && !local) local.emplace(env, 16);
  jobject r = m->isStatic ? env->CallStaticObjectMethodA(cls, m->id, values) : env->CallObjectMethodA(target, m->id, values);
  Check(env);
  // Converted before `local` pops its frame on return; an object result gets its global reference
  // in time.
  return ToValue(env, r);
}

}  // namespace mg
