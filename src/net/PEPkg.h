#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "net/Bytes.h"
#include "net/CMD.h"

namespace mg::net {

// Receive state of one connection: cuts a byte stream back into frames (16-byte header, body).
// It owns no socket, so it can be driven by a session, a server connection or a test alike:
// read into Missing() (exactly the bytes still missing from the current header or body, so a read
// never takes bytes of the next frame), then report the count to Advance().
class PEPkg {
 public:
  // Largest body a receiver accepts; a declared length above it (or below 0) cannot be satisfied.
  static constexpr std::int32_t kMaxBodyLen = 1 << 20;

  enum class Step {
    More,    // keep reading into Missing()
    Frame,   // a body is complete: TakeBody(), rspType holds its command
    Closed,  // the peer closed (zero-byte read, or a header declaring an empty body)
  };

  // logFrames: write the per-frame "服务器回复消息: ..." line to PETool.
  explicit PEPkg(bool logFrames = true);

  bool ReadingHead() const { return headIndex < headLen; }
  std::span<std::uint8_t> Missing();

  // `count` bytes were written to the front of Missing(). Throws std::length_error when the
  // completed header declares an unsatisfiable length (the stream cannot be resynchronised).
  Step Advance(std::size_t count);

  // Hands the completed body to the caller and gets ready for the next header.
  Bytes TakeBody();

  // Decodes the completed header: command from byte 6, body length from bytes 12..15 big-endian.
  void InitBodyBuff();
  // Back to an empty header; rspType and the header bytes stay as they are.
  void ResetData();

  CMD rspType = CMD::Login;
  std::int32_t headLen = 16;
  Bytes headBuff;
  std::int32_t headIndex = 0;
  std::int32_t bodyLen = 0;
  Bytes bodyBuff;
  std::int32_t bodyIndex = 0;

 private:
  bool logFrames_;
};

}  // namespace mg::net
