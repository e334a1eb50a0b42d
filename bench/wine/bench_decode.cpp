// The method-3 decoder as the setup runs it: the Windows build of the item reader
// (OpenPayloadItem, then ReadPayloadChunk in chunks of CHUNK_SIZE) on a real file
// through the stream cache, compiled with the target tree's options. Run under Wine by
// scripts/bench-codec.sh.
//
//   bench_decode.exe ITEM ORIGINAL [RUNS]
//
// ITEM is a whole method-3 item (packer encode), ORIGINAL the file it codes. Decodes
// the item RUNS times (default 7), checks every run's output against ORIGINAL, and
// prints one line: "decode <bytes> <best seconds> <MB/s>". Exit status 1 on any
// failure or difference.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "install/payload.h"

namespace {

bool ReadOriginal(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  std::fclose(f);
  return true;
}

uint8_t Chunk[CHUNK_SIZE];
// The reader of every run, as the install sequence keeps one for all its rows.
PayloadReader Reader;

// One whole decode into out; false on a failed open or read.
bool DecodeItem(HANDLE file, uint32_t size, std::vector<uint8_t>* out) {
  PayloadReader& reader = Reader;
  if (!OpenPayloadItem(&reader, StreamHandle(file), PAYLOAD_METHOD_CODED, 0, size)) return false;
  out->clear();
  for (;;) {
    bool readError = false;
    uint32_t n = ReadPayloadChunk(&reader, Chunk, CHUNK_SIZE, &readError);
    if (readError) return false;
    out->insert(out->end(), Chunk, Chunk + n);
    if (n < CHUNK_SIZE) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_decode ITEM ORIGINAL [RUNS]\n");
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  std::vector<uint8_t> original;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !ReadOriginal(argv[2], &original) || runs < 1) {
    std::fprintf(stderr, "bench_decode: cannot read %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  uint32_t size = GetFileSize(file, nullptr);
  std::vector<uint8_t> out;
  out.reserve(original.size() + CHUNK_SIZE);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double best = 0;
  for (int run = 0; run < runs; ++run) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    bool decoded = DecodeItem(file, size, &out);
    QueryPerformanceCounter(&end);
    if (!decoded || out != original) {
      std::fprintf(stderr, "bench_decode: run %d of %s did not give %s\n", run + 1, argv[1], argv[2]);
      return 1;
    }
    double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    if (run == 0 || seconds < best) best = seconds;
  }
  CloseHandle(file);
  std::printf("decode %u %.6f %.2f\n", unsigned(original.size()), best, original.size() / best / 1e6);
  return 0;
}
