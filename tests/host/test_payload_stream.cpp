#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "install/payload_stream.h"
#include "tests/host/stream_fixture.h"

namespace {

uint32_t CurrentIndex() { return static_cast<uint32_t>(TestStream.currentBlock - TestStream.blocks); }

TEST(PayloadStream, SeekFillsLookAheadAndPositionsAtOffsetPlusTwo) {
  std::vector<uint8_t> bytes = PatternBytes(70000);
  StreamMemoryFile file;
  // 510 and 511 put the two look-ahead bytes across a block boundary; 32766 and 32767
  // across the end of the refill window.
  const uint32_t offsets[] = {0, 1, 509, 510, 511, 512, 1000, 32766, 32767, 32768, 69997};
  for (uint32_t offset : offsets) {
    AttachStream(&file, bytes);
    TestStream.BitMask = 0x04;
    SeekStream(&TestStream, offset);
    EXPECT_EQ(TestStream.LookAhead, (bytes[offset] << 8) | bytes[offset + 1]) << offset;
    EXPECT_EQ(CurrentStreamByte(&TestStream), bytes[offset + 2]) << offset;
    EXPECT_EQ(TestStream.BitMask, 0x80) << offset;
    EXPECT_EQ(TestStream.bytesLeft, 512 - (offset + 2) % 512) << offset;
    EXPECT_FALSE(TestStream.ReadFailed) << offset;
  }
}

TEST(PayloadStream, SequentialReadDeliversEveryByteWithOneReadPerWindow) {
  std::vector<uint8_t> bytes = PatternBytes(100003 + 600);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 3);
  for (uint32_t i = 5; i < 100003 + 5; ++i) {
    ASSERT_EQ(CurrentStreamByte(&TestStream), bytes[i]) << i;
    AdvanceStream(&TestStream);
  }
  // Windows at 0, 32768, 65536 and 98304.
  EXPECT_EQ(file.readCount, 4u);
  EXPECT_FALSE(TestStream.ReadFailed);
}

TEST(PayloadStream, LeavingDescriptor63RefillsIntoDescriptor0) {
  std::vector<uint8_t> bytes = PatternBytes(3 * 32768);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 0);
  SeekStream(&TestStream, 32768 - 512);  // the block of descriptor 63, cached
  EXPECT_EQ(CurrentIndex(), 63u);
  EXPECT_EQ(file.readCount, 1u);
  for (uint32_t i = 32768 - 510; i < 32768; ++i) AdvanceStream(&TestStream);
  // The Advance off the block's last byte locates the next block at once.
  EXPECT_EQ(file.readCount, 2u);
  EXPECT_EQ(CurrentIndex(), 0u);
  EXPECT_EQ(TestStream.blocks[0].tag, 32768);
  EXPECT_EQ(TestStream.blocks[63].tag, 32768 + 63 * 512);
  EXPECT_EQ(CurrentStreamByte(&TestStream), bytes[32768]);
  EXPECT_EQ(TestStream.bytesLeft, 512u);
}

TEST(PayloadStream, EndOfFileAtBlockEndSetsReadFailedAfterTheLastByte) {
  std::vector<uint8_t> bytes = PatternBytes(1024);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 0);
  for (uint32_t i = 2; i < 1024; ++i) {
    ASSERT_FALSE(TestStream.ReadFailed) << i;
    ASSERT_EQ(CurrentStreamByte(&TestStream), bytes[i]) << i;
    AdvanceStream(&TestStream);
  }
  EXPECT_TRUE(TestStream.ReadFailed);
  EXPECT_EQ(TestStream.blocks[0].tag, 1024);
}

TEST(PayloadStream, SeekInsideCachedBlocksReadsNothing) {
  std::vector<uint8_t> bytes = PatternBytes(40000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 100);
  SeekStream(&TestStream, 20000);
  SeekStream(&TestStream, 511);
  EXPECT_EQ(file.readCount, 1u);
  EXPECT_EQ(TestStream.LookAhead, (bytes[511] << 8) | bytes[512]);
  EXPECT_EQ(CurrentStreamByte(&TestStream), bytes[513]);
}

