/*
 * Rebuilds frames from reads of any size. Missing() offers the space to fill and Advance() counts
 * what arrived, switching from header to body once headIndex reaches headLen. TakeBody() then
 * hands the body over and resets the counters for the next header.
 */
#include "net/PEPkg.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "net/PETool.h"

namespace mg::net {

PEPkg::PEPkg(bool logFrames) : headBuff(static_cast<std::size_t>(headLen)), logFrames_(logFrames) {}

std::span<std::uint8_t> PEPkg::Missing() {
  if (ReadingHead()) {
    return std::span<std::uint8_t>(headBuff).subspan(static_cast<std::size_t>(headIndex));
  }
  auto left = static_cast<std::size_t>(bodyLen - bodyIndex);
  // With full reads, a body of 20000 bytes gets windows of 4096, 4096, 8192 and finally 3616
  // bytes.
  std::size_t window = std::min(left, std::max(kBodyWindow, static_cast<std::size_t>(bodyIndex)));
  bodyBuff.resize(static_cast<std::size_t>(bodyIndex) + window);
  return std::span<std::uint8_t>(bodyBuff).subspan(static_cast<std::size_t>(bodyIndex));
}

PEPkg::Step PEPkg::Advance(std::size_t count) {
  if (count == 0) return Step::Closed;
  // For a body, the room is the window Missing() last opened, not everything still lacking, so
  // Missing() must come before each Advance().
  std::size_t room = ReadingHead() ? static_cast<std::size_t>(headLen - headIndex)
                                   : bodyBuff.size() - static_cast<std::size_t>(bodyIndex);
  if (count > room) throw std::logic_error("read past the missing bytes");
  if (ReadingHead()) {
    headIndex += static_cast<std::int32_t>(count);
    if (ReadingHead()) return Step::More;
    InitBodyBuff();
    // An empty body is read as a zero-byte read: the peer closed.
    return bodyLen == 0 ? Step::Closed : Step::More;
  }
  bodyIndex += static_cast<std::int32_t>(count);
  return bodyIndex < bodyLen ? Step::More : Step::Frame;
}

Bytes PEPkg::TakeBody() {
  bodyBuff.resize(static_cast<std::size_t>(bodyIndex));
  Bytes body = std::move(bodyBuff);
  ResetData();
  return body;
}

void PEPkg::InitBodyBuff() {
  std::uint8_t type = headBuff[6];
  rspType = static_cast<CMD>(type);
  if (logFrames_) {
    PETool::LogMsg("服务器回复消息: msgType:" + std::to_string(type) + ";指令类型:" + CmdName(rspType), LogLevel::None);
  }
  // Bytes 00 00 01 2C give 300. Each byte is widened to unsigned first, since shifting a promoted
  // int by 24 could reach the sign bit.
  auto u = (static_cast<std::uint32_t>(headBuff[12]) << 24) | (static_cast<std::uint32_t>(headBuff[13]) << 16) |
           (static_cast<std::uint32_t>(headBuff[14]) << 8) | static_cast<std::uint32_t>(headBuff[15]);
  auto len = static_cast<std::int32_t>(u);
  // A first length byte of 0x80 or more turns negative in the cast and would pass the upper limit
  // check below.
  if (len < 0) {
    throw std::length_error("declared body length " + std::to_string(len) + " is negative");
  }
  if (len > kMaxBodyLen) {
    throw std::length_error("declared body length " + std::to_string(len) + " exceeds the limit of " +
                            std::to_string(kMaxBodyLen) + " bytes");
  }
  bodyLen = len;
  bodyIndex = 0;
  // Nothing is allocated here: the body buffer grows as its bytes arrive.
  bodyBuff.clear();
}

// The header bytes need no clearing because the next header overwrites all of them before they are
// decoded. Keeping rspType lets a caller read the command after TakeBody().
void PEPkg::ResetData() {
  headIndex = 0;
  bodyLen = 0;
  bodyIndex = 0;
  bodyBuff = Bytes();
}

}  // namespace mg::net
