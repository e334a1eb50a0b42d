// The method-3 decoder of the 32-bit build (the form the setup runs) through the item
// reader, on an item that the packer coded (test_context_decoder.pre.sh) and that is
// several times the stream's cache: taken in chunks of many lengths, so that the runs
// of the decoder end at every distance from a block's end and go on into the next
// block, across the cache's wrap from its last slot to its first. After every chunk
// the output equals the original and the stream stands where a byte loop leaves it:
// in the block of its current byte, with that block's bytes counted from there.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/payload.h"
#include "install/payload_stream.h"

namespace {

bool ReadWhole(const char* path, std::vector<uint8_t>* bytes) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes->resize(GetFileSize(file, nullptr));
  DWORD got = 0;
  bool read = bytes->empty() || ReadFile(file, bytes->data(), DWORD(bytes->size()), &got, nullptr);
  CloseHandle(file);
  return read && got == bytes->size();
}

// Chunk lengths taken in turn. One byte at a time the current byte, when a chunk ends,
// passes by every input byte, among them the first of each block right after a run went
// into it; the mixed lengths end runs in the middle of blocks, around a block (512) and
// a few blocks, and take the whole chunk of an install step.
const std::vector<uint32_t> ONE_BYTE = {1};
const std::vector<uint32_t> MIXED = {1, 2, 3, 5, 511, 512, 513, 1023, 7, 4096, 4097, 333, CHUNK_SIZE, 64, 1500, 17};

// Decodes the item at offset of file in chunks of the lengths taken in turn, checking
// the output and the stream after every chunk.
void DecodeInChunks(const char* path, uint32_t offset, const std::vector<uint32_t>& lengths,
                    const std::vector<uint8_t>& original) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_GT(GetFileSize(file, nullptr) - offset, 2u * STREAM_BUFFER_SIZE) << "the item fits the cache";
  PayloadReader reader;
  ASSERT_TRUE(OpenPayloadItem(&reader, StreamHandle(file), PAYLOAD_METHOD_CODED, offset, 0));
  ASSERT_EQ(original.size(), reader.remaining);
  std::vector<uint8_t> chunk(CHUNK_SIZE);
  uint32_t done = 0;
  for (unsigned i = 0; done < original.size(); ++i) {
    uint32_t length = lengths[i % lengths.size()];
    bool readError = false;
    uint32_t n = ReadPayloadChunk(&reader, chunk.data(), length, &readError);
    ASSERT_FALSE(readError) << "chunk " << i << " at " << done;
    ASSERT_EQ(std::min<uint32_t>(length, uint32_t(original.size()) - done), n) << "chunk " << i << " at " << done;
    ASSERT_TRUE(std::equal(chunk.begin(), chunk.begin() + n, original.begin() + done))
        << "chunk " << i << " of " << n << " bytes at " << done;
    done += n;
    const PayloadStream& stream = reader.decoder.stream;
    const uint32_t at = uint32_t(stream.bytePointer - stream.buffer);
    ASSERT_LT(at, STREAM_BUFFER_SIZE) << "chunk " << i << " at " << done;
    ASSERT_EQ(at / STREAM_BLOCK_SIZE, uint32_t(stream.currentBlock - stream.blocks))
        << "the stream is not in the block of its current byte after chunk " << i << " at " << done;
    ASSERT_EQ(STREAM_BLOCK_SIZE - at % STREAM_BLOCK_SIZE, stream.bytesLeft)
        << "the block's bytes left are not counted from the current byte after chunk " << i << " at " << done;
  }
  EXPECT_FALSE(reader.decoder.stream.ReadFailed);
  FreeModels(&reader.decoder);
  CloseHandle(file);
}

TEST(ContextDecoder, ALongItemDecodesInChunksOfEveryLengthAndTheStreamFollowsItsBlocks) {
  std::vector<uint8_t> original;
  ASSERT_TRUE(ReadWhole("C:\\decoder\\original.bin", &original));
  ASSERT_GT(original.size(), 200000u);
  struct Case {
    const char* what;
    const char* file;
    uint32_t offset;  // of the item in it
    const std::vector<uint32_t>* lengths;
  };
  const Case cases[] = {
      {"at the file's start, one byte at a time", "C:\\decoder\\item.m3", 0, &ONE_BYTE},
      {"at the file's start, mixed lengths", "C:\\decoder\\item.m3", 0, &MIXED},
      {"301 bytes into the file, one byte at a time", "C:\\decoder\\item-at-301.m3", 301, &ONE_BYTE},
      {"301 bytes into the file, mixed lengths", "C:\\decoder\\item-at-301.m3", 301, &MIXED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodeInChunks(c.file, c.offset, *c.lengths, original);
  }
}

}  // namespace
