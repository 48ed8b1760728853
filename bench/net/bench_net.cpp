// Frame encoding against its floor: a memcpy of as many bytes as the frame has.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/MyTools.h"
#include "net/PEPkg.h"
#include "net/ReqUpdateScore.h"

namespace {

using namespace mg::net;

ReqUpdateScore Sample() {
  ReqUpdateScore s;
  s.roomId = 1234;
  s.token = "3f9c2a7e-5b1d-4c8e-9a0f-6d2b8e1c4a7f";
  s.msg = 120;
  return s;
}

void BM_MsgToBytes(benchmark::State& state) {
  ReqUpdateScore s = Sample();
  for (auto _ : state) {
    Bytes frame = MyTools::MsgToBytes(s);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_MsgToBytes);

// Baseline: copying the same number of bytes into a fresh buffer.
void BM_MemcpyFrameSize(benchmark::State& state) {
  Bytes src = MyTools::MsgToBytes(Sample());
  for (auto _ : state) {
    Bytes dst(src.size());
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
  }
}
BENCHMARK(BM_MemcpyFrameSize);

// Cutting the same frame back out of a stream, one read per part.
void BM_PEPkgCut(benchmark::State& state) {
  Bytes frame = MyTools::MsgToBytes(Sample());
  PEPkg pkg(false);
  for (auto _ : state) {
    std::memcpy(pkg.Missing().data(), frame.data(), 16);
    pkg.Advance(16);
    auto body = pkg.Missing();
    std::memcpy(body.data(), frame.data() + 16, body.size());
    pkg.Advance(body.size());
    Bytes out = pkg.TakeBody();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PEPkgCut);

// One frame written and read back into its record, next to a bare JSON parse of the same body.
void BM_EncodeDecode(benchmark::State& state) {
  ReqUpdateScore s = Sample();
  for (auto _ : state) {
    Bytes frame = MyTools::MsgToBytes(s);
    std::string_view body(reinterpret_cast<const char*>(frame.data()) + 16, frame.size() - 16);
    ReqUpdateScore back = ReqUpdateScore::Parse(body);
    benchmark::DoNotOptimize(back.msg);
  }
  state.counters["budget_ratio_to_parse"] = 1.5;
}
BENCHMARK(BM_EncodeDecode);

void BM_BareJsonParse(benchmark::State& state) {
  Bytes frame = MyTools::MsgToBytes(Sample());
  std::string body(frame.begin() + 16, frame.end());
  for (auto _ : state) {
    auto j = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(j);
  }
}
BENCHMARK(BM_BareJsonParse);

}  // namespace

BENCHMARK_MAIN();
