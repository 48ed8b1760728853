/*
 * Carries calls from the game to a host backend and, when a recording is attached, notes each
 * outcome or plays it back. HostBridge asks the recording for its mode: while recording, the
 * backend is called and its value or exception is noted; in a replay the noted outcome is returned
 * or thrown again and the backend is not touched. Values travel as text fields through Encode and
 * Decode, which must stay in step. Callbacks handed to the host are wrapped in a CallbackRelay
 * that sends answers through the recording; a replay keeps the callbacks by id and Answered calls
 * them from the recorded answers.
 */
#include "platform/host/HostBridge.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>

#include "platform/core/MainThreadQueue.h"
#include "platform/core/RunRecording.h"

namespace mg {

bool HostValue::IsNull() const {
  // An object value holding an empty pointer counts as null, the same as no value at all.
  if (std::holds_alternative<std::monostate>(v)) return true;
  if (auto* o = std::get_if<std::shared_ptr<HostObject>>(&v)) return !*o;
  return false;
}

bool HostValue::AsBool() const {
  // No conversion is tried: a number or the string "true" throws as well.
  if (auto* b = std::get_if<bool>(&v)) return *b;
  throw HostError("host value is not a boolean: " + Text());
}

std::string HostValue::AsString() const {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  // Other types fall back to their text, so a null value gives the string "null" and not an empty
  // one.
  return Text();
}

std::shared_ptr<HostObject> HostValue::AsObject() const {
  if (auto* o = std::get_if<std::shared_ptr<HostObject>>(&v)) return *o;
  return nullptr;
}

std::string HostValue::Text() const {
  struct V {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int i) const { return std::to_string(i); }
    std::string operator()(long long i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      char buf[32];
      // Six significant digits, meant for reading: 0.1234567 prints as 0.123457. Encode uses
      // another format because it must not lose digits.
      std::snprintf(buf, sizeof buf, "%g", d);
      return buf;
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const std::shared_ptr<HostObject>& o) const { return o ? o->Text() : "null"; }
  };
  return std::visit(V{}, v);
}

AnalyticsClient& HostBridge::analytics() {
  // trace_ is looked up at each line, so a trace set after this client was made is still used.
  if (!analytics_) analytics_ = std::make_unique<SimulatedAnalyticsClient>([this](const std::string& l) {
      if (trace_) trace_(l);
    });
  return *analytics_;
}

namespace {
std::string ErrorText(const std::string& cls, const std::string& message) { return message.empty() ? cls : cls + ": " + message; }
}  // namespace

// Splits at the first ": ". "java.lang.Foo: bad" gives that class and the message "bad"; "Not
// found: x" has no dot before the colon and stays a plain message. A replay relies on this to get
// a dotted class and its message back from the recorded what() text.
HostError::HostError(const std::string& text) : std::runtime_error(text) {
  // "java.lang.Foo: message" names its class; a plain text names none.
  auto colon = text.find(": ");
  std::string head = text.substr(0, colon);
  if (head.find('.') != std::string::npos && head.find(' ') == std::string::npos) {
    javaClass = head;
    message = colon == std::string::npos ? "" : text.substr(colon + 2);
  } else {
    message = text;
  }
}

// The base class is initialized first, so ErrorText reads both strings before the members move
// them away.
HostError::HostError(std::string cls, std::string msg)
    : std::runtime_error(ErrorText(cls, msg)), javaClass(std::move(cls)), message(std::move(msg)) {}

void InProcessHost::RegisterClass(const std::string& className, Factory factory) {
  std::lock_guard lock(mutex_);
  classes_[className] = std::move(factory);
}

void InProcessHost::SetStatic(const std::string& className, const std::string& field, HostValue value) {
  std::lock_guard lock(mutex_);
  statics_[className + "." + field] = std::move(value);
}

std::shared_ptr<HostObject> InProcessHost::New(const std::string& className) {
  Factory f;
  {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(className);
    if (it == classes_.end()) throw HostError("java.lang.ClassNotFoundException", className);
    f = it->second;
  }
  // The factory was copied and runs outside the lock, so it may register classes or create other
  // objects on this host itself.
  auto obj = f();
  if (!obj) throw HostError("java.lang.InstantiationException", className);
  return obj;
}

HostValue InProcessHost::GetStatic(const std::string& className, const std::string& field) {
  std::lock_guard lock(mutex_);
  auto it = statics_.find(className + "." + field);
  // An unknown field gives a null value, whereas an unknown class in New throws.
  return it == statics_.end() ? HostValue() : it->second;
}

