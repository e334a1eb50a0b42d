/*
 * Runs BeginPayload and NextPayloadByte over files held in memory, for stored, sized and coded
 * items, and compares what comes out with the known source bytes. BeginPayload has to run first:
 * it positions the global PayloadStream and hands over up to two bytes that Seek already took into
 * LookAhead, then NextPayloadByte delivers the rest one at a time. The stream and ContextDecoder
 * are globals that carry their state from test to test, so each file is attached with AttachStream
 * before it is read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "install/context_model.h"
#include "install/payload.h"
#include "install/payload_stream.h"
#include "tests/host/stream_fixture.h"

namespace {

// The whole output of one item, read as the install sequence reads it: the bytes that
// BeginPayload supplied, then NextPayloadByte with ReadFailed tested before each.
struct ItemResult {
  PayloadStart start;
  std::vector<uint8_t> output;
  bool readFailed;  // ReadFailed seen before a wanted byte
};

// The flag counts only while another byte is wanted, so a failure raised by moving past the item's
// last byte is not recorded. An item whose bytes BeginPayload supplied completely never enters the
// loop; its failure shows only in PayloadStream.ReadFailed.
ItemResult ReadItem(const std::vector<uint8_t>& file, uint32_t method, uint32_t offset, uint32_t size,
                    StreamMemoryFile* memory) {
  AttachStream(memory, file);
  ItemResult result = {BeginPayload(method, offset, size), {}, false};
  for (uint32_t i = 0; i < result.start.bytesSupplied; ++i) result.output.push_back(result.start.firstBytes[i]);
  while (result.output.size() < result.start.outputSize) {
    if (PayloadStream.ReadFailed) {
      result.readFailed = true;
      break;
    }
    result.output.push_back(NextPayloadByte(method));
  }
  return result;
}

TEST(Payload, StoredItemsOfZeroOneAndTwoBytesTakeOnlyTheLookAhead) {
  std::vector<uint8_t> file = PatternBytes(2000);
  struct Case {
    uint32_t method;
    uint32_t offset;
    uint32_t size;
  } cases[] = {{1, 100, 0}, {1, 100, 1}, {1, 100, 2}, {1, 100, 3}, {1, 509, 700},
               {0, 100, 2}, {0, 511, 1}, {1, 1998, 2}, {0, 0, 2000}};
  // {1, 509, 700} is supplied bytes 509 and 510 and goes on at 511, the last byte of a block; {0,
  // 511, 1} splits the look-ahead between two blocks. {1, 1998, 2} ends the 2000-byte file, but
  // its Seek stops at offset 2000, inside the partly filled block 1536..2047, so nothing fails.
  for (const Case& c : cases) {
    StreamMemoryFile memory;
    ItemResult r = ReadItem(file, c.method, c.offset, c.size, &memory);
    EXPECT_TRUE(r.start.succeeded);
    EXPECT_EQ(r.start.outputSize, c.size);
    EXPECT_EQ(r.start.bytesSupplied, c.size < 2 ? c.size : 2u) << c.size;
    EXPECT_FALSE(r.readFailed) << c.offset << "/" << c.size;
    std::vector<uint8_t> expected(file.begin() + c.offset, file.begin() + c.offset + c.size);
    EXPECT_EQ(r.output, expected) << c.method << " " << c.offset << "/" << c.size;
  }
}

TEST(Payload, StoredItemAtTheEndOfTheFileIsNotFailedByReadAheadPastIt) {
  // One byte at the last offset of a block that ends the file: Seek also wants the
  // byte after it, whose block lies past the end.
  std::vector<uint8_t> file = PatternBytes(512);
  StreamMemoryFile memory;
  ItemResult r = ReadItem(file, PAYLOAD_METHOD_STORED, 511, 1, &memory);
  // The failure that Seek raises here must not survive BeginPayload: byte 511 was read, and byte
  // 512 is no part of the item.
  EXPECT_FALSE(PayloadStream.ReadFailed);
  EXPECT_EQ(r.output, std::vector<uint8_t>{file[511]});
  // An empty item past the end.
  r = ReadItem(file, PAYLOAD_METHOD_STORED, 4096, 0, &memory);
  EXPECT_FALSE(PayloadStream.ReadFailed);
  EXPECT_TRUE(r.output.empty());
}

TEST(Payload, StoredItemWhoseBytesCannotBeReadFails) {
  // The item lies past the end of a truncated file: Seek's refill obtains nothing and
  // its block keeps stale bytes, so the failure must reach the caller.
  std::vector<uint8_t> file = PatternBytes(1000);
  struct Case {
    uint32_t offset;
    uint32_t size;
  } cases[] = {{4096, 100}, {4096, 1}, {4096, 2}, {1022, 600}};
  // Forgiving read-ahead must not hide these. At 4096 not even the look-ahead was read, however
  // few bytes are wanted. {1022, 600} finds its look-ahead inside the partly filled block
  // 512..1023 and fails at 1024, with 598 bytes still wanted.
  for (const Case& c : cases) {
    StreamMemoryFile memory;
    ItemResult r = ReadItem(file, PAYLOAD_METHOD_STORED, c.offset, c.size, &memory);
    EXPECT_TRUE(PayloadStream.ReadFailed) << c.offset << "/" << c.size;
  }
  // A read error in the middle of an item.
  file = PatternBytes(100000);
  StreamMemoryFile memory;
  AttachStream(&memory, file);
  BeginPayload(PAYLOAD_METHOD_STORED, 0, 100000);
  memory.failReads = true;
  uint32_t taken = 2;
  while (!PayloadStream.ReadFailed && taken < 100000) {
    NextPayloadByte(PAYLOAD_METHOD_STORED);
    ++taken;
  }
  // The window read by BeginPayload holds offsets 0 to 32767. Taking byte 32767 moves the stream
  // to 32768, where the refill fails, so the count stops at 2 + 32766.
  EXPECT_EQ(taken, 32768u);
}

TEST(Payload, Method2SkipsTheTwoBytesAfterItsSizeHeader) {
  std::vector<uint8_t> file = {0xEE, 5, 0, 0, 0, 'X', 'Y', 'A', 'B', 'C', 'D', 'E', 0xEE, 0xEE};
  StreamMemoryFile memory;
  // The item starts at offset 1. Its header 5, 0, 0, 0 overrides the size 999 passed in; X and Y
  // go into LookAhead and are dropped, so the output begins at offset 7, six bytes after the
  // item's start.
  ItemResult r = ReadItem(file, PAYLOAD_METHOD_STORED_SIZED, 1, 999, &memory);
  EXPECT_EQ(r.start.outputSize, 5u);
  EXPECT_EQ(r.start.bytesSupplied, 0u);
  EXPECT_EQ(r.output, (std::vector<uint8_t>{'A', 'B', 'C', 'D', 'E'}));
  EXPECT_FALSE(r.readFailed);
}

TEST(Payload, SizeHeaderIsLittleEndian) {
  struct Case {
    uint8_t header[4];
    uint32_t expected;
  } cases[] = {{{0x10, 0x00, 0x00, 0x01}, 16777232u},
               {{0x01, 0x02, 0x03, 0x04}, 0x04030201u},
               {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    for (uint32_t method : {PAYLOAD_METHOD_STORED_SIZED, PAYLOAD_METHOD_CODED}) {
      // The header across a block boundary as well.
      for (uint32_t offset : {0u, 510u}) {
        std::vector<uint8_t> file = PatternBytes(offset + 16);
        for (int i = 0; i < 4; ++i) file[offset + i] = c.header[i];
        StreamMemoryFile memory;
        AttachStream(&memory, file);
        // Only the start is examined, since a header of 0xFFFFFFFF announces far more output than
        // the file holds. At offset 510 two header bytes close one block and two open the next.
        PayloadStart start = BeginPayload(method, offset, 7);
        EXPECT_EQ(start.outputSize, c.expected) << method << " at " << offset;
        EXPECT_EQ(PayloadStream.LookAhead, (file[offset + 4] << 8) | file[offset + 5]);
        EXPECT_EQ(CurrentByte(), file[offset + 6]);
        EXPECT_EQ(PayloadStream.BitMask, 0x80);
      }
    }
  }
}

TEST(Payload, EmptyCodedItemStillPreparesTheDecoder) {
  std::vector<uint8_t> item;
  ASSERT_TRUE(EncodeMethod3(nullptr, 0, &item));
  item.resize(item.size() + PAYLOAD_TAIL_SLACK, 0);
  // The models must exist before the test can write into contexts[7]. The values planted next
  // stand for an earlier item's leftovers: BeginPayload has to replace them although this item
  // delivers no byte, and in place, so that tree still points to the live models.
  ASSERT_TRUE(InitModels());
  PackedModel* tree = ContextDecoder.contexts[7];
  tree[4] = PackBitModel(BitModel{100, 5, 6, 1});
  ContextDecoder.contextIndex = 7;
  ContextDecoder.low = 0x1234;
  ContextDecoder.range = 0x4321;
  StreamMemoryFile memory;
  ItemResult r = ReadItem(item, PAYLOAD_METHOD_CODED, 0, 0, &memory);
  EXPECT_TRUE(r.start.succeeded);
  EXPECT_EQ(r.start.outputSize, 0u);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(ContextDecoder.contextIndex, 0);
  EXPECT_EQ(ContextDecoder.low, 0);
  EXPECT_EQ(ContextDecoder.range, 0);  // 65536
  EXPECT_EQ(ContextDecoder.contexts[7], tree);  // allocated once, kept
  EXPECT_EQ(UnpackBitModel(tree[4]).mpsCount, 4);
  EXPECT_EQ(UnpackBitModel(tree[4]).shift, 1);
  EXPECT_FALSE(PayloadStream.ReadFailed);
}

TEST(Payload, CodedItemThroughNextPayloadByte) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<uint8_t>("payload "[i % 8]));
  std::vector<uint8_t> file = PatternBytes(300);
  // The encoder appends, so the 300 pattern bytes stay in front and the item begins at offset 300.
  // Its size comes from its own header, not from the 0 passed below.
  ASSERT_TRUE(EncodeMethod3(data.data(), 5000, &file));
  file.resize(file.size() + PAYLOAD_TAIL_SLACK, 0);
  StreamMemoryFile memory;
  ItemResult r = ReadItem(file, PAYLOAD_METHOD_CODED, 300, 0, &memory);
  EXPECT_EQ(r.start.outputSize, 5000u);
  EXPECT_FALSE(r.readFailed);
  EXPECT_EQ(r.output, data);
}

}  // namespace
