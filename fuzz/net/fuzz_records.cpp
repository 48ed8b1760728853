// Every record reader fed an arbitrary body: it either reads it or throws RecordError, the
// in-place reader agrees with the tree reader, and what it read writes back to text that reads
// the same again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "net/GameMsg.h"
#include "net/JsonFields.h"
#include "net/ReqFinalScore.h"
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

// The in-place reader and the tree reader agree on every text: same record or same error.
template <class T>
std::string ReadBoth(std::string_view text, mg::net::Members check, T* out) {
  std::string fast, tree;
  try {
    T r = T::Parse(text, check);
    fast = r.ToJsonText();
    if (out) *out = r;
  } catch (const mg::net::RecordError& e) {
    fast = std::string("error: ") + e.what();
  }
  try {
    tree = T::FromJson(mg::net::JsonFields::ParseObject(text), check).ToJsonText();
  } catch (const mg::net::RecordError& e) {
    tree = std::string("error: ") + e.what();
  }
  if (fast != tree) std::abort();
  return fast;
}

template <class T>
void Check(std::string_view text) {
  ReadBoth<T>(text, mg::net::Members::Every, nullptr);
  T r;
  std::string once = ReadBoth<T>(text, mg::net::Members::AsRead, &r);
  if (once.rfind("error: ", 0) == 0) return;
  std::string twice = T::Parse(once).ToJsonText();
  if (once != twice) std::abort();
  if constexpr (std::is_same_v<T, mg::net::RspOnlyCode>) {
    if (r.data) Check<mg::net::RspMatch>(*r.data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace mg::net;
  Check<ReqLogin>(text);
  Check<ReqMatch>(text);
  Check<ReqUpdateScore>(text);
  Check<ReqFinalScore>(text);
  Check<ReqGameOver>(text);
  Check<GameMsg>(text);
  Check<RspOnlyCode>(text);
  Check<RspMatch>(text);
  Check<RspUpdateScore>(text);
  Check<ReqReConnect>(text);
  Check<RspReConect>(text);
  return 0;
}