HostBridge::HostBridge() = default;
HostBridge::~HostBridge() = default;

namespace {

std::string Field(std::string_view f) {
  std::string out;
  RunRecording::AddField(out, f);
  return out;
}

// A host value as the fields of a recording.
std::string Encode(const HostValue& value) {
  struct V {
    std::string operator()(std::monostate) const { return Field("null"); }
    std::string operator()(bool b) const { return Field("bool") + Field(b ? "true" : "false"); }
    std::string operator()(int i) const { return Field("int") + Field(std::to_string(i)); }
    std::string operator()(long long i) const { return Field("long") + Field(std::to_string(i)); }
    std::string operator()(double d) const {
      char buf[40];
      // Hexadecimal floating point keeps the exact bits of a finite number, so strtod in Decode
      // gives the same double back.
      std::snprintf(buf, sizeof buf, "%a", d);
      return Field("double") + Field(buf);
    }
    std::string operator()(const std::string& s) const { return Field("string") + Field(s); }
    std::string operator()(const std::shared_ptr<HostObject>& o) const {
      return o ? Field("object") + Field(o->className()) + Field(o->Text()) : Field("null");
    }
  };
  return std::visit(V{}, value.v);
}

// What a replay hands out for a host object: its class and text, and nothing behind them.
class ReplayedObject final : public HostObject {
 public:
  ReplayedObject(std::string className, std::string text) : HostObject(std::move(className)), text_(std::move(text)) {}
  // The bridge answers calls from the recording without reaching the object, so this runs only
  // when something calls the object directly.
  HostValue Call(const std::string& m, const std::vector<HostValue>&) override {
    throw HostError("java.lang.IllegalStateException", "a replayed " + className() + " answers through the bridge only (" + m + ")");
  }
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// Fields [from, from + n) back into a value; nullopt when they are not one.
std::optional<HostValue> Decode(const std::vector<std::string>& f, size_t from) {
  if (from >= f.size()) return std::nullopt;
  const std::string& type = f[from];
  // The number of remaining fields must fit the type exactly: one for null, two for plain values,
  // three for an object. Anything extra makes the value invalid.
  size_t n = f.size() - from;
  auto whole = [](const std::string& t, long long lo, long long hi) -> std::optional<long long> {
    // 20 characters are just enough for the smallest long long, -9223372036854775808.
    if (t.empty() || t.size() > 20) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number. A leftover character, as in "12x", is caught through end.
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    if (*end || errno || v < lo || v > hi) return std::nullopt;
    return v;
  };
  if (type == "null" && n == 1) return HostValue();
  if (n == 2) {
    const std::string& a = f[from + 1];
    if (type == "bool" && (a == "true" || a == "false")) return HostValue(a == "true");
    if (type == "int")
      if (auto v = whole(a, INT32_MIN, INT32_MAX)) return HostValue(int(*v));
    if (type == "long")
      if (auto v = whole(a, LLONG_MIN, LLONG_MAX)) return HostValue(*v);
    if (type == "double" && !a.empty() && a.size() < 40) {
      char* end = nullptr;
      double d = std::strtod(a.c_str(), &end);
      if (!*end) return HostValue(d);
    }
    if (type == "string") return HostValue(a);
  }
  if (type == "object" && n == 3) return HostValue(std::shared_ptr<HostObject>(std::make_shared<ReplayedObject>(f[from + 1], f[from + 2])));
  return std::nullopt;
}

// What the host gets for a module callback: answers, from any thread, go to the main thread
// through the recording; the first one ends the wait of a headless run.
class CallbackRelay final : public HostObject {
 public:
  // className() is read for the base class before target is moved into its member.
  CallbackRelay(std::shared_ptr<HostObject> target, int id, RunRecording& recording, std::shared_ptr<void> work)
      : HostObject(target->className()), target_(std::move(target)), id_(id), recording_(recording), work_(std::move(work)) {}
  HostValue Call(const std::string& method, const std::vector<HostValue>& args) override {
    // Fields are the id, the method and one field per argument. An argument is encoded and then
    // wrapped once more, so true becomes "12:4:bool4:true"; Answered can then tell arguments apart
    // although their types take different numbers of fields.
    std::string data = Field(std::to_string(id_)) + Field(method);
    for (auto& a : args) data += Field(Encode(a));
    auto target = target_;
    // The function holds its own copies of target, method and args, so it can run after the relay
    // is gone. It is queued before work_ is released below; the other way round, a waiting run
    // could see the work end with no answer queued yet.
    recording_.Answer("host", std::move(data), [target, method, args] { target->Call(method, args); });
    // Declared before the lock and therefore destroyed after it: the work is released without
    // mutex_ held. Later answers find work_ empty and swap nothing.
    std::shared_ptr<void> done;
    std::lock_guard lock(mutex_);
    done.swap(work_);
    return {};
  }
  std::string Text() const override { return target_->Text(); }
  // The host refused the call that handed this over: no answer will come.
  void Abandon() {
    std::shared_ptr<void> done;
    std::lock_guard lock(mutex_);
    done.swap(work_);
  }

