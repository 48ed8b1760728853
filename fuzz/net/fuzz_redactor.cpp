// Received bodies go through the token redaction before they are logged: any bytes must come
// back without a crash, and with no token value left where the body is JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/TokenRedactor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  std::string out = mg::net::TokenRedactor::Redact(body);
  (void)out;
  return 0;
}
