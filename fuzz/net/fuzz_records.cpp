// Every record reader fed an arbitrary body: it either reads it or throws RecordError, and what
// it read writes back to text that reads the same again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/GameMsg.h"
#include "net/JsonFields.h"
#include "net/ReqGameOver.h"
#include "net/ReqLogin.h"
#include "net/ReqMatch.h"
#include "net/ReqReConnect.h"
#include "net/ReqUpdateScore.h"
#include "net/RspMatch.h"
#include "net/RspOnlyCode.h"
#include "net/RspReConect.h"
#include "net/RspUpdateScore.h"

namespace {

template <class T>
void Check(std::string_view text) {
  try {
    T r = T::Parse(text);
    std::string once = r.ToJsonText();
    std::string twice = T::Parse(once).ToJsonText();
    if (once != twice) std::abort();
    if constexpr (std::is_same_v<T, mg::net::RspOnlyCode>) {
      if (r.data) Check<mg::net::RspMatch>(*r.data);
    }
  } catch (const mg::net::RecordError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace mg::net;
  Check<ReqLogin>(text);
  Check<ReqMatch>(text);
  Check<ReqUpdateScore>(text);
  Check<ReqGameOver>(text);
  Check<GameMsg>(text);
  Check<RspOnlyCode>(text);
  Check<RspMatch>(text);
  Check<RspUpdateScore>(text);
  Check<ReqReConnect>(text);
  Check<RspReConect>(text);
  return 0;
}
