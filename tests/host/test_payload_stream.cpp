#include <gtest/gtest.h>

#include "install/context_model.h"
#include "install/payload_stream.h"
#include "tests/host/stream_fixture.h"

namespace {

uint32_t CurrentIndex() { return static_cast<uint32_t>(PayloadStream.currentBlock - PayloadStream.blocks); }

TEST(PayloadStream, SeekFillsLookAheadAndPositionsAtOffsetPlusTwo) {
  std::vector<uint8_t> bytes = PatternBytes(70000);
  StreamMemoryFile file;
  // 510 and 511 put the two look-ahead bytes across a block boundary; 32766 and 32767
  // across the end of the refill window.
  const uint32_t offsets[] = {0, 1, 509, 510, 511, 512, 1000, 32766, 32767, 32768, 69997};
  for (uint32_t offset : offsets) {
    AttachStream(&file, bytes);
    ContextDecoder.low = 0x1234;
    ContextDecoder.range = 0x4321;
    PayloadStream.BitMask = 0x04;
    Seek(offset);
    EXPECT_EQ(PayloadStream.LookAhead, (bytes[offset] << 8) | bytes[offset + 1]) << offset;
    EXPECT_EQ(CurrentByte(), bytes[offset + 2]) << offset;
    EXPECT_EQ(PayloadStream.BitMask, 0x80) << offset;
    EXPECT_EQ(PayloadStream.bytesLeft, 512 - (offset + 2) % 512) << offset;
    EXPECT_EQ(ContextDecoder.low, 0) << offset;
    EXPECT_EQ(ContextDecoder.range, 0) << offset;
    EXPECT_FALSE(PayloadStream.ReadFailed) << offset;
  }
}

TEST(PayloadStream, SequentialReadDeliversEveryByteWithOneReadPerWindow) {
  std::vector<uint8_t> bytes = PatternBytes(100003 + 600);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(3);
  for (uint32_t i = 5; i < 100003 + 5; ++i) {
    ASSERT_EQ(CurrentByte(), bytes[i]) << i;
    Advance();
  }
  // Windows at 0, 32768, 65536 and 98304.
  EXPECT_EQ(file.readCount, 4u);
  EXPECT_FALSE(PayloadStream.ReadFailed);
}

TEST(PayloadStream, LeavingDescriptor63RefillsIntoDescriptor0) {
  std::vector<uint8_t> bytes = PatternBytes(3 * 32768);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(0);
  Seek(32768 - 512);  // the block of descriptor 63, cached
  EXPECT_EQ(CurrentIndex(), 63u);
  EXPECT_EQ(file.readCount, 1u);
  for (uint32_t i = 32768 - 510; i < 32768; ++i) Advance();
  // The Advance off the block's last byte locates the next block at once.
  EXPECT_EQ(file.readCount, 2u);
  EXPECT_EQ(CurrentIndex(), 0u);
  EXPECT_EQ(PayloadStream.blocks[0].tag, 32768);
  EXPECT_EQ(PayloadStream.blocks[63].tag, 32768 + 63 * 512);
  EXPECT_EQ(CurrentByte(), bytes[32768]);
  EXPECT_EQ(PayloadStream.bytesLeft, 512u);
}

TEST(PayloadStream, EndOfFileAtBlockEndSetsReadFailedAfterTheLastByte) {
  std::vector<uint8_t> bytes = PatternBytes(1024);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(0);
  for (uint32_t i = 2; i < 1024; ++i) {
    ASSERT_FALSE(PayloadStream.ReadFailed) << i;
    ASSERT_EQ(CurrentByte(), bytes[i]) << i;
    Advance();
  }
  EXPECT_TRUE(PayloadStream.ReadFailed);
  EXPECT_EQ(PayloadStream.blocks[0].tag, 1024);
}

TEST(PayloadStream, SeekInsideCachedBlocksReadsNothing) {
  std::vector<uint8_t> bytes = PatternBytes(40000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(100);
  Seek(20000);
  Seek(511);
  EXPECT_EQ(file.readCount, 1u);
  EXPECT_EQ(PayloadStream.LookAhead, (bytes[511] << 8) | bytes[512]);
  EXPECT_EQ(CurrentByte(), bytes[513]);
}

TEST(PayloadStream, ShortReadKeepsOlderTagsWhichStillServeCorrectBytes) {
  std::vector<uint8_t> bytes = PatternBytes(40000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(0);       // window 0..32767 in descriptors 0..63
  Seek(33000);   // refill at 32768 obtains 7232 bytes: descriptors 0..14 retagged
  EXPECT_EQ(file.readCount, 2u);
  EXPECT_EQ(PayloadStream.blocks[14].tag, 32768 + 14 * 512);
  EXPECT_EQ(PayloadStream.blocks[15].tag, 15 * 512);
  EXPECT_EQ(PayloadStream.blocks[63].tag, 63 * 512);
  Seek(20000);  // block 19968, still in descriptor 39
  EXPECT_EQ(file.readCount, 2u);
  EXPECT_EQ(CurrentIndex(), 39u);
  EXPECT_EQ(PayloadStream.LookAhead, (bytes[20000] << 8) | bytes[20001]);
  for (uint32_t i = 20002; i < 32768; ++i) {
    ASSERT_EQ(CurrentByte(), bytes[i]) << i;
    Advance();
  }
  EXPECT_FALSE(PayloadStream.ReadFailed);
}

TEST(PayloadStream, ResetMakesTheFirstSeekRead) {
  std::vector<uint8_t> bytes = PatternBytes(4096);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(0);
  Reset();
  for (const CacheBlock& block : PayloadStream.blocks) EXPECT_EQ(block.tag, STREAM_EMPTY_TAG);
  EXPECT_EQ(CurrentIndex(), 63u);
  EXPECT_EQ(PayloadStream.blocks[63].next, &PayloadStream.blocks[0]);
  Seek(0);
  EXPECT_EQ(file.readCount, 2u);
}

TEST(PayloadStream, ReadFailedStaysSetUntilACallerClearsIt) {
  std::vector<uint8_t> bytes = PatternBytes(100000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  file.failReads = true;
  Seek(0);
  EXPECT_TRUE(PayloadStream.ReadFailed);
  file.failReads = false;
  Seek(50000);  // a good read later does not clear it
  EXPECT_TRUE(PayloadStream.ReadFailed);
  EXPECT_EQ(PayloadStream.LookAhead, (bytes[50000] << 8) | bytes[50001]);
}

TEST(PayloadStream, SeekAtOrBeyondEndOfFileFails) {
  std::vector<uint8_t> bytes = PatternBytes(1000);
  StreamMemoryFile file;
  AttachStream(&file, bytes);
  Seek(1024);
  EXPECT_TRUE(PayloadStream.ReadFailed);
  // A Seek whose second byte lies in a block past the end fails on that block.
  std::vector<uint8_t> block = PatternBytes(512);
  AttachStream(&file, block);
  Seek(511);
  EXPECT_TRUE(PayloadStream.ReadFailed);
}

}  // namespace
