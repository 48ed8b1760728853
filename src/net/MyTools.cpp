#include "net/MyTools.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace mg::net {
namespace {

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

}  // namespace

void MyTools::SetLogHook(LogHook hook) {
  std::shared_ptr<const LogHook> h;
  if (hook) h = std::make_shared<const LogHook>(std::move(hook));
  std::lock_guard lock(hookMutex());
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
  if (h) (*h)(line);
}

Bytes MyTools::IntToBytes(std::int32_t value) {
  auto u = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
          static_cast<std::uint8_t>(u)};
}

Bytes MyTools::AddByte(const Bytes& first, const Bytes& second) {
  Bytes out;
  out.reserve(first.size() + second.size());
  out.insert(out.end(), first.begin(), first.end());
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

Bytes MyTools::GetHeadBytes(const HeadMsg& head) {
  const Bytes requestNum = IntToBytes(head.requestNum);
  const Bytes msgLength = IntToBytes(head.msgLength);
  LogLength(head.msgLength);
  Bytes out;
  out.reserve(head.bts1.size() + head.versionCode.size() + head.bts3.size() + head.msgType.size() +
              requestNum.size() + head.ofx.size() + msgLength.size());
  for (const Bytes* part : {&head.bts1, &head.versionCode, &head.bts3, &head.msgType, &requestNum, &head.ofx,
                            &msgLength}) {
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

void MyTools::PutHead(std::uint8_t* out, std::uint8_t cmd, std::int32_t length) {
  auto u = static_cast<std::uint32_t>(length);
  const std::uint8_t head[kHeadSize] = {0x01, 0x02, 0x03, 0x04, 0x01, 0x01, cmd, 0, 0, 0, 0, 0xFF,
                                        static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
                                        static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
  std::memcpy(out, head, kHeadSize);
  LogLength(length);
}

Bytes MyTools::Frame(std::uint8_t cmd, const std::string& body) {
  Bytes frame(kHeadSize + body.size());
  PutHead(frame.data(), cmd, static_cast<std::int32_t>(body.size()));
  std::memcpy(frame.data() + kHeadSize, body.data(), body.size());
  return frame;
}

}  // namespace mg::net
