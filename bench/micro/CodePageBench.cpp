// Windows-1252 to UTF-16 and back, on texts of the lengths the reader meets
// (a name, a matrix row, the longest text it converts).
#include <benchmark/benchmark.h>

#include <string>

#include "codepage/CodePage.h"

namespace {

std::string sampleText(size_t length) {
  // Mostly ASCII with some Latin letters and a few of the 80-9F range.
  static const std::string kPattern =
      "0.0123;-1.5e-3;Gr\xF6\xDF"
      "e;K\xF6rperma\xDF"
      "e \x80\x93 ";
  std::string text;
  while (text.size() < length) text += kPattern;
  text.resize(length);
  return text;
}

void BM_AnsiToWide(benchmark::State& state) {
  std::string text = sampleText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(codepage::ansiToWide(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_AnsiToWide)->Arg(16)->Arg(600)->Arg(9999);

void BM_WideToAnsi(benchmark::State& state) {
  std::u16string wide = codepage::ansiToWide(sampleText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(codepage::wideToAnsi(wide));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(wide.size()));
}
BENCHMARK(BM_WideToAnsi)->Arg(16)->Arg(600)->Arg(9999);

}  // namespace
