// Loading model descriptions into the DOM: the examples, and a generated one
// of `range` KB of matrix rows written next to the binary on first use.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "codepage/CodePage.h"
#include "xmldom/XmlDom.h"

namespace {

// Builds a new document on every call and frees it on return, so the timed loops cover creation,
// path conversion, loading and destruction together.
void loadOnce(const std::string& path, benchmark::State& state) {
  std::unique_ptr<xmldom::Document> doc;
  xmldom::Variant source{xmldom::VarType::BStr, codepage::ansiToWide(path)};
  bool ok = false;
  // The checks run left to right: doc is dereferenced only after createDocument succeeded, and a
  // load counts only when both its result and ok say so.
  if (xmldom::createDocument(&doc) != xmldom::kOk || doc->load(source, &ok) != xmldom::kOk || !ok) {
    state.SkipWithError(("cannot load " + path).c_str());
    return;
  }
  benchmark::DoNotOptimize(doc);
}

void BM_DomLoadExample(benchmark::State& state) {
  const std::string path = std::string(ORVEND_SOURCE_DIR) + "/examples/cardiac-risk.xml";
  for (auto _ : state) loadOnce(path, state);
}
BENCHMARK(BM_DomLoadExample);

std::string matrixFile(int kilobytes) {
  std::string path = "dom-bench-" + std::to_string(kilobytes) + "k.xml";
  std::ofstream out(path, std::ios::binary);
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<linLogModel title=\"bench\">\n<matrix>\n";
  const std::string row = "0.00123;-0.0456;0.789;-1.2e-3;0.5;0.25;0.125;0.0625";
  size_t written = 0;
  // Only row bytes count towards the target, and the row that reaches it is written whole. Row 1
  // takes 74 bytes; for 64 KB the loop ends at the first total of 65536 or more.
  for (int r = 1; written < static_cast<size_t>(kilobytes) * 1024; ++r) {
    std::string line = "<row number=\"" + std::to_string(r) + "\">" + row + "</row>\n";
    out << line;
    written += line.size();
  }
  out << "</matrix>\n</linLogModel>\n";
  // Returning destroys out, which flushes and closes the file before the caller loads it.
  return path;
}

void BM_DomLoadMatrix(benchmark::State& state) {
  const int kilobytes = static_cast<int>(state.range(0));
  const std::string path = matrixFile(kilobytes);
  for (auto _ : state) loadOnce(path, state);
  state.SetBytesProcessed(state.iterations() * kilobytes * 1024);
  std::remove(path.c_str());
}
BENCHMARK(BM_DomLoadMatrix)->Arg(64)->Arg(1024)->Arg(8192);

}  // namespace