TEST(PayloadStream, ShortReadKeepsOlderTagsWhichStillServeCorrectBytes) {
  std::vector<uint8_t> bytes = PatternBytes(40000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 0);       // window 0..32767 in descriptors 0..63
  SeekStream(&TestStream, 33000);   // refill at 32768 obtains 7232 bytes: descriptors 0..14 retagged
  EXPECT_EQ(file.readCount, 2u);
  EXPECT_EQ(TestStream.blocks[14].tag, 32768 + 14 * 512);
  EXPECT_EQ(TestStream.blocks[15].tag, 15 * 512);
  EXPECT_EQ(TestStream.blocks[63].tag, 63 * 512);
  SeekStream(&TestStream, 20000);  // block 19968, still in descriptor 39
  EXPECT_EQ(file.readCount, 2u);
  EXPECT_EQ(CurrentIndex(), 39u);
  EXPECT_EQ(TestStream.LookAhead, (bytes[20000] << 8) | bytes[20001]);
  for (uint32_t i = 20002; i < 32768; ++i) {
    ASSERT_EQ(CurrentStreamByte(&TestStream), bytes[i]) << i;
    AdvanceStream(&TestStream);
  }
  EXPECT_FALSE(TestStream.ReadFailed);
}

TEST(PayloadStream, ResetMakesTheFirstSeekRead) {
  std::vector<uint8_t> bytes = PatternBytes(4096);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 0);
  ResetStream(&TestStream);
  for (const CacheBlock& block : TestStream.blocks) EXPECT_EQ(block.tag, STREAM_EMPTY_TAG);
  EXPECT_EQ(CurrentIndex(), 63u);
  EXPECT_EQ(TestStream.blocks[63].next, &TestStream.blocks[0]);
  SeekStream(&TestStream, 0);
  EXPECT_EQ(file.readCount, 2u);
}

