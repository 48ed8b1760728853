// Messages read from a node's cluster channel: any bytes decode to a message or to nothing,
// without a crash, and a decoded message keeps to its form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ClusterLink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = mg::matchserver::ClusterLink::Decode(text);
  if (m && m->kind != 'S' && m->kind != 'L' && m->kind != 'M' && m->kind != 'K') std::abort();
  if (m && m->kind == 'M' && m->peer.empty()) std::abort();
  return 0;
}
