/*
 * Wraps encoded sound bytes in a clip and works out the length of WAVE data from its chunk
 * headers, without decoding samples.
 */
#include "platform/audio/AudioClip.h"

#include <cstdint>
#include <cstring>

namespace mg {

namespace {
uint32_t Le32(const char* p) {
  auto u = reinterpret_cast<const unsigned char*>(p);
  return u[0] | u[1] << 8 | u[2] << 16 | uint32_t(u[3]) << 24;
}
// Length of a RIFF/WAVE file from its "fmt " and "data" chunks; 0 when unreadable.
double WavLength(const std::string& b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) return 0;
  uint32_t byteRate = 0;
  size_t pos = 12;
  while (pos + 8 <= b.size()) {
    uint32_t size = Le32(b.data() + pos + 4);
    // Offset 16 is the 8-byte chunk header plus 8 bytes into "fmt ". This chunk must precede
    // "data", or the length is 0.
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && pos + 20 <= b.size()) byteRate = Le32(b.data() + pos + 16);
    if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      size_t avail = b.size() - pos - 8;
      // A declared size beyond the end counts only the bytes present: 176400 bytes at 88200 per
      // second give 2 seconds.
      return byteRate ? double(std::min<size_t>(size, avail)) / byteRate : 0;
    }
    pos += 8 + size + (size & 1);
  }
  return 0;
}
}  // namespace

std::shared_ptr<AudioClip> AudioClip::FromBytes(std::string name, std::string bytes, std::string file) {
  auto c = std::make_shared<AudioClip>();
  c->name = std::move(name);
  c->file = std::move(file);
  c->length = WavLength(bytes);
  c->bytes = std::move(bytes);
  return c;
}

}  // namespace mg
