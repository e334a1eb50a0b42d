#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "install/context_model.h"
#include "install/payload.h"
#include "install/payload_stream.h"
#include "tests/host/stream_fixture.h"

namespace {

// ---- Adapt ----------------------------------------------------------------------

struct AdaptStep {
  unsigned bit;
  uint16_t mpsCount;  // expected model afterwards
  uint16_t lpsCount;
  uint8_t shift;
  uint8_t mps;
};

struct AdaptSequence {
  const char* name;
  BitModel start;
  AdaptStep steps[8];
  int stepCount;
};

const AdaptSequence ADAPT_SEQUENCES[] = {
    {"four MPS raise the shift, three LPS reset the model",
     {4, 3, 1, 0},
     {{0, 5, 3, 1, 0}, {0, 6, 3, 1, 0}, {0, 7, 3, 1, 0}, {0, 8, 3, 2, 0},
      {1, 8, 4, 2, 0}, {1, 8, 5, 2, 0}, {1, 4, 3, 1, 0}},
     7},
    {"five LPS in a row: tie, swap, tie, swap back, halving to 3",
     {4, 3, 1, 0},
     {{1, 4, 4, 1, 0}, {1, 5, 4, 1, 1}, {0, 5, 5, 1, 1}, {0, 6, 5, 1, 0}, {1, 4, 4, 1, 0}},
     5},
    {"thresholds compare the full count: 32768 reaches shift 14",
     {32767, 3, 13, 1},
     {{1, 32768, 3, 14, 1}},
     1},
    {"shift 14 is the largest; the count wraps from 65535 to 0",
     {65535, 3, 14, 0},
     {{0, 0, 3, 14, 0}, {0, 1, 3, 14, 0}},
     2},
    {"after a wrap LPS runs lower the shift once per three",
     {0, 3, 14, 0},
     {{1, 0, 4, 14, 0}, {1, 0, 5, 14, 0}, {1, 0, 3, 13, 0}},
     3},
    {"shift 0 returns to 1 when its count reaches 4",
     {2, 3, 0, 1},
     {{1, 3, 3, 0, 1}, {1, 4, 3, 1, 1}},
     2},
    {"halving that does not give 3 lowers the shift",
     {12, 3, 2, 0},
     {{1, 12, 4, 2, 0}, {1, 12, 5, 2, 0}, {1, 6, 3, 1, 0}},
     3},
};

TEST(BitModel, AdaptSequences) {
  for (const AdaptSequence& sequence : ADAPT_SEQUENCES) {
    BitModel model = sequence.start;
    for (int i = 0; i < sequence.stepCount; ++i) {
      const AdaptStep& step = sequence.steps[i];
      Adapt(&model, step.bit);
      EXPECT_EQ(model.mpsCount, step.mpsCount) << sequence.name << ", step " << i;
      EXPECT_EQ(model.lpsCount, step.lpsCount) << sequence.name << ", step " << i;
      EXPECT_EQ(model.shift, step.shift) << sequence.name << ", step " << i;
      EXPECT_EQ(model.mps, step.mps) << sequence.name << ", step " << i;
    }
  }
}

// ---- Packed models: every word the decoder can reach ------------------------------

// Index of a word in a bitset over its 25 used bits (count, explicit flag and field,
// LPS count, MPS).
uint32_t WordIndex(PackedModel word) {
  return (word & 0x1FFFFF) | (((word >> PACKED_LPS_POSITION) & 7) << 21) | ((word >> 31) << 24);
}

bool SameModel(const BitModel& a, const BitModel& b) {
  return a.mpsCount == b.mpsCount && a.lpsCount == b.lpsCount && a.shift == b.shift && a.mps == b.mps;
}

// Walks every word reachable from the initial model's by the decoder's own updates (an
// MPS at any shift, an LPS where the shift is not 0) and checks each step against Adapt
// on the model the word stands for. This covers the implied shift in every reachable
// state, the count's wrap into the explicit form and the way back.
TEST(PackedModel, EveryReachableWordAdaptsAsItsModel) {
  BitModel initial;
  InitBitModel(&initial);
  std::vector<bool> seen(1u << 25);
  std::vector<PackedModel> pending = {PackBitModel(initial)};
  seen[WordIndex(pending[0])] = true;
  uint32_t reached = 0;
  uint32_t explicitWords = 0;
  uint32_t failures = 0;
  while (!pending.empty() && failures < 10) {
    PackedModel word = pending.back();
    pending.pop_back();
    ++reached;
    BitModel model = UnpackBitModel(word);
    if ((word & PACKED_EXPLICIT) != 0) {
      ++explicitWords;
    } else if (!ShiftIsImplied(model.mpsCount, model.shift)) {
      ADD_FAILURE() << "implied form with count " << model.mpsCount;
      ++failures;
    }
    if (model.shift > 14 || model.lpsCount < 3 || model.lpsCount > 5) {
      ADD_FAILURE() << "model out of range: " << model.mpsCount << " " << model.lpsCount << " " << int(model.shift);
      ++failures;
    }
    PackedModel next[2] = {PackedAfterMps(word), PackedAfterLps(word)};
    // The LPS update's other form (that of the other build) gives the same word.
    if (model.shift != 0 && PackedAfterLpsSelecting<!PACKED_LPS_BY_MASKS>(word) != next[1]) {
      ADD_FAILURE() << "the two forms of the LPS update differ after word " << std::hex << word;
      ++failures;
    }
    BitModel expected[2] = {model, model};
    AdaptToMps(&expected[0]);
    AdaptToLps(&expected[1]);
    for (int lps = 0; lps < 2; ++lps) {
      if (lps == 1 && model.shift == 0) continue;  // a shift-0 model never yields its LPS
      if (!SameModel(UnpackBitModel(next[lps]), expected[lps])) {
        ADD_FAILURE() << (lps ? "LPS" : "MPS") << " after " << model.mpsCount << "/" << model.lpsCount << "/"
                      << int(model.shift) << "/" << int(model.mps) << " (word " << std::hex << word << ")";
        ++failures;
      }
      if (!seen[WordIndex(next[lps])]) {
        seen[WordIndex(next[lps])] = true;
        pending.push_back(next[lps]);
      }
    }
  }
  // Both forms occur: the implied one from the start, the explicit one after a wrap.
  EXPECT_GT(explicitWords, 0u);
  EXPECT_GT(reached - explicitWords, 100000u);
}

TEST(PackedModel, PackAndUnpackKeepEveryFieldInBothForms) {
  const BitModel models[] = {{4, 3, 1, 0}, {65535, 5, 14, 1}, {0, 3, 14, 0}, {2, 4, 0, 1}, {1, 3, 0, 0},
                             {9, 5, 7, 1}, {32768, 4, 14, 0}, {32767, 3, 13, 1}, {100, 5, 6, 1}};
  for (const BitModel& m : models) {
    PackedModel word = PackBitModel(m);
    EXPECT_EQ((word & PACKED_EXPLICIT) == 0, ShiftIsImplied(m.mpsCount, m.shift)) << m.mpsCount;
    EXPECT_TRUE(SameModel(UnpackBitModel(word), m)) << m.mpsCount << " " << int(m.shift);
  }
}

// The LPS side's width read from a word (in the implied form from the count's highest
// bit, without the shift itself) is range >> shift for every range, at both ends of
// every count class of the implied form and for explicit words of every shift (shift
// 0: no LPS side).
TEST(PackedModel, LpsWidthIsTheRangeShiftedByTheShift) {
  std::vector<BitModel> models;
  for (uint8_t shift = 1; shift <= 14; ++shift) {
    models.push_back({static_cast<uint16_t>(2u << shift), 3, shift, 0});
    models.push_back({static_cast<uint16_t>((4u << shift) - 1), 5, shift, 1});
  }
  for (uint8_t shift = 0; shift <= 14; ++shift) models.push_back({1, 4, shift, 0});
  uint32_t failures = 0;
  for (const BitModel& m : models) {
    PackedModel word = PackBitModel(m);
    for (uint32_t range = 1; range <= 0x10000 && failures < 10; ++range) {
      uint32_t expected = m.shift == 0 ? 0 : range >> m.shift;
      if (PackedLpsWidth(word, range) != expected) {
        ADD_FAILURE() << "count " << m.mpsCount << " shift " << int(m.shift) << " range " << range;
        ++failures;
      }
    }
  }
}

// ---- Renormalisation count ------------------------------------------------------

// The doublings of the format's loop, one at a time, on [low, low + range).
uint32_t StepwiseDoublings(uint32_t* low, uint32_t* range) {
  uint32_t count = 0;
  for (;;) {
    uint32_t high = *low + *range - 1;
    if (*low < 0x8000 && high >= 0x8000) {
      if (*low < 0x4000 || high >= 0xC000) return count;
      *low -= 0x4000;
    }
    *range *= 2;
    *low = (*low * 2) & 0xFFFF;
    ++count;
  }
}

// DoubleInterval against the loop for every interval it is used on: every low, and
// every width from 1 to 0x8000 that fits above it; for the widths above 0x2000 the
// test after an MPS side ((low & 0x3FFF) + range <= 0x8000: a doubling is due) and,
// where it holds, DoubleMpsSide (1.6 billion intervals, some 20 s:
// ctest runs this suite as a test of its own, host_tests.exhaustive).
TEST(ExhaustiveRenormalisation, DoubleIntervalEqualsTheStepwiseLoopForEveryInterval) {
  uint32_t failures = 0;
  for (uint32_t range = 1; range <= 0x8000 && failures < 10; ++range) {
    for (uint32_t low = 0; low + range <= 0x10000; ++low) {
      uint32_t stepLow = low, stepRange = range;
      uint32_t fastLow = low, fastRange = range;
      uint32_t expected = StepwiseDoublings(&stepLow, &stepRange);
      uint32_t count = DoubleInterval(&fastLow, &fastRange);
      if (count != expected || fastLow != stepLow || fastRange != stepRange) {
        ADD_FAILURE() << "low " << low << " range " << range << ": " << count << " doublings, expected " << expected;
        if (++failures == 10) break;
      }
      if (range <= 0x2000) continue;
      bool due = (low & 0x3FFF) + range <= 0x8000;
      if (due != (expected != 0)) {
        ADD_FAILURE() << "MPS side, low " << low << " range " << range << ": test " << due << ", doublings " << expected;
        if (++failures == 10) break;
      }
      if (!due) continue;
      uint32_t mpsLow = low, mpsRange = range;
      count = DoubleMpsSide(&mpsLow, &mpsRange);
      if (count != expected || mpsLow != stepLow || mpsRange != stepRange) {
        ADD_FAILURE() << "MPS side, low " << low << " range " << range << ": " << count << " doublings";
        if (++failures == 10) break;
      }
    }
  }
}

// ---- Decide ---------------------------------------------------------------------

// A stream over bytes, positioned with Seek at 0 (code word = bytes 0 and 1), and the
// decoder's interval whole, as at the start of an item.
void StartDecoderOn(StreamMemoryFile* file, const std::vector<uint8_t>& bytes) {
  AttachStream(file, bytes);
  SeekStream(&TestStream, 0);
  TestDecoder.low = 0;
  TestDecoder.range = 0;
}

TEST(Decide, FirstDecisionIsTheTopBitOfTheFirstCodedByte) {
  struct Case {
    uint8_t first;
    unsigned mps;
    unsigned expected;
  } cases[] = {{0x80, 0, 1}, {0xFF, 0, 1}, {0x7F, 0, 0}, {0x00, 0, 0}, {0x80, 1, 0}, {0x7F, 1, 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {c.first, 0x55, 0xAA, 0x0F, 0, 0};
    StreamMemoryFile file;
    StartDecoderOn(&file, bytes);
    EXPECT_EQ(Decide(&TestDecoder, c.mps, 1), c.expected) << int(c.first) << " mps " << c.mps;
  }
}

TEST(Decide, ShiftZeroTouchesNothing) {
  std::vector<uint8_t> bytes = PatternBytes(64);
  StreamMemoryFile file;
  StartDecoderOn(&file, bytes);
  TestDecoder.low = 0x1200;
  TestDecoder.range = 0x9000;
  TestStream.BitMask = 0x10;
  const uint8_t* pointer = TestStream.bytePointer;
  uint16_t code = TestStream.LookAhead;
  EXPECT_EQ(Decide(&TestDecoder, 1, 0), 1u);
  EXPECT_EQ(Decide(&TestDecoder, 0, 0), 0u);
  EXPECT_EQ(TestDecoder.low, 0x1200);
  EXPECT_EQ(TestDecoder.range, 0x9000);
  EXPECT_EQ(TestStream.LookAhead, code);
  EXPECT_EQ(TestStream.BitMask, 0x10);
  EXPECT_EQ(TestStream.bytePointer, pointer);
}

TEST(Decide, UpperHalfWithRange8000DoublesToRangeZeroAtLowZero) {
  // Range 0 (65536), shift 1: d = 32768, t = 32768; a code of 0x80.. takes the LPS.
  std::vector<uint8_t> bytes = {0x80, 0x00, 0xC0, 0, 0, 0};
  StreamMemoryFile file;
  StartDecoderOn(&file, bytes);
  EXPECT_EQ(Decide(&TestDecoder, 0, 1), 1u);
  EXPECT_EQ(TestDecoder.low, 0);
  EXPECT_EQ(TestDecoder.range, 0);  // 0x8000 doubled: 65536
  EXPECT_EQ(TestStream.LookAhead, 0x0001);  // code 0x8000 doubled, top input bit 1 in
  EXPECT_EQ(TestStream.BitMask, 0x40);
  // The next decision takes d = 1 << (16 - shift): with shift 2, t = 0xC000.
  // Here t = 0xC000; the LPS side [0xC000, 0x10000) is doubled twice out of the upper half.
  TestStream.LookAhead = 0xC000;
  EXPECT_EQ(Decide(&TestDecoder, 0, 2), 1u);
  EXPECT_EQ(TestDecoder.low, 0);
  EXPECT_EQ(TestDecoder.range, 0);
  EXPECT_EQ(TestStream.LookAhead, 0x0002);  // 0xC000 << 2, then input bits 1 and 0 of 0xC0
  EXPECT_EQ(TestStream.BitMask, 0x10);
}

TEST(Decide, MiddleHalfLowersLowAndCodeBeforeDoubling) {
  std::vector<uint8_t> bytes = {0x40, 0x00, 0xFF, 0, 0, 0};
  StreamMemoryFile file;
  StartDecoderOn(&file, bytes);
  // [0x4000, 0xC000) with shift 14: d = 2, t = 0xBFFE; the code 0x4000 takes the MPS,
  // leaving [0x4000, 0xBFFE), which straddles the middle inside the middle half.
  TestDecoder.low = 0x4000;
  TestDecoder.range = 0x8000;
  EXPECT_EQ(Decide(&TestDecoder, 0, 14), 0u);
  EXPECT_EQ(TestDecoder.low, 0);
  EXPECT_EQ(TestDecoder.range, 0xFFFC);
  EXPECT_EQ(TestStream.LookAhead, 0x0001);  // (0x4000 - 0x4000) * 2 + input bit 1
  EXPECT_EQ(TestStream.BitMask, 0x40);
}

TEST(Decide, InputBitsComeFromTheCurrentByteAndAdvanceAfterEight) {
  // From low 0, range 0x2000 a decision that keeps the MPS side [0, 0x1000) doubles
  // four times, taking four input bits, most significant first.
  std::vector<uint8_t> bytes = {0x00, 0x00, 0xA5, 0x3C, 0xFF, 0x00, 0x00, 0x00};
  StreamMemoryFile file;
  StartDecoderOn(&file, bytes);
  TestDecoder.low = 0;
  TestDecoder.range = 0x2000;
  EXPECT_EQ(Decide(&TestDecoder, 0, 1), 0u);  // d = 0x1000, t = 0x1000, code 0 < t; [0, 0x1000) doubles 4 times
  EXPECT_EQ(TestDecoder.range, 0x0);  // 0x1000 << 4 = 65536
  EXPECT_EQ(TestStream.LookAhead, 0x000A);  // the top four bits of 0xA5
  EXPECT_EQ(TestStream.BitMask, 0x08);
  EXPECT_EQ(CurrentStreamByte(&TestStream), 0xA5);
  // Four more finish the byte; the stream then steps to the next one.
  TestDecoder.range = 0x2000;
  EXPECT_EQ(Decide(&TestDecoder, 0, 1), 0u);
  EXPECT_EQ(TestStream.LookAhead, 0x00A5);
  EXPECT_EQ(TestStream.BitMask, 0x80);
  EXPECT_EQ(CurrentStreamByte(&TestStream), 0x3C);
}

// ---- InitModels -----------------------------------------------------------------

int AllocationsBeforeFailure = 0;
PackedModel* FailingAllocator() {
  if (AllocationsBeforeFailure-- <= 0) return nullptr;
  return AllocateContextTreesAligned();
}

TEST(InitModels, FailedAllocationReportsFailureAndALaterCallAllocatesAgain) {
  FreeModels(&TestDecoder);
  PackedModel* (*original)() = AllocateContextTrees;
  AllocationsBeforeFailure = 0;
  AllocateContextTrees = FailingAllocator;
  EXPECT_FALSE(InitModels(&TestDecoder));
  EXPECT_EQ(TestDecoder.trees, nullptr);
  AllocateContextTrees = original;
  ASSERT_TRUE(InitModels(&TestDecoder));
  ASSERT_NE(TestDecoder.trees, nullptr);
  PackedModel* first = TestDecoder.trees;
  // The last model of the last tree.
  TestDecoder.trees[255 * PACKED_TREE_SIZE + 255] = PackBitModel(BitModel{9, 5, 7, 1});
  // A second call keeps the trees and resets every model.
  AllocateContextTrees = FailingAllocator;
  ASSERT_TRUE(InitModels(&TestDecoder));
  AllocateContextTrees = original;
  EXPECT_EQ(TestDecoder.trees, first);
  BitModel reset = UnpackBitModel(TestDecoder.trees[255 * PACKED_TREE_SIZE + 255]);
  EXPECT_EQ(reset.mpsCount, 4);
  EXPECT_EQ(reset.lpsCount, 3);
  EXPECT_EQ(reset.shift, 1);
  EXPECT_EQ(reset.mps, 0);
}

// ---- Round trips ----------------------------------------------------------------

std::vector<uint8_t> TextLike(uint32_t size) {
  static const char* words[] = {"the ",   "atlas ", "of ",     "river ", "north ", "map ",  "and ",
                                "sixth ", "edition ", "index ", "plate ", "\r\n",   "1913 ", "coast "};
  std::vector<uint8_t> out;
  uint32_t x = 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    const char* w = words[(x >> 16) % 14];
    for (const char* p = w; *p != 0 && out.size() < size; ++p) out.push_back(static_cast<uint8_t>(*p));
  }
  return out;
}

std::vector<uint8_t> LongRuns(uint32_t size) {
  std::vector<uint8_t> out;
  uint32_t x = 3;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    uint32_t run = 1 + (x >> 8) % 5000;
    uint8_t value = static_cast<uint8_t>(x >> 24);
    for (uint32_t i = 0; i < run && out.size() < size; ++i) out.push_back(value);
  }
  return out;
}

