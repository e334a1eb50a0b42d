// Test helpers: the payload stream over a file held in memory.
#pragma once
#include <cstdint>
#include <vector>

#include "install/context_model.h"
#include "install/payload_stream.h"

// The decoder, with its stream, that the tests of one program work on (a reader owns
// one in the product).
inline ContextDecoder TestDecoder;
inline PayloadStream& TestStream = TestDecoder.stream;

// A deterministic byte pattern in which every 512-byte block differs from the others.
inline std::vector<uint8_t> PatternBytes(uint32_t size, uint32_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (uint32_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = static_cast<uint8_t>(x >> 16);
  }
  return bytes;
}

// Points the stream at file (which must outlive its use) and empties the cache.
inline void AttachStream(StreamMemoryFile* file, const std::vector<uint8_t>& bytes) {
  file->bytes = bytes.data();
  file->size = static_cast<uint32_t>(bytes.size());
  file->readCount = 0;
  file->failReads = false;
  TestStream.file = file;
  ResetStream(&TestStream);
  TestStream.ReadFailed = false;
}
