// The method-3 decoder of the 32-bit build (the form the setup runs) through the item
// reader, on an item that the packer coded (test_context_decoder.pre.sh) and that is
// several times the stream's cache: taken in chunks of many lengths, so that the runs
// of the decoder end at every distance from a block's end and go on into the next
// block, across the cache's wrap from its last slot to its first. After every chunk
// the output equals the original and the stream stands where a byte loop leaves it:
// in the block of its current byte, with that block's bytes counted from there. And the
// run that this build has written by hand against the portable form it stands for.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/context_model.h"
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

// Any bytes are a code stream. Pseudo-random bytes (an LCG's high bytes).
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 23);
  }
  return bytes;
}

// A method-3 item in a file of its own: the size header, then code as the code stream.
std::string WriteItemFile(const char* name, uint32_t size, const std::vector<uint8_t>& code) {
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  std::string path = std::string(folder) + name;
  std::vector<uint8_t> item(4);
  for (int i = 0; i < 4; ++i) item[i] = uint8_t(size >> (8 * i));
  item.insert(item.end(), code.begin(), code.end());
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  bool ok = file != INVALID_HANDLE_VALUE && WriteFile(file, item.data(), DWORD(item.size()), &written, nullptr) &&
            written == item.size();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return ok ? path : std::string();
}

// The hand-written run of this build (alone, and as DecodeBytes chooses it) against the
// portable form it stands for, compiled here for the same processor: two readers of one
// item decode runs of varying lengths (ending at every distance from the blocks' ends),
// and after every run the bytes, the decoder's registers and the stream agree. Random
// code takes the LPS paths at every level, sparse code a mix, and a code stream of zeros
// keeps every decision on its MPS, so that the models' counts wrap into the explicit
// form, which the hand-written run leaves to the portable decision.
TEST(ContextDecoder, TheHandWrittenRunDecodesAsThePortableForm) {
  std::vector<uint8_t> random = PatternBytes(300000, 31);
  std::vector<uint8_t> sparse = PatternBytes(300000, 32);
  for (size_t i = 0; i < sparse.size(); ++i) sparse[i] &= (i % 5 == 0) ? 0xFF : 0x03;
  std::vector<uint8_t> zeros(300000, 0);
  struct Input {
    const char* name;
    const std::vector<uint8_t>* code;
  };
  const Input inputs[] = {{"random", &random}, {"sparse", &sparse}, {"zeros", &zeros}};
  struct Pair {
    const char* name;
    RunsOf32BitBuild portable;
    RunsOf32BitBuild byHand;
  };
  const Pair pairs[] = {
      {"children ahead", RunsOf32BitBuild::ChildrenAhead, RunsOf32BitBuild::ChildrenAheadByHand},
      {"as chosen by the input bits", RunsOf32BitBuild::ChosenByInputBits,
       RunsOf32BitBuild::ChosenByInputBitsByHand},
  };
  const uint32_t OUTPUT = 400000;
  for (const Input& input : inputs) {
    std::string path = WriteItemFile("hand_run.m3", OUTPUT, *input.code);
    ASSERT_FALSE(path.empty());
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    for (const Pair& pair : pairs) {
      SCOPED_TRACE(std::string(input.name) + ", " + pair.name);
      PayloadReader portable, byHand;
      ASSERT_TRUE(OpenPayloadItem(&portable, StreamHandle(file), PAYLOAD_METHOD_CODED, 0, 0));
      ASSERT_TRUE(OpenPayloadItem(&byHand, StreamHandle(file), PAYLOAD_METHOD_CODED, 0, 0));
      std::vector<uint8_t> expected(1500), got(1500);
      uint32_t length = 1;
      uint32_t done = 0;
      for (int round = 0; done < OUTPUT; ++round) {
        length = (length * 7 + 13) % 1500 + 1;
        uint32_t want = std::min(length, OUTPUT - done);
        uint32_t n = DecodeBytesAs32BitBuild(&portable.decoder, expected.data(), want, pair.portable);
        ASSERT_EQ(n, DecodeBytesAs32BitBuild(&byHand.decoder, got.data(), want, pair.byHand)) << "round " << round;
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + n, got.begin())) << "round " << round;
        const ContextDecoder& a = portable.decoder;
        const ContextDecoder& b = byHand.decoder;
        ASSERT_EQ(a.contextIndex, b.contextIndex) << "round " << round;
        ASSERT_EQ(a.low, b.low) << "round " << round;
        ASSERT_EQ(a.range, b.range) << "round " << round;
        ASSERT_EQ(a.fewInputBits, b.fewInputBits) << "round " << round;
        ASSERT_EQ(a.stream.LookAhead, b.stream.LookAhead) << "round " << round;
        ASSERT_EQ(a.stream.BitMask, b.stream.BitMask) << "round " << round;
        ASSERT_EQ(a.stream.bytePointer - a.stream.buffer, b.stream.bytePointer - b.stream.buffer) << "round " << round;
        ASSERT_EQ(a.stream.bytesLeft, b.stream.bytesLeft) << "round " << round;
        ASSERT_EQ(a.stream.ReadFailed, b.stream.ReadFailed) << "round " << round;
        ASSERT_TRUE(std::equal(a.trees, a.trees + CONTEXT_TREE_WORDS, b.trees)) << "round " << round;
        done += n;
        if (n < want) break;
      }
      EXPECT_EQ(OUTPUT, done) << "the code ran out before the output";
      FreeModels(&portable.decoder);
      FreeModels(&byHand.decoder);
    }
    CloseHandle(file);
    DeleteFileA(path.c_str());
  }
}

}  // namespace
