/*
 * Builds outgoing frames, a fixed-layout header followed by the body, and reports header lengths
 * to an optional log hook. GetHeadBytes and PutHead both describe the header as a HeadFields and
 * share WriteHead, so the wire order is set in one place. The hook sits behind a mutex, with an
 * atomic flag beside it as a cheap first test.
 */
#include "net/MyTools.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace mg::net {
namespace {

// Function-local statics are created on first use, so logging works even while other files'
// globals are still being initialised.
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}

std::shared_ptr<const MyTools::LogHook>& hookSlot() {
  static std::shared_ptr<const MyTools::LogHook> hook;
  return hook;
}

// Lets the encoder skip building a log line that nobody reads.
std::atomic<bool>& hooked() {
  static std::atomic<bool> on{false};
  return on;
}

// Bytes the header writer copies as they are.
struct Run {
  const std::uint8_t* data;
  std::size_t size;
};
Run Of(const Bytes& b) { return {b.data(), b.size()}; }

// The header fields in wire order: the byte arrays as they are, the two integers big-endian.
struct HeadFields {
  Run bts1, versionCode, bts3, msgType;
  std::int32_t requestNum;
  Run ofx;
  std::int32_t msgLength;
  // The default header gives 4 + 1 + 1 + 1 + 4 + 1 + 4 = 16 bytes.
  std::size_t Size() const { return bts1.size + versionCode.size + bts3.size + msgType.size + 4 + ofx.size + 4; }
};

// The runs point into head's own arrays, so head must stay alive and unchanged until the fields
// are written.
HeadFields FieldsOf(const HeadMsg& head) {
  return {Of(head.bts1), Of(head.versionCode), Of(head.bts3), Of(head.msgType), head.requestNum, Of(head.ofx), head.msgLength};
}

std::uint8_t* Put(std::uint8_t* out, Run r) {
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (r.size) std::memcpy(out, r.data, r.size);
  return out + r.size;
}
std::uint8_t* Put(std::uint8_t* out, std::int32_t value) {
  // Shifting as unsigned gives the plain bit pattern for negative values too. 300 goes out as 0,
  // 0, 1, 44.
  auto u = static_cast<std::uint32_t>(value);
  out[0] = static_cast<std::uint8_t>(u >> 24);
  out[1] = static_cast<std::uint8_t>(u >> 16);
  out[2] = static_cast<std::uint8_t>(u >> 8);
  out[3] = static_cast<std::uint8_t>(u);
  return out + 4;
}

// The one header encoder; `out` holds f.Size() bytes.
void WriteHead(std::uint8_t* out, const HeadFields& f) {
  out = Put(Put(Put(Put(out, f.bts1), f.versionCode), f.bts3), f.msgType);
  out = Put(Put(Put(out, f.requestNum), f.ofx), f.msgLength);
}

}  // namespace

// An empty hook leaves h null, which removes the current one.
void MyTools::SetLogHook(LogHook hook) {
  std::shared_ptr<const LogHook> h;
  if (hook) h = std::make_shared<const LogHook>(std::move(hook));
  std::lock_guard lock(hookMutex());
  // The flag is only a hint for LogLength; Log takes the mutex and tests the pointer itself, so a
  // stale flag cannot lead to a null call.
  hooked().store(h != nullptr, std::memory_order_release);
  hookSlot() = std::move(h);
}

void MyTools::LogLength(std::int32_t length) {
  if (hooked().load(std::memory_order_acquire)) Log("mainLength:" + std::to_string(length));
}

void MyTools::Log(std::string_view line) {
  std::shared_ptr<const LogHook> h;
  {
    std::lock_guard lock(hookMutex());
    h = hookSlot();
  }
  // Called outside the lock, so the hook may itself log or replace the hook. The copied pointer
  // keeps it alive, and it may still be running after SetLogHook has returned.
  if (h) (*h)(line);
}

Bytes MyTools::IntToBytes(std::int32_t value) {
  Bytes out(4);
  Put(out.data(), value);
  return out;
}

Bytes MyTools::AddByte(const Bytes& first, const Bytes& second) {
  Bytes out;
  out.reserve(first.size() + second.size());
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

Bytes MyTools::GetHeadBytes(const HeadMsg& head) {
  HeadFields fields = FieldsOf(head);
  LogLength(head.msgLength);
  Bytes out(fields.Size());
  WriteHead(out.data(), fields);
  return out;
}

void MyTools::PutHead(std::uint8_t* out, std::uint8_t cmd, std::int32_t length) {
  // A default header with the request's type and length: always kHeadSize bytes.
  static const HeadMsg defaults;
  HeadFields fields = FieldsOf(defaults);
  // Points at the parameter, which lives until WriteHead is done. One byte replaces one byte, so
  // the header size does not change.
  fields.msgType = {&cmd, 1};
  fields.msgLength = length;
  WriteHead(out, fields);
  LogLength(length);
}

Bytes MyTools::Frame(std::uint8_t cmd, const std::string& body) {
  Bytes frame(kHeadSize + body.size());
  // The length field counts the body alone: a 5-byte body gives a 21-byte frame whose header says
  // 5.
  PutHead(frame.data(), cmd, static_cast<std::int32_t>(body.size()));
  std::memcpy(frame.data() + kHeadSize, body.data(), body.size());
  return frame;
}

}  // namespace mg::net
