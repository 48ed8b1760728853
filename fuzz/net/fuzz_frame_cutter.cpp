// The receive state machine fed an arbitrary byte stream in arbitrary read sizes. The frames it
// cuts must equal those of a straight reading of the same stream, whatever the read sizes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/PEPkg.h"

namespace {

using mg::net::PEPkg;

struct Outcome {
  std::vector<std::pair<int, std::vector<std::uint8_t>>> frames;
  int end = 0;  // 0 ran out of bytes, 1 closed, 2 unsatisfiable length
  bool operator==(const Outcome&) const = default;
};

// The reference: whole headers and bodies taken from the buffer in one go.
Outcome Straight(const std::vector<std::uint8_t>& s) {
  Outcome o;
  std::size_t at = 0;
  while (s.size() - at >= 16) {
    const std::uint8_t* h = s.data() + at;
    auto len = static_cast<std::int32_t>((std::uint32_t(h[12]) << 24) | (std::uint32_t(h[13]) << 16) |
                                         (std::uint32_t(h[14]) << 8) | std::uint32_t(h[15]));
    if (len < 0 || len > PEPkg::kMaxBodyLen) {
      o.end = 2;
      return o;
    }
    if (len == 0) {
      o.end = 1;
      return o;
    }
    if (s.size() - at - 16 < static_cast<std::size_t>(len)) return o;
    o.frames.emplace_back(h[6], std::vector<std::uint8_t>(h + 16, h + 16 + len));
    at += 16 + static_cast<std::size_t>(len);
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Byte 0: how many read sizes follow (0 to 32; none: every read takes all that is missing).
  // Then the read sizes minus one, then the stream.
  if (size == 0) return 0;
  std::size_t count = std::min<std::size_t>(data[0] % 33, size - 1);
  std::vector<std::uint8_t> sizes(data + 1, data + 1 + count);
  std::vector<std::uint8_t> stream(data + 1 + count, data + size);

  PEPkg pkg(false);
  Outcome got;
  std::size_t at = 0, turn = 0;
  while (at < stream.size()) {
    auto missing = pkg.Missing();
    if (missing.empty()) std::abort();  // a live cutter always wants bytes
    std::size_t want = sizes.empty() ? missing.size() : 1 + sizes[turn++ % sizes.size()];
    std::size_t n = std::min({want, missing.size(), stream.size() - at});
    std::memcpy(missing.data(), stream.data() + at, n);
    at += n;
    PEPkg::Step step;
    try {
      step = pkg.Advance(n);
    } catch (const std::length_error&) {
      got.end = 2;
      break;
    }
    if (step == PEPkg::Step::Closed) {
      got.end = 1;
      break;
    }
    if (step == PEPkg::Step::Frame) {
      int cmd = static_cast<int>(pkg.rspType);
      mg::net::Bytes body = pkg.TakeBody();
      if (body.empty()) std::abort();
      got.frames.emplace_back(cmd, std::move(body));
    }
  }
  Outcome want = Straight(stream);
  if (!(got == want)) std::abort();

  // The same stream fed in runs of the same sizes.
  PEPkg fed(false);
  Outcome runs;
  turn = 0;
  for (at = 0; at < stream.size();) {
    std::size_t want_n = sizes.empty() ? stream.size() : 1 + sizes[turn++ % sizes.size()];
    std::size_t n = std::min(want_n, stream.size() - at);
    PEPkg::Fed r;
    try {
      r = fed.Feed(std::span<const std::uint8_t>(stream.data() + at, n), [&](mg::net::CMD cmd, auto body) {
        if (body.empty()) std::abort();
        runs.frames.emplace_back(static_cast<int>(cmd), std::vector<std::uint8_t>(body.begin(), body.end()));
        return true;
      });
    } catch (const std::length_error&) {
      runs.end = 2;
      break;
    }
    if (r.step == PEPkg::Step::Closed) {
      runs.end = 1;
      break;
    }
    if (r.used != n) std::abort();
    // Held memory stays within what has arrived.
    if (fed.BufferedBytes() > 2 * (at + n) + 64) std::abort();
    at += n;
  }
  if (!(runs == want)) std::abort();
  return 0;
}
