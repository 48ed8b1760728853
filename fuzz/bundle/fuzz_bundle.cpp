// Arbitrary bytes opened as a bundle archive, the way a downloaded or damaged bundle arrives.
// The same bytes also go through the image header check that guards downloaded avatars.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/assets/AssetBundleArchive.h"
#include "platform/assets/ImageProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  mg::BundleLimits limits;
  limits.maxEntryBytes = 1 << 20;  // small, so the fuzzer finds the limits instead of running out of memory
  limits.maxTotalBytes = 4 << 20;
  limits.maxEntries = 4096;
  try {
    mg::BundleFiles files = mg::ReadBundleBytes(bytes, "fuzz.bundle", limits);
    uint64_t total = 0;
    for (auto& [name, content] : files) {
      // Whatever is accepted must be a safe, plain file name within the limits.
      if (!mg::CheckEntryName(name).empty() || name.back() == '/') std::abort();
      if (content.size() > limits.maxEntryBytes) std::abort();
      total += content.size();
    }
    if (total > limits.maxTotalBytes) std::abort();
  } catch (const mg::BundleError&) {
  }
  mg::ImageInfo info = mg::ProbeImage(bytes);
  if (info.width < 0 || info.height < 0) std::abort();
  (void)mg::CheckImage(bytes, 4096LL * 4096);
  return 0;
}
