// A recording arrives with a bug report: whatever its bytes, reading it ends in entries or a
// clear error, and fields read from an entry write back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "platform/core/RunRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  try {
    for (const auto& e : mg::RunRecording::Parse(in)) {
      if (e.data.size() > mg::RunRecording::kMaxEntryBytes) std::abort();
      if (auto fields = mg::RunRecording::Fields(e.data)) {
        std::string back;
        for (const auto& f : *fields) mg::RunRecording::AddField(back, f);
        if (back != e.data) std::abort();
      }
    }
  } catch (const std::runtime_error&) {
  }
  return 0;
}
