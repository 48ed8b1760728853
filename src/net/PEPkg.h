#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "net/Bytes.h"
#include "net/CMD.h"
#include "net/Protocol.h"

namespace mg::net {

// Receive state of one connection: cuts a byte stream back into frames (16-byte header, body).
// It owns no socket, so it can be driven by a session, a server connection or a test alike, in
// either of two ways:
// - read into Missing() (never more than the current header or body still lacks, so a read never
//   takes bytes of the next frame), then report the count to Advance();
// - hand it whatever a read returned with Feed(), which cuts every complete frame out of it.
// A body buffer grows only as its bytes arrive: a header that declares a large body costs nothing
// until the body comes.
class PEPkg {
 public:
  // Largest body a receiver accepts; a declared length above it (or below 0) cannot be satisfied.
  static constexpr std::int32_t kMaxBodyLen = 1 << 20;
  // First read window of a body; later windows double with what has arrived.
  static constexpr std::size_t kBodyWindow = 4096;

  enum class Step {
    More,    // keep reading
    Frame,   // a body is complete: TakeBody(), rspType holds its command
    Closed,  // the peer closed (zero-byte read, or a header declaring an empty body)
  };

  // logFrames: write the per-frame "服务器回复消息: ..." line to PETool.
  explicit PEPkg(bool logFrames = true);

  bool ReadingHead() const { return headIndex < headLen; }
  // True between the first byte of a frame and its last.
  bool InFrame() const { return headIndex > 0; }
  // Bytes held for the frame being read (header buffer plus the body bytes allocated so far).
  std::size_t BufferedBytes() const { return headBuff.capacity() + bodyBuff.capacity(); }

  // Where the next read goes: the rest of the header, or the next window of the body (the body's
  // remaining bytes when fewer than kBodyWindow are missing, else at most as many as have arrived).
  std::span<std::uint8_t> Missing();

  // `count` bytes were written to the front of Missing(). Throws std::length_error when the
  // completed header declares an unsatisfiable length (the stream cannot be resynchronised).
  Step Advance(std::size_t count);

  // Hands the completed body to the caller and gets ready for the next header.
  Bytes TakeBody();

  struct Fed {
    Step step;         // Closed at a header declaring an empty body, otherwise More
    std::size_t used;  // bytes taken; fewer than given when onFrame stopped or at Closed
  };
  // Cuts every complete frame out of `bytes` and keeps the rest of a partial one. onFrame(CMD,
  // std::span<const std::uint8_t> body) is called for each frame, with a body that lives until it
  // returns; it returns false to stop right after that frame. Throws std::length_error like
  // Advance.
  template <class OnFrame>
  Fed Feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame);

  // Decodes the completed header: command from byte 6, body length from bytes 12..15 big-endian.
  void InitBodyBuff();
  // Back to an empty header; rspType and the header bytes stay as they are.
  void ResetData();

  CMD rspType = CMD::Login;
  std::int32_t headLen = static_cast<std::int32_t>(kHeadSize);
  Bytes headBuff;
  std::int32_t headIndex = 0;
  std::int32_t bodyLen = 0;
  Bytes bodyBuff;
  std::int32_t bodyIndex = 0;

 private:
  bool logFrames_;
};

template <class OnFrame>
PEPkg::Fed PEPkg::Feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
  const std::size_t given = bytes.size();
  auto used = [&] { return given - bytes.size(); };
  while (!bytes.empty()) {
    if (ReadingHead()) {
      std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(headLen - headIndex));
      std::memcpy(headBuff.data() + headIndex, bytes.data(), n);
      headIndex += static_cast<std::int32_t>(n);
      bytes = bytes.subspan(n);
      if (ReadingHead()) return {Step::More, used()};
      InitBodyBuff();
      if (bodyLen == 0) return {Step::Closed, used()};
      if (bytes.size() >= static_cast<std::size_t>(bodyLen)) {
        // The whole body is at hand: no copy.
        auto body = bytes.first(static_cast<std::size_t>(bodyLen));
        bytes = bytes.subspan(body.size());
        CMD cmd = rspType;
        ResetData();
        if (!onFrame(cmd, body)) return {Step::More, used()};
        continue;
      }
    }
    std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(bodyLen - bodyIndex));
    bodyBuff.resize(static_cast<std::size_t>(bodyIndex));
    bodyBuff.insert(bodyBuff.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bodyIndex += static_cast<std::int32_t>(n);
    bytes = bytes.subspan(n);
    if (bodyIndex < bodyLen) return {Step::More, used()};
    Bytes body = TakeBody();
    if (!onFrame(rspType, std::span<const std::uint8_t>(body))) return {Step::More, used()};
  }
  return {Step::More, used()};
}

}  // namespace mg::net
