// The avatar server's reading of a request head, fed arbitrary bytes: it always answers with one
// of its statuses, and an image only for a GET or HEAD of a known avatar.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AvatarHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  auto a = mg::matchserver::AvatarHttp::Route(head);
  switch (a.status) {
    case 200:
      if (!a.image || a.image->empty()) std::abort();
      break;
    case 400:
    case 404:
    case 405:
      if (a.image) std::abort();
      break;
    default:
      std::abort();
  }
  return 0;
}