std::vector<uint8_t> EveryByteValue() {
  std::vector<uint8_t> out;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (int v = 0; v < 256; ++v) out.push_back(static_cast<uint8_t>(v));
    for (int v = 255; v >= 0; --v) out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// Decodes the item stored in file at offset through BeginPayload/NextPayloadByte,
// testing ReadFailed before every byte as the install sequence does.
bool DecodeItem(const std::vector<uint8_t>& file, uint32_t offset, std::vector<uint8_t>* out,
                std::string* failure) {
  StreamMemoryFile memory;
  AttachStream(&memory, file);
  PayloadStart start = BeginPayload(&TestDecoder, PAYLOAD_METHOD_CODED, offset, 0);
  if (!start.succeeded) {
    *failure = "models not allocated";
    return false;
  }
  out->clear();
  for (uint32_t i = 0; i < start.outputSize; ++i) {
    if (TestStream.ReadFailed) {
      *failure = "ReadFailed before byte " + std::to_string(i);
      return false;
    }
    out->push_back(NextPayloadByte(&TestDecoder, PAYLOAD_METHOD_CODED));
  }
  return true;
}

struct RoundTripCase {
  const char* name;
  std::vector<uint8_t> data;
};

std::vector<RoundTripCase> RoundTripCases() {
  return {
      {"empty", {}},
      {"one byte", {0xA7}},
      {"two bytes", {0x00, 0xFF}},
      {"text-like", TextLike(20000)},
      {"random", PatternBytes(50000, 5)},
      {"long runs", LongRuns(200000)},
      {"zeros", std::vector<uint8_t>(70000, 0)},
      {"every byte value", EveryByteValue()},
  };
}

TEST(ContextCodec, RoundTripsAtUnalignedOffsetsAsTheLastItemOfTheFile) {
  for (const RoundTripCase& c : RoundTripCases()) {
    std::vector<uint8_t> item;
    ASSERT_TRUE(EncodeMethod3(c.data.data(), static_cast<uint32_t>(c.data.size()), &item)) << c.name;
    ASSERT_GE(item.size(), 5u) << c.name;
    EXPECT_EQ(item[0] | (item[1] << 8) | (item[2] << 16) | (uint32_t(item[3]) << 24), c.data.size()) << c.name;
    // Offsets put the size header and the first code word across block boundaries.
    for (uint32_t offset : {0u, 509u, 510u, 511u, 1021u}) {
      std::vector<uint8_t> file = PatternBytes(offset, 9);
      file.insert(file.end(), item.begin(), item.end());
      file.resize(file.size() + PAYLOAD_TAIL_SLACK, 0);
      std::vector<uint8_t> decoded;
      std::string failure;
      ASSERT_TRUE(DecodeItem(file, offset, &decoded, &failure)) << c.name << " at " << offset << ": " << failure;
      ASSERT_EQ(decoded, c.data) << c.name << " at " << offset;
    }
  }
}

TEST(ContextCodec, CompressesRedundantData) {
  std::vector<uint8_t> text = TextLike(100000);
  std::vector<uint8_t> item;
  ASSERT_TRUE(EncodeMethod3(text.data(), 100000, &item));
  EXPECT_LT(item.size(), 100000u / 2);
  std::vector<uint8_t> zeros(100000, 0);
  item.clear();
  ASSERT_TRUE(EncodeMethod3(zeros.data(), 100000, &item));
  EXPECT_LT(item.size(), 2000u);
}

TEST(ContextCodec, EveryContinuationAfterTheItemDecodesTheSameBytes) {
  std::vector<uint8_t> data = TextLike(3000);
  std::vector<uint8_t> item;
  ASSERT_TRUE(EncodeMethod3(data.data(), 3000, &item));
  for (uint8_t fill : {0x00, 0xFF, 0x55, 0xAA}) {
    std::vector<uint8_t> file = item;
    file.resize(file.size() + 64, fill);
    std::vector<uint8_t> decoded;
    std::string failure;
    ASSERT_TRUE(DecodeItem(file, 0, &decoded, &failure)) << failure;
    EXPECT_EQ(decoded, data) << int(fill);
  }
}

TEST(ContextCodec, TailSlackSufficesWhereverTheFileEnds) {
  // The item is last and the file ends PAYLOAD_TAIL_SLACK bytes after it. Lengths of
  // the prefix move the file's end across a 512-byte boundary, the case in which the
  // stream's read-ahead past the end fails; several data sizes vary the final bits.
  for (uint32_t size : {1u, 7u, 100u, 1000u, 4001u}) {
    std::vector<uint8_t> data = PatternBytes(size, size);
    for (uint32_t i = 0; i < size; i += 3) data[i] = 0;  // some redundancy
    std::vector<uint8_t> item;
    ASSERT_TRUE(EncodeMethod3(data.data(), size, &item));
    uint32_t stored = static_cast<uint32_t>(item.size()) + PAYLOAD_TAIL_SLACK;
    for (uint32_t end = 8192; end < 8192 + 16; ++end) {
      if (end < stored) continue;
      uint32_t offset = end - stored;
      std::vector<uint8_t> file = PatternBytes(offset, 2);
      file.insert(file.end(), item.begin(), item.end());
      file.resize(end, 0);
      std::vector<uint8_t> decoded;
      std::string failure;
      ASSERT_TRUE(DecodeItem(file, offset, &decoded, &failure)) << size << " ending at " << end << ": " << failure;
      ASSERT_EQ(decoded, data);
    }
  }
}

TEST(ContextCodec, BackToBackItemsEachStartWithTreeZero) {
  std::vector<uint8_t> a = TextLike(777);
  std::vector<uint8_t> b = {0x41, 0x41, 0x42};
  std::vector<uint8_t> file;
  ASSERT_TRUE(EncodeMethod3(a.data(), 777, &file));
  uint32_t second = static_cast<uint32_t>(file.size());
  ASSERT_TRUE(EncodeMethod3(b.data(), 3, &file));
  file.resize(file.size() + PAYLOAD_TAIL_SLACK, 0);
  std::vector<uint8_t> decoded;
  std::string failure;
  ASSERT_TRUE(DecodeItem(file, 0, &decoded, &failure)) << failure;
  EXPECT_EQ(decoded, a);
  ASSERT_TRUE(DecodeItem(file, second, &decoded, &failure)) << failure;
  EXPECT_EQ(decoded, b);
}

// 65532 zero bytes take tree 0's root from count 4 to a wrap at shift 14; then each
// 0x80 (in context 0) is an LPS at that root, and its following 0x00 goes to tree 0x80,
// so 42 of them lower the root's shift three at a time down to 0.
std::vector<uint8_t> RootAtShiftZero() {
  std::vector<uint8_t> data(65532, 0);
  for (int i = 0; i < 42; ++i) {
    data.push_back(0x80);
    data.push_back(0x00);
  }
  return data;
}

TEST(ContextCodec, ModelAtShiftZeroDecodesItsMpsWithoutInput) {
  std::vector<uint8_t> data = RootAtShiftZero();
  data.push_back(0x00);
  data.push_back(0x05);
  std::vector<uint8_t> item;
  ASSERT_TRUE(EncodeMethod3(data.data(), static_cast<uint32_t>(data.size()), &item));
  item.resize(item.size() + PAYLOAD_TAIL_SLACK, 0);
  std::vector<uint8_t> decoded;
  std::string failure;
  ASSERT_TRUE(DecodeItem(item, 0, &decoded, &failure)) << failure;
  EXPECT_EQ(UnpackBitModel(TestDecoder.trees[1]).shift, 0);  // tree 0's root
  EXPECT_EQ(decoded, data);
}

TEST(ContextCodec, EncoderRefusesDataThatAShiftZeroModelCannotCode) {
  std::vector<uint8_t> data = RootAtShiftZero();
  data.push_back(0x80);  // needs the LPS at tree 0's root, which now decides alone
  std::vector<uint8_t> out = {1, 2, 3};
  EXPECT_FALSE(EncodeMethod3(data.data(), static_cast<uint32_t>(data.size()), &out));
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace

namespace {

// The decoder written out step by step, one doubling per loop pass, straight from the
// format's rules: the fast decoder must match it on any input, not only on the
// encoder's output.
struct ReferenceDecoder {
  const std::vector<uint8_t>* input;
  uint32_t position;  // index of the current byte
  uint32_t mask;
  uint32_t low;
  uint32_t range;  // 0 stands for 65536
  uint32_t code;
  std::vector<BitModel> models;
  uint32_t context;

  explicit ReferenceDecoder(const std::vector<uint8_t>* bytes)
      : input(bytes), position(2), mask(0x80), low(0), range(0), code((*bytes)[0] << 8 | (*bytes)[1]),
        models(CONTEXT_COUNT * CONTEXT_TREE_SIZE), context(0) {
    for (BitModel& m : models) InitBitModel(&m);
  }

  unsigned Decide(unsigned mps, unsigned shift) {
    if (shift == 0) return mps;
    uint32_t d = range == 0 ? (1u << (16 - shift)) : (range >> shift);
    uint32_t t = (low + range - d) & 0xFFFF;
    unsigned bit;
    if (code >= t) {
      bit = 1 - mps;
      range = d;
      low = t;
    } else {
      bit = mps;
      range = (range - d) & 0xFFFF;
    }
    for (;;) {
      if (low < 0x8000) {
        uint32_t high = (low + range - 1) & 0xFFFF;
        if (high >= 0x8000) {
          if (low < 0x4000 || high >= 0xC000) return bit;
          low -= 0x4000;
          code = (code - 0x4000) & 0xFFFF;
        }
      }
      range = (range * 2) & 0xFFFF;
      low = (low * 2) & 0xFFFF;
      uint32_t byte = position < input->size() ? (*input)[position] : 0;
      code = ((code * 2) + ((byte & mask) != 0 ? 1 : 0)) & 0xFFFF;
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        ++position;
      }
    }
  }

  uint8_t DecodeByte() {
    BitModel* tree = &models[context * CONTEXT_TREE_SIZE];
    unsigned node = 0;
    unsigned result = 0;
    for (unsigned m = 128; m != 0; m >>= 1) {
      unsigned bit = Decide(tree[node].mps, tree[node].shift);
      Adapt(&tree[node], bit);
      if (bit) result |= m;
      node = 2 * node + 1 + bit;
    }
    context = result;
    return static_cast<uint8_t>(result);
  }
};

TEST(ContextDecoder, MatchesTheStepByStepRulesOnArbitraryInput) {
  struct Input {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Input> inputs = {
      {"random", PatternBytes(40000, 11)},
      {"zeros", std::vector<uint8_t>(40000, 0)},
      {"ones", std::vector<uint8_t>(40000, 0xFF)},
      {"sparse", {}},
  };
  inputs[3].bytes = PatternBytes(40000, 12);
  for (size_t i = 0; i < inputs[3].bytes.size(); ++i) inputs[3].bytes[i] &= (i % 7 == 0) ? 0xFF : 0x01;
  for (const Input& in : inputs) {
    // Bytes 0 and 1 are the code word; the stream is positioned by SeekStream(&TestStream, 0).
    StreamMemoryFile file;
    StartDecoderOn(&file, in.bytes);
    ASSERT_TRUE(InitModels(&TestDecoder));
    TestDecoder.contextIndex = 0;
    ReferenceDecoder reference(&in.bytes);
    for (int n = 0; n < 20000; ++n) {
      uint8_t expected = reference.DecodeByte();
      if (reference.position + 8 >= in.bytes.size()) break;
      ASSERT_EQ(DecodeByte(&TestDecoder), expected) << in.name << " byte " << n;
      ASSERT_EQ(TestDecoder.low, reference.low) << in.name << " byte " << n;
      ASSERT_EQ(TestDecoder.range, reference.range) << in.name << " byte " << n;
      ASSERT_EQ(TestStream.LookAhead, reference.code) << in.name << " byte " << n;
      ASSERT_EQ(TestStream.BitMask, reference.mask) << in.name << " byte " << n;
      ASSERT_EQ(TestStream.bytePointer - TestStream.buffer, reference.position % 32768) << in.name;
    }
    EXPECT_FALSE(TestStream.ReadFailed) << in.name;
  }
}

// The forms of the runs: this build's own, and those of the 32-bit build (which reaches
// each model by its address, in two forms chosen per run), as chosen and each alone.
struct RunForm {
  const char* name;
  uint32_t (*decode)(ContextDecoder* decoder, uint8_t* out, uint32_t count);
};
const RunForm RUN_FORMS[] = {
    {"this build's runs", DecodeBytes},
    {"the 32-bit build's runs",
     [](ContextDecoder* d, uint8_t* out, uint32_t count) {
       return DecodeBytesAs32BitBuild(d, out, count, RunsOf32BitBuild::ChosenByInputBits);
     }},
    {"the 32-bit build's runs with the children ahead",
     [](ContextDecoder* d, uint8_t* out, uint32_t count) {
       return DecodeBytesAs32BitBuild(d, out, count, RunsOf32BitBuild::ChildrenAhead);
     }},
    {"the 32-bit build's runs with a branch on the MPS",
     [](ContextDecoder* d, uint8_t* out, uint32_t count) {
       return DecodeBytesAs32BitBuild(d, out, count, RunsOf32BitBuild::BranchOnMps);
     }},
};

// DecodeBytes in runs of varying length (crossing the 512-byte blocks and the 32 KB
// refills at every phase) against the step-by-step rules, the registers and the stream
// compared after every run. A code stream of zeros keeps every decision on its MPS, so
// the models' counts wrap into the explicit form and come back.
TEST(ContextDecoder, RunsOfBytesMatchTheStepByStepRules) {
  std::vector<uint8_t> random = PatternBytes(120000, 21);
  std::vector<uint8_t> sparse = PatternBytes(120000, 22);
  for (size_t i = 0; i < sparse.size(); ++i) sparse[i] &= (i % 5 == 0) ? 0xFF : 0x03;
  std::vector<uint8_t> zeros(120000, 0);
  for (const RunForm& form : RUN_FORMS) {
    for (const std::vector<uint8_t>* bytes : {&random, &sparse, &zeros}) {
      SCOPED_TRACE(form.name);
      StreamMemoryFile file;
      StartDecoderOn(&file, *bytes);
      ASSERT_TRUE(InitModels(&TestDecoder));
      TestDecoder.contextIndex = 0;
      ReferenceDecoder reference(bytes);
      std::vector<uint8_t> run(4096);
      uint32_t length = 1;
      for (int round = 0; round < 400; ++round) {
        length = (length * 7 + 13) % 1500 + 1;
        std::vector<uint8_t> expected;
        for (uint32_t i = 0; i < length; ++i) expected.push_back(reference.DecodeByte());
        if (reference.position + 8 >= bytes->size()) break;
        ASSERT_EQ(form.decode(&TestDecoder, run.data(), length), length) << "round " << round;
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), run.begin())) << "round " << round;
        ASSERT_EQ(TestDecoder.contextIndex, expected.back()) << "round " << round;
        ASSERT_EQ(TestDecoder.low, reference.low) << "round " << round;
        ASSERT_EQ(TestDecoder.range, reference.range) << "round " << round;
        ASSERT_EQ(TestStream.LookAhead, reference.code) << "round " << round;
        ASSERT_EQ(TestStream.BitMask, reference.mask) << "round " << round;
        ASSERT_EQ(TestStream.bytePointer - TestStream.buffer, reference.position % 32768) << "round " << round;
        // The stream has stepped into the block of the current byte, as the byte loop does.
        ASSERT_EQ(TestStream.currentBlock - TestStream.blocks, (reference.position / 512) % 64) << "round " << round;
        ASSERT_EQ(TestStream.bytesLeft, 512 - reference.position % 512) << "round " << round;
      }
      EXPECT_FALSE(TestStream.ReadFailed);
    }
  }
}

