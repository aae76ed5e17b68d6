// The four packers on records of the sizes the "clinic" models give.
#include <benchmark/benchmark.h>

#include <string>

#include "handheld/Packers.h"
#include "handheld/TransferBuffer.h"
#include "palm/SyncManager.h"

// The Sync Manager's word conversion, as the host's stand-in does it.
extern "C" uint16_t SyncHostToHHWord(uint16_t value) {
  // A little-endian host then stores the swapped word most significant byte first: 12 (0x000C)
  // becomes 0x0C00, whose bytes in memory are 00 0C.
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

namespace {

// Packs to 814 bytes: 6 for the four number fields, 801 of text and one zero byte after each of
// the seven texts.
orvend::ModelRecord clinicModel() {
  orvend::ModelRecord m;
  m.modelNumber = 12;
  m.pageCount = 10;
  m.showCI = 1;
  m.title = "Readmission risk model 12";
  m.mse = "0.0713";
  m.description = std::string(120, 'd');
  m.betas = std::string(600, '1');
  m.author = "Biostatistics unit 4";
  m.date = "2004-03-18";
  m.outcome = "Event within 30 days";
  return m;
}

void BM_PackModelRecord(benchmark::State& state) {
  orvend::ModelRecord m = clinicModel();
  for (auto _ : state) {
    // Each pass lays the record out from the start of the buffer again, so nothing accumulates or
    // needs resetting between passes.
    int32_t n = orvend::packModelRecord(orvend::transferBuffer(), orvend::kTransferBufferSize, m);
    benchmark::DoNotOptimize(n);
  }
  // The length is computed once, after the timed loop; packing itself returns only a length or
  // kRecordTooLarge.
  state.SetBytesProcessed(state.iterations() * orvend::packedSize(m));
}
BENCHMARK(BM_PackModelRecord);

// A matrix row of `range` bytes of text.
void BM_PackNumberedText(benchmark::State& state) {
  orvend::NumberedText row;
  row.modelNumber = 3;
  row.number = 17;
  row.text = std::string(static_cast<size_t>(state.range(0)), '7');
  for (auto _ : state) {
    int32_t n =
        orvend::packNumberedText(orvend::transferBuffer(), orvend::kTransferBufferSize, row);
    benchmark::DoNotOptimize(n);
  }
  // Counts the whole record, not just its text: 600 bytes of text make 605, with two 16-bit
  // numbers before it and a zero byte after.
  state.SetBytesProcessed(state.iterations() * orvend::packedSize(row));
}
BENCHMARK(BM_PackNumberedText)->Arg(8)->Arg(600)->Arg(9999);

// values and encoding are filled in but are not fields of the record, so they add nothing to its
// 54 bytes: 12 of numbers, 38 of text and four closing zero bytes.
void BM_PackVariableRecord(benchmark::State& state) {
  orvend::VariableRecord v;
  v.modelNumber = 3;
  v.variableNumber = 41;
  v.page = 7;
  v.kind = orvend::kKindCategorized;
  v.inputStyle = orvend::kInputPulldown;
  v.valueListId = 341;
  v.name = "Systolic blood pressure (mmHg)";
  v.defaultValue = "0";
  v.dummy = "1;2;3;4";
  v.values = "100;120;140;160";
  v.encoding = "0;1;2;3;4";
  for (auto _ : state) {
    int32_t n =
        orvend::packVariableRecord(orvend::transferBuffer(), orvend::kTransferBufferSize, v);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_PackVariableRecord);

// The smallest record here, 16 bytes, so the fixed cost per call weighs most.
void BM_PackValueItem(benchmark::State& state) {
  orvend::ValueItem item;
  item.valueListId = 341;
  item.index = 2;
  item.code = "2";
  item.label = "120 - 140";
  for (auto _ : state) {
    int32_t n = orvend::packValueItem(orvend::transferBuffer(), orvend::kTransferBufferSize, item);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_PackValueItem);

}  // namespace