 private:
  std::shared_ptr<HostObject> target_;
  int id_;
  RunRecording& recording_;
  std::mutex mutex_;
  std::shared_ptr<void> work_;  // guarded by mutex_
};

}  // namespace

// Both are kept as pointers and the handler keeps this bridge, so they must all live as long as
// answers can arrive.
void HostBridge::Attach(RunRecording& recording, MainThreadQueue& queue) {
  recording_ = &recording;
  queue_ = &queue;
  recording.OnAnswer("host", [this](std::string_view data) { Answered(data); });
}

std::vector<HostValue> HostBridge::HandOver(std::span<const HostValue> args) {
  std::vector<HostValue> out(args.begin(), args.end());
  if (!recording_) return out;
  for (auto& a : out) {
    auto cb = std::dynamic_pointer_cast<HostCallback>(a.AsObject());
    if (!cb) continue;
    // Ids are drawn in a replay too. Recorded answers name their callback by this number, so
    // callbacks must be handed over in the same order in both runs.
    int id = recording_->NextId("host-callback");
    if (recording_->replaying()) {
      // The host is not called in a replay, so no relay is needed; the callback waits here for
      // Answered.
      callbacks_[id] = cb;
      continue;
    }
    a = HostValue(std::shared_ptr<HostObject>(std::make_shared<CallbackRelay>(cb, id, *recording_, queue_->Work(true))));
  }
  return out;
}

void HostBridge::Answered(std::string_view data) {
  auto f = RunRecording::Fields(data);
  // Text that is not a number turns into 0, which matches nothing because ids start at 1.
  auto it = f && f->size() >= 2 ? callbacks_.find(std::atoi((*f)[0].c_str())) : callbacks_.end();
  if (it == callbacks_.end()) {
    recording_->Diverged("a host answer to a callback never handed over");
    return;
  }
  std::vector<HostValue> args;
  for (size_t i = 2; i < f->size(); ++i) {
    auto parts = RunRecording::Fields((*f)[i]);
    auto v = parts ? Decode(*parts, 0) : std::nullopt;
    if (!v) {
      // One bad argument cancels the whole answer, so the callback never sees a partial list.
      recording_->Diverged("a bad host answer");
      return;
    }
    args.push_back(*v);
  }
  // The callback stays in callbacks_, since a host may answer the same one several times.
  it->second->Call((*f)[1], args);
}

// Either value or error must be set; without a value, error is dereferenced. The encoded value is
// appended unwrapped, so an int 5 read from "a.B.C" gives the fields static, a.B.C, ok, int, 5,
// and Recorded decodes from index 3.
void HostBridge::NoteOutcome(const std::string& op, const std::string& name, const HostValue* value, const std::exception* error) {
  std::string data = Field(op) + Field(name);
  if (value) data += Field("ok") + Encode(*value);
  else if (auto* h = dynamic_cast<const HostError*>(error)) data += Field("host-error") + Field(h->what());
  else data += Field("error") + Field(error->what());
  recording_->Note("host", data);
}

HostValue HostBridge::Recorded(const std::string& op, const std::string& name) {
  auto data = recording_->Take("host");
  auto f = data ? RunRecording::Fields(*data) : std::nullopt;
  // Host entries are taken strictly in order, so the next one has to be for the same operation and
  // name. A mismatch is reported and answered with null instead of an exception.
  if (!f || f->size() < 3 || (*f)[0] != op || (*f)[1] != name) {
    recording_->Diverged("the host was asked " + op + " " + name + (f && f->size() >= 2 ? ", recorded: " + (*f)[0] + " " + (*f)[1] : ""));
    return HostValue();
  }
  // The two kinds are kept apart so that code catching HostError behaves in a replay as it did in
  // the recorded run.
  if ((*f)[2] == "host-error" && f->size() == 4) throw HostError((*f)[3]);
  if ((*f)[2] == "error" && f->size() == 4) throw std::runtime_error((*f)[3]);
  std::optional<HostValue> v;
  if ((*f)[2] == "ok") v = Decode(*f, 3);
  if (!v) recording_->Diverged("a bad host entry");
  return v.value_or(HostValue());
}

std::shared_ptr<HostObject> HostBridge::New(const std::string& className) {
  std::shared_ptr<HostObject> obj;
  if (recording_ && recording_->replaying()) {
    obj = Recorded("new", className).AsObject();
    // After a mismatch or a recorded null the caller still gets an object it can use.
    if (!obj) obj = std::make_shared<ReplayedObject>(className, className);
  } else if (recording_ && recording_->recording()) {
    try {
      obj = backend().New(className);
    } catch (const std::exception& e) {
      // The failure is noted before it goes on to the caller, so a replay throws at the same
      // point.
      NoteOutcome("new", className, nullptr, &e);
      throw;
    }
    HostValue v(obj);
    NoteOutcome("new", className, &v, nullptr);
  } else {
    obj = backend().New(className);
  }
  if (trace_) trace_("host> new " + className);
  return obj;
}

HostValue HostBridge::GetStatic(const std::string& className, const std::string& field) {
  std::string name = className + "." + field;
  if (recording_ && recording_->replaying()) return Recorded("static", name);
  if (!recording_ || !recording_->recording()) return backend().GetStatic(className, field);
  try {
    HostValue v = backend().GetStatic(className, field);
    NoteOutcome("static", name, &v, nullptr);
    return v;
  } catch (const std::exception& e) {
    NoteOutcome("static", name, nullptr, &e);
    throw;
  }
}

HostValue HostBridge::CallWith(HostObject& obj, std::string_view method, std::span<const HostValue> args) {
  // Traced before the call, so a call that throws still leaves its line; New traces only after it
  // has succeeded.
  if (trace_) {
    std::string line = "host> ";
    line.append(obj.className()).append(".").append(method);
    for (auto& a : args) line.append(" ").append(a.Text());
    trace_(line);
  }
  // Most calls hand over no callback: their arguments go as they are.
  if (recording_ && std::any_of(args.begin(), args.end(), [](const HostValue& a) {
        auto* o = std::get_if<std::shared_ptr<HostObject>>(&a.v);
        return o && dynamic_cast<HostCallback*>(o->get());
      }))
    return CallHandingOver(obj, method, args);
  RunRecording::Mode mode = recording_ ? recording_->mode() : RunRecording::Mode::Off;
  // A call that records nothing pays nothing for the recording.
  if (mode == RunRecording::Mode::Off) return obj.CallWith(method, args);
  std::string name = obj.className() + "." + std::string(method);
  if (mode == RunRecording::Mode::Replaying) return Recorded("call", name);
  try {
    HostValue v = obj.CallWith(method, args);
    NoteOutcome("call", name, &v, nullptr);
    return v;
  } catch (const std::exception& e) {
    NoteOutcome("call", name, nullptr, &e);
    throw;
  }
}

HostValue HostBridge::CallHandingOver(HostObject& obj, std::string_view method, std::span<const HostValue> args) {
  // Must run before the replay branch: it draws the ids and stores the callbacks that recorded
  // answers will look for.
  std::vector<HostValue> relayed = HandOver(args);
  RunRecording::Mode mode = recording_->mode();
  std::string name = obj.className() + "." + std::string(method);
  if (mode == RunRecording::Mode::Replaying) return Recorded("call", name);
  // After a failed call the relays give up their work, or a headless run would go on waiting for
  // answers.
  auto abandon = [&] {
    for (auto& a : relayed)
      if (auto relay = std::dynamic_pointer_cast<CallbackRelay>(a.AsObject())) relay->Abandon();
  };
  try {
    HostValue v = obj.CallWith(method, relayed);
    if (mode == RunRecording::Mode::Recording) NoteOutcome("call", name, &v, nullptr);
    return v;
  } catch (const std::exception& e) {
    abandon();
    if (mode == RunRecording::Mode::Recording) NoteOutcome("call", name, nullptr, &e);
    throw;
  } catch (...) {
    // An exception of another type has no text to note, so it only releases the relays and passes
    // on.
    abandon();
    throw;
  }
}

}  // namespace mg