// A run stops right after the byte during which a refill failed, and takes nothing
// while ReadFailed is set: what a byte loop testing ReadFailed before each byte does.
TEST(ContextDecoder, RunsOfBytesStopWhereAByteLoopSeesReadFailed) {
  std::vector<uint8_t> bytes = PatternBytes(5000, 23);
  // The byte loop's count: bytes decoded until ReadFailed is seen before a byte.
  StreamMemoryFile file;
  StartDecoderOn(&file, bytes);
  ASSERT_TRUE(InitModels(&TestDecoder));
  TestDecoder.contextIndex = 0;
  std::vector<uint8_t> byByte;
  while (!TestStream.ReadFailed && byByte.size() < 100000) byByte.push_back(DecodeByte(&TestDecoder));
  ASSERT_TRUE(TestStream.ReadFailed);

  for (const RunForm& form : RUN_FORMS) {
    StartDecoderOn(&file, bytes);
    ASSERT_TRUE(InitModels(&TestDecoder));
    TestDecoder.contextIndex = 0;
    std::vector<uint8_t> run(100000);
    uint32_t n = form.decode(&TestDecoder, run.data(), 100000);
    ASSERT_EQ(n, byByte.size()) << form.name;
    EXPECT_TRUE(std::equal(byByte.begin(), byByte.end(), run.begin())) << form.name;
    EXPECT_TRUE(TestStream.ReadFailed) << form.name;
    EXPECT_EQ(form.decode(&TestDecoder, run.data(), 10), 0u) << form.name;
  }
}

}  // namespace

