// Throughput of the method-3 codec and the memory of the decoder's state.
//
// Data: (a) text-like, a data file of the sample publication; (b) executable-like, the
// publication's program as the packer's build produced it. Paths may be given as the
// first two arguments; otherwise the build trees are searched and, failing that,
// synthetic data stands in. Decoding goes through the item reader (OpenPayloadItem,
// then ReadPayloadChunk in chunks of CHUNK_SIZE), as the install sequence decodes.
// After the benchmarks the program prints one "data" line per buffer (sizes of the
// input and of its method-3 item) and one "memory" line, which scripts/bench-codec.sh
// reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "install/context_model.h"
#include "install/payload.h"
#include "install/payload_stream.h"

namespace {

struct Dataset {
  std::string name;
  std::string path;
  std::vector<uint8_t> input;
  std::vector<uint8_t> item;  // method-3 item followed by the tail slack
};

Dataset Text;
Dataset Executable;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  out->clear();
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return !out->empty();
}

void LoadDataset(Dataset* d, const std::vector<std::string>& candidates, std::vector<uint8_t> (*fallback)()) {
  for (const std::string& path : candidates) {
    if (!path.empty() && ReadWholeFile(path, &d->input)) {
      d->path = path;
      break;
    }
  }
  if (d->path.empty()) {
    d->input = fallback();
    d->path = "(synthetic)";
  }
  d->item.clear();
  if (!EncodeMethod3(d->input.data(), static_cast<uint32_t>(d->input.size()), &d->item)) {
    std::fprintf(stderr, "%s cannot be coded with method 3\n", d->name.c_str());
  }
  d->item.resize(d->item.size() + PAYLOAD_TAIL_SLACK, 0);
}

std::vector<uint8_t> SyntheticText() {
  static const char* words[] = {"river ", "north ", "basin ", "coast ", "the ", "of ", "road ", "1913 ", "\n"};
  std::vector<uint8_t> out;
  uint32_t x = 1;
  while (out.size() < 1000000) {
    x = x * 1103515245u + 12345u;
    for (const char* p = words[(x >> 16) % 9]; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
  }
  return out;
}

std::vector<uint8_t> SyntheticExecutable() {
  std::vector<uint8_t> out;
  uint32_t x = 5;
  while (out.size() < 500000) {
    x = x * 1103515245u + 12345u;
    uint32_t kind = (x >> 28) & 3;
    // Runs of zeros, repeated opcode-like patterns and noise.
    for (int i = 0; i < 64; ++i) {
      out.push_back(kind == 0 ? 0 : kind == 1 ? static_cast<uint8_t>(0x8B + (i & 3)) : static_cast<uint8_t>(x >> (i & 15)));
    }
  }
  return out;
}

// The reader of every decode, as the install sequence keeps one for all its rows: its
// trees are obtained once.
PayloadReader Reader;

void DecodeAll(benchmark::State& state, const Dataset& d) {
  std::vector<uint8_t> output(d.input.size());
  PayloadReader& reader = Reader;
  for (auto _ : state) {
    StreamMemoryFile file = {d.item.data(), static_cast<uint32_t>(d.item.size()), 0, false};
    OpenPayloadItem(&reader, &file, PAYLOAD_METHOD_CODED, 0, 0);
    uint32_t n = 0;
    bool readError = false;
    while (!readError && reader.remaining > 0) {
      uint32_t capacity = static_cast<uint32_t>(output.size()) - n < CHUNK_SIZE ? static_cast<uint32_t>(output.size()) - n : CHUNK_SIZE;
      if (capacity == 0) break;
      n += ReadPayloadChunk(&reader, output.data() + n, capacity, &readError);
    }
    benchmark::DoNotOptimize(output.data());
    if (n != d.input.size() || output != d.input) state.SkipWithError("decoded bytes differ");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.input.size()));
  state.SetLabel(d.path);
}

void EncodeAll(benchmark::State& state, const Dataset& d) {
  std::vector<uint8_t> item;
  for (auto _ : state) {
    item.clear();
    EncodeMethod3(d.input.data(), static_cast<uint32_t>(d.input.size()), &item);
    benchmark::DoNotOptimize(item.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.input.size()));
  state.counters["ratio"] = static_cast<double>(item.size()) / static_cast<double>(d.input.size());
}

void BM_DecodeText(benchmark::State& state) { DecodeAll(state, Text); }
void BM_DecodeExecutable(benchmark::State& state) { DecodeAll(state, Executable); }
void BM_EncodeText(benchmark::State& state) { EncodeAll(state, Text); }
void BM_EncodeExecutable(benchmark::State& state) { EncodeAll(state, Executable); }

BENCHMARK(BM_DecodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExecutable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeExecutable)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string build = BUILD_DIR;
  Text.name = "text";
  Executable.name = "executable";
  LoadDataset(&Text, {argc > 1 ? argv[1] : "", build + "/target/publication/Qa[Atlas-2013]1.dat",
                      std::string(SOURCE_DIR) + "/build-packer/target/publication/Qa[Atlas-2013]1.dat"},
              SyntheticText);
  LoadDataset(&Executable, {argc > 2 ? argv[2] : "", build + "/target/publication/Qa[Atlas-2013].exe",
                            std::string(SOURCE_DIR) + "/build-packer/target/publication/Qa[Atlas-2013].exe"},
              SyntheticExecutable);
  benchmark::RunSpecifiedBenchmarks();
  for (const Dataset* d : {&Text, &Executable}) {
    std::printf("data %s path=%s input=%zu method3=%zu\n", d->name.c_str(), d->path.c_str(), d->input.size(),
                d->item.size() - PAYLOAD_TAIL_SLACK);
  }
  std::printf("memory trees=%zu stream=%zu decoder=%zu\n", sizeof(PackedModel) * CONTEXT_TREE_WORDS,
              sizeof(PayloadStream), sizeof(ContextDecoder) - sizeof(PayloadStream));
  benchmark::Shutdown();
  return 0;
}