TEST(PayloadStream, ReadFailedStaysSetUntilACallerClearsIt) {
  std::vector<uint8_t> bytes = PatternBytes(100000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  file.failReads = true;
  SeekStream(&TestStream, 0);
  EXPECT_TRUE(TestStream.ReadFailed);
  file.failReads = false;
  SeekStream(&TestStream, 50000);  // a good read later does not clear it
  EXPECT_TRUE(TestStream.ReadFailed);
  EXPECT_EQ(TestStream.LookAhead, (bytes[50000] << 8) | bytes[50001]);
}

TEST(PayloadStream, SeekAtOrBeyondEndOfFileFails) {
  std::vector<uint8_t> bytes = PatternBytes(1000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  SeekStream(&TestStream, 1024);
  EXPECT_TRUE(TestStream.ReadFailed);
  // A Seek whose second byte lies in a block past the end fails on that block.
  std::vector<uint8_t> block = PatternBytes(512);
  AttachStream(&file, block);
  SeekStream(&TestStream, 511);
  EXPECT_TRUE(TestStream.ReadFailed);
}

// ---- TakeBytes against the byte loop ---------------------------------------------

// The loop the install sequence ran per stored byte: test ReadFailed, then take the
// current byte and AdvanceStream.
uint32_t ByteLoop(PayloadStream* stream, uint8_t* out, uint32_t count) {
  uint32_t n = 0;
  while (n < count) {
    if (stream->ReadFailed) break;
    out[n++] = CurrentStreamByte(stream);
    AdvanceStream(stream);
  }
  return n;
}

struct RunCase {
  const char* name;
  uint32_t fileSize;
  std::vector<uint32_t> preSeeks;  // Seeks before the item's, to fill the cache
  uint32_t seek;     // the item's offset
  std::vector<uint32_t> requests;  // successive calls; the run ends after a short one
  int failFromRequest;             // reads fail from this call on; -1 never
  bool clearBeforeEachRequest;     // clear ReadFailed before each call, as each install step does
  bool deliversFileBytes;          // every byte delivered is the file's byte at its position
  bool endsFailed;                 // ReadFailed is set at the end
};

// Everything a caller or a later read can observe.
struct StreamOutcome {
  std::vector<uint32_t> taken;
  std::vector<uint8_t> delivered;
  uint32_t position;  // bytePointer's index in the buffer
  uint32_t bytesLeft;
  uint32_t currentIndex;
  int32_t tags[STREAM_BLOCK_COUNT];
  bool readFailed;
  uint8_t bitMask;
  uint32_t readCount;
  std::vector<uint8_t> buffer;
};

StreamOutcome RunCaseWith(const RunCase& c, const std::vector<uint8_t>& bytes,
                          uint32_t (*take)(PayloadStream*, uint8_t*, uint32_t)) {
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  for (uint32_t offset : c.preSeeks) SeekStream(&TestStream, offset);
  SeekStream(&TestStream, c.seek);
  StreamOutcome outcome;
  for (size_t i = 0; i < c.requests.size(); ++i) {
    if (static_cast<int>(i) == c.failFromRequest) file.failReads = true;
    if (c.clearBeforeEachRequest) TestStream.ReadFailed = false;
    TestStream.BitMask = 0x04;  // a decoder's half-used byte: taking a byte resets it
    std::vector<uint8_t> out(c.requests[i] + 1, 0xA5);
    uint32_t got = take(&TestStream, out.data(), c.requests[i]);
    EXPECT_EQ(out[c.requests[i]], 0xA5) << c.name << ": wrote past the request";
    outcome.taken.push_back(got);
    outcome.delivered.insert(outcome.delivered.end(), out.begin(), out.begin() + got);
    if (got < c.requests[i]) break;
  }
  outcome.position = static_cast<uint32_t>(TestStream.bytePointer - TestStream.buffer);
  outcome.bytesLeft = TestStream.bytesLeft;
  outcome.currentIndex = CurrentIndex();
  for (uint32_t k = 0; k < STREAM_BLOCK_COUNT; ++k) outcome.tags[k] = TestStream.blocks[k].tag;
  outcome.readFailed = TestStream.ReadFailed;
  outcome.bitMask = TestStream.BitMask;
  outcome.readCount = file.readCount;
  outcome.buffer.assign(TestStream.buffer, TestStream.buffer + STREAM_BUFFER_SIZE);
  TestStream.file = INVALID_STREAM_HANDLE;
  return outcome;
}

TEST(PayloadStream, TakeBytesMatchesTheByteLoop) {
  const RunCase cases[] = {
      {"inside one block", 4096, {}, 10, {100}, -1, false, true, false},
      {"up to a block's end, then one more", 4096, {}, 0, {510, 1}, -1, false, true, false},
      {"odd lengths across blocks, and none", 4096, {}, 300, {1, 0, 211, 1, 512, 513, 1024, 7}, -1, false, true, false},
      {"install steps over several windows", 200000, {}, 1234,
       {32254, 32256, 32256, 32256, 32256, 32256, 5000}, -1, true, true, false},
      {"from cached descriptor 63 around the ring, refilling", 100000, {0}, 32256 + 100, {400, 20, 1000}, -1, false, true, false},
      // After the short read descriptors 0..14 hold 32768.. and 15..63 still 7680..32767.
      {"from cached descriptor 63 around the ring to cached descriptor 0", 40000, {0, 33000}, 32256 + 10,
       {1000, 5000}, -1, false, true, false},
      {"Seek just before a block's end", 100000, {}, 32768 - 5, {3, 600}, -1, false, true, false},
      {"back into cached blocks", 100000, {40000}, 33000, {2000, 30000}, -1, false, true, false},
      {"item ending at the file's end on a block boundary", 1024, {}, 0, {1022}, -1, false, true, true},
      {"nothing taken after that failure", 1024, {}, 0, {1022, 5}, -1, false, false, true},
      {"short read at the file's end, then stale bytes to the block's end", 40000, {}, 30000,
       {32254, 32256}, -1, true, false, true},
      {"read error in the middle of a request", 100000, {}, 1000, {32254, 32256}, 1, true, true, true},
      {"read error right at a request's end, cleared by the next step", 100000, {}, 0,
       {32766, 100, 1000}, 0, true, false, true},
      {"failed Seek: nothing taken", 1000, {}, 1024, {10}, -1, false, false, true},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = PatternBytes(c.fileSize);
    StreamOutcome expected = RunCaseWith(c, bytes, ByteLoop);
    StreamOutcome actual = RunCaseWith(c, bytes, TakeStreamBytes);
    EXPECT_EQ(actual.taken, expected.taken);
    EXPECT_EQ(actual.delivered, expected.delivered);
    EXPECT_EQ(actual.position, expected.position);
    EXPECT_EQ(actual.bytesLeft, expected.bytesLeft);
    EXPECT_EQ(actual.currentIndex, expected.currentIndex);
    EXPECT_EQ(0, std::memcmp(actual.tags, expected.tags, sizeof actual.tags));
    EXPECT_EQ(actual.readFailed, expected.readFailed);
    EXPECT_EQ(actual.bitMask, expected.bitMask);
    EXPECT_EQ(actual.readCount, expected.readCount);
    EXPECT_TRUE(actual.buffer == expected.buffer);
    EXPECT_EQ(actual.readFailed, c.endsFailed);
    if (c.deliversFileBytes) {
      for (size_t i = 0; i < actual.delivered.size(); ++i) {
        ASSERT_EQ(actual.delivered[i], bytes[c.seek + 2 + i]) << i;
      }
    }
  }
}

}  // namespace