namespace {

// The encoder written out step by step, one doubling per loop pass and one output bit
// at a time: the fast encoder must write exactly these bytes.
std::vector<uint8_t> ReferenceEncode(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
  uint32_t byte = 0;
  uint32_t bitCount = 0;
  auto put = [&](uint32_t bit) {
    byte = (byte << 1) | bit;
    if (++bitCount == 8) {
      out.push_back(static_cast<uint8_t>(byte));
      byte = 0;
      bitCount = 0;
    }
  };
  std::vector<BitModel> models(CONTEXT_COUNT * CONTEXT_TREE_SIZE);
  for (BitModel& m : models) InitBitModel(&m);
  uint32_t low = 0, range = 0x10000, pending = 0, context = 0;
  for (uint8_t value : data) {
    unsigned node = 0;
    for (int level = 7; level >= 0; --level) {
      unsigned bit = (value >> level) & 1u;
      BitModel* model = &models[context * CONTEXT_TREE_SIZE + node];
      if (model->shift != 0) {
        uint32_t d = range >> model->shift;
        if (bit != model->mps) {
          low += range - d;
          range = d;
        } else {
          range -= d;
        }
        for (;;) {
          uint32_t high = low + range - 1;
          if (high < 0x8000 || low >= 0x8000) {
            uint32_t half = low >> 15;
            put(half);
            for (; pending != 0; --pending) put(half ^ 1u);
            low &= 0x7FFF;
          } else if (low >= 0x4000 && high < 0xC000) {
            ++pending;
            low -= 0x4000;
          } else {
            break;
          }
          range <<= 1;
          low <<= 1;
        }
      }
      Adapt(model, bit);
      node = 2 * node + 1 + bit;
    }
    context = value;
  }
  uint32_t last = low < 0x4000 ? 0u : 1u;
  put(last);
  for (uint32_t k = 0; k < pending + 1; ++k) put(last ^ 1u);
  while (bitCount != 0) put(0);
  return out;
}

TEST(ContextEncoder, WritesTheBytesOfTheStepByStepRules) {
  // Long runs give long deferred runs and near-empty LPS sides; the rest vary the mix.
  std::vector<RoundTripCase> cases = RoundTripCases();
  cases.push_back({"zeros then ones", std::vector<uint8_t>(30000, 0)});
  cases.back().data.resize(60000, 0xFF);
  for (const RoundTripCase& c : cases) {
    std::vector<uint8_t> item;
    ASSERT_TRUE(EncodeMethod3(c.data.data(), static_cast<uint32_t>(c.data.size()), &item)) << c.name;
    EXPECT_EQ(item, ReferenceEncode(c.data)) << c.name;
  }
}

}  // namespace
