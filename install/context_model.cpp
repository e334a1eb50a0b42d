#include "install/context_model.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(_WIN32)
#include <windows.h>
#else
#include <memory>
#endif

#include "install/payload_stream.h"

namespace {

constexpr uint32_t FULL_RANGE = 0x10000;  // the range that the stored value 0 stands for
constexpr uint32_t QUARTER = 0x4000;
constexpr uint32_t HALF = 0x8000;
constexpr uint32_t THREE_QUARTERS = 0xC000;
constexpr uint32_t WORD_MASK = 0xFFFF;

// The decoder's registers, copied into locals for the length of one byte so that the
// hot loop works in machine registers. range holds 1..65536 (the stored 0 widened)
// and low a 16-bit value with low + range <= 65536. The code register is kept as its
// distance from low, offset = code - low (modulo 65536), which lies in [0, range): the
// decision then compares offset with the width of the MPS side, and the doublings
// shift offset without the adjustments that low takes (the lowering by 0x4000 and the
// top bit falling away apply to code and low alike and cancel in their difference).
//
// The input side mirrors the stream as a bit index from a base: the base is the
// current byte when the registers were loaded (or when a block was entered), the
// index counts the bits consumed since, starting with those of the base byte already
// consumed (0..7; BitMask is 0x80 >> bitsUsed). The current byte is base + index / 8
// and its bits consumed index % 8; baseBytesLeft is the bytes from the base to the end
// of its block, and fastLimit = 8 * (baseBytesLeft - 3): below it the current byte has
// at least four bytes of the block from it on.
//
// The runs of DecodeBytes may also take the block after the stream's current one into
// this window when it is cached in the slot that follows (see WidenIntoNextSlot):
// bytesAhead is then STREAM_BLOCK_SIZE, the bytes of the window beyond the current
// block, and baseBytesLeft and fastLimit count to the end of the next block. The step
// into that block, which the stream takes as the current block's last byte is
// consumed, is then taken once the registers are stored or settled (SettleWindow):
// being a hit of the cache, it reads nothing and changes nothing but the current block.
struct DecoderRegisters {
  PayloadStream* stream;
  uint32_t low;
  uint32_t range;
  uint32_t offset;
  const uint8_t* base;
  uint32_t bitIndex;
  int32_t fastLimit;
  uint32_t baseBytesLeft;
  uint32_t bytesAhead;
};

inline void SetInputBase(DecoderRegisters* r, const uint8_t* pointer, uint32_t bitsUsed, uint32_t bytesLeft) {
  r->base = pointer;
  r->bitIndex = bitsUsed;
  r->baseBytesLeft = bytesLeft;
  r->fastLimit = 8 * (static_cast<int32_t>(bytesLeft) - 3);
  r->bytesAhead = 0;
}

inline DecoderRegisters LoadRegisters(ContextDecoder* decoder) {
  DecoderRegisters r;
  PayloadStream* stream = &decoder->stream;
  r.stream = stream;
  r.low = decoder->low;
  r.range = decoder->range == 0 ? FULL_RANGE : decoder->range;
  r.offset = (stream->LookAhead - r.low) & WORD_MASK;
  SetInputBase(&r, stream->bytePointer, 7 - static_cast<uint32_t>(__builtin_ctz(stream->BitMask)),
               stream->bytesLeft);
  return r;
}

// Takes the step into the next block of a widened window once the current byte lies
// in it (the window's last bytesAhead bytes), making the window the current block's
// alone again.
inline void SettleWindow(DecoderRegisters* r) {
  uint32_t bytesToEnd = r->baseBytesLeft - (r->bitIndex >> 3);
  if (r->bytesAhead == 0 || bytesToEnd > r->bytesAhead) return;
  StepStreamToNextBlock(r->stream);
  SetInputBase(r, r->base + (r->bitIndex >> 3), r->bitIndex & 7, bytesToEnd);
}

// Widens the window of a settled run by the block after the current one when that
// block is cached in the following slot (see DecoderRegisters). Returns whether it did.
inline bool WidenIntoNextSlot(DecoderRegisters* r) {
  if (r->bytesAhead != 0 || !NextBlockFollowsInBuffer(r->stream)) return false;
  r->bytesAhead = STREAM_BLOCK_SIZE;
  r->baseBytesLeft += STREAM_BLOCK_SIZE;
  r->fastLimit = 8 * (static_cast<int32_t>(r->baseBytesLeft) - 3);
  return true;
}

inline void StoreRegisters(ContextDecoder* decoder, DecoderRegisters r) {
  SettleWindow(&r);
  PayloadStream* stream = &decoder->stream;
  decoder->low = static_cast<uint16_t>(r.low);
  decoder->range = static_cast<uint16_t>(r.range & WORD_MASK);
  stream->LookAhead = static_cast<uint16_t>(r.low + r.offset);
  stream->BitMask = static_cast<uint8_t>(0x80u >> (r.bitIndex & 7));
  stream->bytePointer = r.base + (r.bitIndex >> 3);
  stream->bytesLeft = r.baseBytesLeft - r.bytesAhead - (r.bitIndex >> 3);
}

// The block after the current one, located through the stream itself, with the
// byte pointer at its first byte. Out of line: once per 512 input bytes.
const uint8_t* EnterNextBlock(PayloadStream* stream, const uint8_t* pointer) {
  stream->bytePointer = pointer;
  stream->bytesLeft = 0;
  StepStreamToNextBlock(stream);
  return stream->bytePointer;
}

// The input position on its own, for the path below.
struct InputPosition {
  const uint8_t* pointer;
  uint32_t bitsUsed;
  uint32_t bytesLeft;
};

// The next count input bits (0..16), first bit highest, one at a time: each byte is
// stepped over when its last bit is taken, and when that was the last byte of its
// block the next block is located at once. Used within the last bytes of a block;
// kept out of line (on a copy of the position) so that the hot loop's registers
// never need an address.
__attribute__((noinline)) uint32_t TakeBitsOneByOne(PayloadStream* stream, InputPosition* in, uint32_t count) {
  uint32_t bits = 0;
  for (; count != 0; --count) {
    bits = (bits << 1) | ((static_cast<uint32_t>(*in->pointer) >> (7 - in->bitsUsed)) & 1u);
    if (++in->bitsUsed == 8) {
      in->bitsUsed = 0;
      ++in->pointer;
      if (--in->bytesLeft == 0) {
        in->pointer = EnterNextBlock(stream, in->pointer);
        in->bytesLeft = stream->bytesLeft;
      }
    }
  }
  return bits;
}

// The next count input bits (0..16), first bit highest. Away from the end of the
// block they are cut from the four bytes starting at the current one, which lie in
// the block's slot: at most 7 + 16 bits of them are consumed, so the current byte
// moves by at most two bytes and stays inside the block, and the following bytes are
// only looked at, never stepped over. The stream therefore ends in the same state as
// one bit at a time; in the last three bytes of a block that path itself is taken,
// and the position it ends at becomes the new base. With nearEnd false the caller has
// made sure that the current byte stays away from the last three bytes of its block
// (see DecodeBytes), and the test is left out.
template <bool nearEnd>
inline uint32_t TakeBits(DecoderRegisters* r, uint32_t count) {
  if (nearEnd && static_cast<int32_t>(r->bitIndex) >= r->fastLimit) {
    InputPosition in = {r->base + (r->bitIndex >> 3), r->bitIndex & 7, r->baseBytesLeft - (r->bitIndex >> 3)};
    uint32_t bits = TakeBitsOneByOne(r->stream, &in, count);
    SetInputBase(r, in.pointer, in.bitsUsed, in.bytesLeft);
    return bits;
  }
  const uint8_t* p = r->base + (r->bitIndex >> 3);
  uint32_t word = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                  (static_cast<uint32_t>(p[2]) << 8) | p[3];
  // The unconsumed bits at the top, then the top count of them ((x >> 1) >> (31 -
  // count) rather than x >> (32 - count), which would be a shift by 32 for count 0).
  uint32_t bits = ((word << (r->bitIndex & 7)) >> 1) >> (31 - count);
  r->bitIndex += count;
  return bits;
}

// The doublings after a decision, all at once (see DoubleInterval); the code register
// takes one input bit per doubling. The range is at most 0x8000 here: an LPS side is at
// most half the interval, and an MPS side is renormalised only when the test below
// finds a doubling due. A count of 0 (possible after an LPS of shift 1) leaves
// everything as it is.
template <bool nearEnd>
inline void DoubleOn(DecoderRegisters* r, bool mpsSide) {
  uint32_t count = mpsSide ? DoubleMpsSide(&r->low, &r->range) : DoubleInterval(&r->low, &r->range);
  r->offset = (r->offset << count) | TakeBits<nearEnd>(r, count);
}

// After the MPS side was kept (low unchanged, the interval shrunk from the top), the
// test for a doubling on its own. With low below 0x8000 no doubling is due exactly when
// high reaches 0x8000 (low below 0x4000) or 0xC000 (low from 0x4000 on), that is when
// high >= 0x8000 + (low & 0x4000), i.e. (low & 0x3FFF) + range > 0x8000; with low
// from 0x8000 on, (low & 0x3FFF) + range <= (low - 0x8000) + range <= 0x8000, and a
// doubling is due. So the test is exact for every interval. fromRenormalised: the
// decision started from renormalised registers (range above 0x4000), as every decision
// of DecodeByte and DecodeBytes does; Decide and DecodeBit take the registers as they
// find them.
template <bool nearEnd, bool fromRenormalised>
inline void RenormaliseAfterMps(DecoderRegisters* r) {
  if ((r->low & (QUARTER - 1)) + r->range <= HALF) DoubleOn<nearEnd>(r, fromRenormalised);
}

// After the LPS side was kept: an LPS side of shift 2 or more is at most a quarter
// wide and always doubles, so the count is taken without a test (0 is possible).
template <bool nearEnd>
inline void RenormaliseAfterLps(DecoderRegisters* r) { DoubleOn<nearEnd>(r, false); }

// The split of a decision on the registers: the less probable value gets the top d =
// range >> shift of the interval (65536 >> shift is 1 << (16 - shift)); code >= t =
// low + range - d is offset >= range - d. Keeps the side that holds the code and
// returns true when it is the LPS side. Renormalisation follows. d is computed as
// (range >> 1) >> ((shift - 1) mod 32): the same for shift 1..14, and 0 for shift 0
// (range >> 1 is below 2^31), so a shift-0 model keeps the whole interval as its MPS
// side: nothing changes and no doubling is due, as the format requires.
// The one definition of the decoder's interval arithmetic, with the two above.
inline bool SplitTakesLps(DecoderRegisters* r, unsigned shift) {
  uint32_t d = (r->range >> 1) >> ((shift - 1) & 31u);
  uint32_t mpsWidth = r->range - d;
  if (r->offset < mpsWidth) {
    r->range = mpsWidth;
    return false;
  }
  r->offset -= mpsWidth;
  r->low += mpsWidth;
  r->range = d;
  return true;
}

// The interval step of one decision (the caller has handled shift 0).
inline unsigned DecideOn(DecoderRegisters* r, unsigned mps, unsigned shift) {
  if (SplitTakesLps(r, shift)) {
    RenormaliseAfterLps<true>(r);
    return mps ^ 1u;
  }
  RenormaliseAfterMps<true, false>(r);
  return mps;
}

// One decision with one model, then the model adapts to the outcome. A model of shift
// 0 yields its MPS without touching the interval (see SplitTakesLps) and adapts as
// after any MPS.
template <bool nearEnd>
inline unsigned DecodeBitOn(DecoderRegisters* r, BitModel* model) {
  unsigned mps = model->mps;
  if (SplitTakesLps(r, model->shift)) {
    AdaptToLps(model);
    RenormaliseAfterLps<nearEnd>(r);
    return mps ^ 1u;
  }
  AdaptToMps(model);
  RenormaliseAfterMps<nearEnd, false>(r);
  return mps;
}

// The same decision with a model of a decoder tree (a packed word).
template <bool nearEnd>
inline unsigned DecodePackedOn(DecoderRegisters* r, PackedModel* model) {
  PackedModel word = *model;
  unsigned mps = word >> 31;
  if (SplitTakesLps(r, PackedShift(word))) {
    *model = PackedAfterLps(word);
    RenormaliseAfterLps<nearEnd>(r);
    return mps ^ 1u;
  }
  *model = PackedAfterMps(word);
  RenormaliseAfterMps<nearEnd, true>(r);
  return mps;
}

// The eight decisions of one byte along a decoder tree; returns the byte.
template <bool nearEnd>
inline unsigned DecodeByteOn(DecoderRegisters* r, PackedModel* tree) {
  unsigned node = 1;
  // Unrolled: each level then has its own branches for the predictor.
#pragma GCC unroll 8
  for (int level = 0; level < 8; ++level) node = 2 * node + DecodePackedOn<nearEnd>(r, &tree[node]);
  // node is now 256 + the byte's value.
  return node - PACKED_TREE_SIZE;
}

// The forms of the runs (see DecodeRunAwayFromBlockEnd).
enum class RunForm {
  ChildrenAheadByNode,     // x86-64
  ChildrenAheadByAddress,  // the 32-bit build, most runs
  BranchOnMps,             // the 32-bit build, runs of few input bits
};

// Input bits one byte can take at most: eight decisions of at most 16 doublings.
constexpr int32_t MAX_BITS_PER_BYTE = 8 * 16;

}  // namespace

// The trees' block, aligned to CONTEXT_TREES_ALIGNMENT (see the header): in the setup
// whole pages of their own (64 pages, at an allocation boundary of 64 KB), elsewhere
// from the C heap.
PackedModel* AllocateContextTreesAligned() {
#if defined(_WIN32)
  return static_cast<PackedModel*>(
      VirtualAlloc(nullptr, CONTEXT_TREE_WORDS * sizeof(PackedModel), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
  return static_cast<PackedModel*>(std::aligned_alloc(CONTEXT_TREES_ALIGNMENT, CONTEXT_TREE_WORDS * sizeof(PackedModel)));
#endif
}

PackedModel* (*AllocateContextTrees)() = AllocateContextTreesAligned;

void FreeContextTrees(PackedModel* trees) {
  if (trees == nullptr) return;
#if defined(_WIN32)
  VirtualFree(trees, 0, MEM_RELEASE);
#else
  std::free(trees);
#endif
}

bool InitModels(ContextDecoder* decoder) {
  if (decoder->trees == nullptr) {
    decoder->trees = AllocateContextTrees();
    if (decoder->trees == nullptr) return false;
  }
  BitModel initial;
  InitBitModel(&initial);
  PackedModel first = PackBitModel(initial);
  for (uint32_t i = 0; i < CONTEXT_TREE_WORDS; ++i) decoder->trees[i] = first;
  return true;
}

void FreeModels(ContextDecoder* decoder) {
  FreeContextTrees(decoder->trees);
  decoder->trees = nullptr;
}

uint8_t DecodeByte(ContextDecoder* decoder) {
  DecoderRegisters r = LoadRegisters(decoder);
  uint8_t result = static_cast<uint8_t>(
      DecodeByteOn<true>(&r, decoder->trees + decoder->contextIndex * PACKED_TREE_SIZE));
  StoreRegisters(decoder, r);
  decoder->contextIndex = result;
  return result;
}

namespace {

// One decision of a run on the model tree[node], whose word the caller has loaded (the
// forms by address pass the model's address as tree and 0 as node):
// the split, the model's update and the doublings with their input bits. Returns the
// bit. No test of the block's end (see DecodeRunAwayFromBlockEnd).
// lpsUpdateLast: the LPS side's model update follows the doublings (see below). The
// form of the 32-bit build keeps it before them: with its few registers, holding the
// word that long was slower under Wine (2-3% on program code).
template <bool lpsUpdateLast>
__attribute__((always_inline)) inline unsigned DecideInRun(uint32_t* lowRegister, uint32_t* rangeRegister,
                                                          uint32_t* offsetRegister, const uint8_t* base,
                                                          uint32_t* bitIndexRegister, PackedModel* tree,
                                                          size_t node, PackedModel word) {
  uint32_t low = *lowRegister;
  uint32_t range = *rangeRegister;
  uint32_t offset = *offsetRegister;
  uint32_t bitIndex = *bitIndexRegister;
  // In the implied form the MPS side's update is the count's +1 (see PackedAfterMps).
  uint32_t d = PackedLpsWidth(word, range);
  uint32_t mpsWidth = range - d;
  unsigned bit = word >> 31;
  uint32_t doublings = 0;
  bool renormalise;
  if (__builtin_expect(offset < mpsWidth, 1)) {
    range = mpsWidth;
    tree[node] = PackedAfterMps(word);
    renormalise = (low & (QUARTER - 1)) + range <= HALF;
    if (renormalise) doublings = DoubleMpsSide(&low, &range);
  } else {
    offset -= mpsWidth;
    low += mpsWidth;
    range = d;
    bit ^= 1u;
    if (!lpsUpdateLast) tree[node] = PackedAfterLps(word);
    renormalise = true;
    doublings = DoubleInterval(&low, &range);
  }
  if (renormalise) {
    const uint8_t* p = base + (bitIndex >> 3);
    uint32_t bits = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                    (static_cast<uint32_t>(p[2]) << 8) | p[3];
    offset = (offset << doublings) | (((bits << (bitIndex & 7)) >> 1) >> (31 - doublings));
    bitIndex += doublings;
  }
  // The LPS side's update after the interval's: in the order of the instructions, the
  // chain to the next decision comes first once the mispredicted branch is resolved.
  if (lpsUpdateLast && bit != word >> 31) {
    // word taken as new here (an empty asm), so that its explicit flag is tested anew
    // rather than kept from the width's test: that value was held in a register, or
    // spilled, through every decision.
    __asm__("" : "+r"(word));
    tree[node] = PackedAfterLps(word);
  }
  *lowRegister = low;
  *rangeRegister = range;
  *offsetRegister = offset;
  *bitIndexRegister = bitIndex;
  return bit;
}

// The bytes of a run that stays clear of the last bytes of the input window (the
// current block, or it and the next one; see DecoderRegisters), with no test of the
// window's end inside. Decodes bytes into out until count are done or the current
// byte comes within reach of the window's end; returns
// the bytes decoded and leaves the registers and the context as they are then.
//
// The forms differ in how the next decision's word is reached, never in what is
// decided:
// - ChildrenAheadByNode: both children of a model are loaded before its decision and
//   the bit selects one, so that the next decision's word does not wait for a load
//   that waits for this bit (and in the last level the two trees the byte may select,
//   with their roots). It takes the LPS side's model update last (see DecideInRun).
// - ChildrenAheadByAddress: the same with the model's address alone, for the 32-bit
//   build's few registers: the block of trees is aligned to a tree's bytes, so the low
//   10 bits of a model's address are 4 * node, and a child's address is the model's
//   plus those bits plus 4 * bit (tree + 4 * (2 * node + bit)). No register holds the
//   tree or the node. The 32-bit x86 build runs this form by hand-written code
//   (DecodeRunByHand below); this one is its definition.
// - BranchOnMps: by address too, each model's word loaded once its address is known,
//   with a branch on the model's MPS before the decision, so that the address of the
//   next model follows the predicted branches rather than waiting for the word's load.
//   That pays where the MPS is foreseeable (long runs of one value: under Wine 1.6
//   times the other form on zeros), and costs where it is not (8% on program code).
template <RunForm form>
uint32_t DecodeRunAwayFromBlockEnd(DecoderRegisters* r, PackedModel* const trees, uint8_t* out, uint32_t count,
                                   unsigned* contextIndex) {
  constexpr bool byNode = form == RunForm::ChildrenAheadByNode;
  constexpr uintptr_t NODE_BITS = CONTEXT_TREES_ALIGNMENT - 1;
  uint32_t low = r->low;
  uint32_t range = r->range;
  uint32_t offset = r->offset;
  const uint8_t* const base = r->base;
  uint32_t bitIndex = r->bitIndex;
  const int32_t limit = r->fastLimit - MAX_BITS_PER_BYTE;
  unsigned context = *contextIndex;
  uint8_t* next = out;
  uint8_t* const end = out + count;
  PackedModel* tree = trees + context * PACKED_TREE_SIZE;
  PackedModel root = tree[1];
  while (next != end && static_cast<int32_t>(bitIndex) < limit) {
    if (form == RunForm::ChildrenAheadByNode) {
      size_t node = 1;  // pointer-wide, so that 2 * node + 1 folds into the address
      PackedModel word = root;
#pragma GCC unroll 7
      for (int level = 0; level < 7; ++level) {
        PackedModel afterZero = tree[2 * node];
        PackedModel afterOne = tree[2 * node + 1];
        unsigned bit = DecideInRun<byNode>(&low, &range, &offset, base, &bitIndex, tree, node, word);
        node = 2 * node + bit;
        word = bit != 0 ? afterOne : afterZero;
      }
      // The last level: node is 128 + the byte's top seven bits, and the byte selects
      // the next tree. Loaded after this byte's stores, so a tree that follows itself
      // gives its updated root.
      PackedModel* treeAfterZero = trees + (2 * node - PACKED_TREE_SIZE) * PACKED_TREE_SIZE;
      PackedModel* treeAfterOne = treeAfterZero + PACKED_TREE_SIZE;
      unsigned bit = DecideInRun<byNode>(&low, &range, &offset, base, &bitIndex, tree, node, word);
      PackedModel rootAfterZero = treeAfterZero[1];
      PackedModel rootAfterOne = treeAfterOne[1];
      node = 2 * node + bit;
      // The tree by arithmetic: written as a choice, GCC made it a branch on the byte's
      // last bit, which is as hard to foresee as the bit itself (a third of them went
      // wrong on program code, which decoded 3% slower).
      tree = treeAfterZero + static_cast<size_t>(bit) * PACKED_TREE_SIZE;
      root = bit != 0 ? rootAfterOne : rootAfterZero;
      context = static_cast<unsigned>(node - PACKED_TREE_SIZE);
    } else if (form == RunForm::ChildrenAheadByAddress) {
      uintptr_t at = reinterpret_cast<uintptr_t>(tree + 1);
      PackedModel word = root;
#pragma GCC unroll 7
      for (int level = 0; level < 7; ++level) {
        uintptr_t child = at + (at & NODE_BITS);
        PackedModel afterZero = *reinterpret_cast<PackedModel*>(child);
        PackedModel afterOne = *reinterpret_cast<PackedModel*>(child + 4);
        unsigned bit = DecideInRun<byNode>(&low, &range, &offset, base, &bitIndex, reinterpret_cast<PackedModel*>(at), 0, word);
        at = child + 4 * bit;
        word = bit != 0 ? afterOne : afterZero;
      }
      // The last level: its children lie in the next tree's place, and at becomes the
      // tree's address + 4 * (256 + the byte's value).
      uintptr_t child = at + (at & NODE_BITS);
      at = child + 4 * DecideInRun<byNode>(&low, &range, &offset, base, &bitIndex, reinterpret_cast<PackedModel*>(at), 0, word);
      context = static_cast<unsigned>((at & NODE_BITS) >> 2);
      tree = trees + context * PACKED_TREE_SIZE;
      root = tree[1];
    } else {
      uintptr_t at = reinterpret_cast<uintptr_t>(tree + 1);
#pragma GCC unroll 8
      for (int level = 0; level < 8; ++level) {
        PackedModel* model = reinterpret_cast<PackedModel*>(at);
        PackedModel word = *model;
        uintptr_t child = at + (at & NODE_BITS);
        // The same call on both sides: on each the MPS, and so the bit on each side of
        // the decision, is a constant.
        if (static_cast<int32_t>(word) < 0) {
          at = child + 4 * DecideInRun<byNode>(&low, &range, &offset, base, &bitIndex, model, 0, word);
        } else {
          at = child + 4 * DecideInRun<byNode>(&low, &range, &offset, base, &bitIndex, model, 0, word);
        }
      }
      context = static_cast<unsigned>((at & NODE_BITS) >> 2);
      tree = trees + context * PACKED_TREE_SIZE;
    }
    *next++ = static_cast<uint8_t>(context);
  }
  r->low = low;
  r->range = range;
  r->offset = offset;
  r->bitIndex = bitIndex;
  *contextIndex = context;
  return static_cast<uint32_t>(next - out);
}

}  // namespace

#if defined(__i386__)
// The run with the children ahead written by hand for the 32-bit build. With seven
// registers GCC kept the interval's offset, low and both child words of
// ChildrenAheadByAddress on the stack through every decision; here the values of the
// decision chain stay in registers and only those that the MPS path merely reads (low)
// or that the rare paths need (the model's address, the input position) live in the
// frame. It decodes exactly what ChildrenAheadByAddress decodes, which stays the form's
// portable definition (held to the step-by-step rules by the host's tests); a test under
// Wine compares the two, run by run, on random, sparse and all-zero code.
//
// Its frame: the run's state below, a copy of the caller's, at the stack pointer, so
// that [esp] is low, [esp+12] bitIndex, [esp+16] base, [esp+24] next and so on by the
// offsets checked below. The code uses only instructions of the processors that the
// rest of this build is compiled for (cmov, bswap, bsr, shld).
struct HandRunState {
  uint32_t low;                       // as DecoderRegisters
  uint32_t range;                     // 1..65536; in edx while running
  uint32_t offset;                    // code - low; in esi while running
  uint32_t bitIndex;                  // input bits from base, as DecoderRegisters
  const uint8_t* base;
  int32_t limit;                      // a byte starts only while bitIndex is below it
  uint8_t* next;                      // the output byte to decode next
  uint8_t* end;                       // the run's output ends here
  PackedModel* trees;                 // the aligned block of trees
  const PackedModel* youngLpsTable;   // YOUNG_LPS_TABLE.after
  PackedModel* model;                 // the address of the model being decided
  uint32_t context;                   // the last byte decoded (when the run ends)
};
static_assert(sizeof(HandRunState) == 48, "the hand-written run's frame is twelve words");
static_assert(offsetof(HandRunState, low) == 0 && offsetof(HandRunState, range) == 4 &&
                  offsetof(HandRunState, offset) == 8 && offsetof(HandRunState, bitIndex) == 12 &&
                  offsetof(HandRunState, base) == 16 && offsetof(HandRunState, limit) == 20 &&
                  offsetof(HandRunState, next) == 24 && offsetof(HandRunState, end) == 28 &&
                  offsetof(HandRunState, trees) == 32 && offsetof(HandRunState, youngLpsTable) == 36 &&
                  offsetof(HandRunState, model) == 40 && offsetof(HandRunState, context) == 44,
              "the offsets that the hand-written run uses");

// Decodes the bytes of a run as DecodeRunAwayFromBlockEnd<ChildrenAheadByAddress> does,
// from and into *state (next moves on; low, range, offset, bitIndex and context are
// left as the run ends).
extern "C" void DecodeRunByHand(HandRunState* state) __asm__("context_decode_run_by_hand");

// The decision of a model in the explicit form (a count that wrapped), which the
// hand-written run leaves to the portable code: on the state's low, range, offset and
// input position; stores the model's new word and returns the bit.
extern "C" __attribute__((used)) unsigned DecideExplicitWordByHand(HandRunState* state, PackedModel* model,
                                                                  PackedModel word)
    __asm__("context_decide_explicit_word_by_hand");
extern "C" unsigned DecideExplicitWordByHand(HandRunState* state, PackedModel* model, PackedModel word) {
  return DecideInRun<false>(&state->low, &state->range, &state->offset, state->base, &state->bitIndex, model, 0,
                            word);
}

// Registers through the decisions of a byte:
//   eax  the word of the model being decided
//   ebx  that model's address; during a decision the address of the model after its MPS
//        (the child that the MPS selects, chosen ahead: the LPS path takes the other)
//   edx  range, 1..65536
//   esi  offset = code - low, below range
//   edi  the word of the model after the MPS, loaded ahead of the decision
//   ebp  the other child's word while choosing, then the LPS side's width d
//   ecx  shift counts and scratch
// and in the frame low, the input position, the output and the model's address. The
// model's word after an MPS (word + 1 in the implied form) is stored before the
// decision; the LPS and explicit paths store theirs over it. Every path of a level
// ends at its join with the next model's word and address in eax and ebx.
__asm__(R"(
  .intel_syntax noprefix
  .text
  .p2align 4

# The next `count` (ecx) input bits into offset (esi), the position moved on. Uses eax, ebp.
.macro HAND_TAKE_BITS
  mov  ebp, [esp+12]
  mov  eax, ebp
  shr  eax, 3
  add  eax, [esp+16]
  mov  eax, [eax]
  bswap eax
  add  [esp+12], ecx
  xchg ecx, ebp
  and  ecx, 7
  shl  eax, cl                      # the unconsumed bits at the top
  mov  ecx, ebp
  shld esi, eax, cl                 # offset << count, the next count bits below
.endm

# One decision of a byte; level 7 is the last (its children lie in the next tree's place
# and are not loaded).
.macro HAND_LEVEL level, last
  mov  [esp+40], ebx
  lea  ecx, [eax+1]
  mov  [ebx], ecx                   # the model after an MPS, implied form
  mov  ecx, ebx
  and  ecx, 0x3FF
  add  ebx, ecx                     # the child after a 0 bit
.if \last == 0
  mov  edi, [ebx]
  mov  ebp, [ebx+4]
  test eax, eax
  cmovs edi, ebp                    # the word after the MPS
.endif
  mov  ebp, eax
  shr  ebp, 31
  lea  ebx, [ebx+ebp*4]             # the model after the MPS
  test eax, 0x10000
  jnz  .Lhand_explicit\level
  movzx ecx, ax
  bsr  ecx, ecx                     # shift + 1
  lea  ebp, [edx+edx]
  shr  ebp, cl                      # d = range >> shift
  mov  ecx, edx
  sub  ecx, ebp                     # the MPS side's width
  cmp  esi, ecx
  jae  .Lhand_lps\level
  mov  edx, ecx
  mov  ecx, [esp]
  and  ecx, 0x3FFF
  add  ecx, edx
  cmp  ecx, 0x8000
  jbe  .Lhand_mps_doubling\level
.Lhand_join\level:
.if \last == 0
  mov  eax, edi
.endif
.endm

# The interval doubled `count` (ecx) times: range and low shifted, low kept to its 15
# bits, the input bits taken; then on to the level's join. Uses eax, ebp.
.macro HAND_DOUBLE_AND_JOIN level
  shl  edx, cl
  mov  eax, [esp]
  shl  eax, cl
  and  eax, 0x7FFF
  mov  [esp], eax
  HAND_TAKE_BITS
  jmp  .Lhand_join\level
.endm

# The paths of a level away from its MPS without doubling, out of the loop's line.
.macro HAND_LEVEL_PATHS level, last
.Lhand_mps_doubling\level:          # ecx = (low & 0x3FFF) + range
  mov  eax, [esp]
  and  eax, 0x2000
  add  eax, 0x4000
  cmp  eax, ecx                     # carry: no second doubling
  mov  ecx, 2
  sbb  ecx, 0
  HAND_DOUBLE_AND_JOIN \level

.Lhand_lps\level:                   # ecx = the MPS side's width, ebp = d
  sub  esi, ecx
  add  [esp], ecx
  mov  edx, ebp
  xor  ebx, 4                       # the model after the LPS
  # The model's word after the LPS, as PackedAfterLpsByTable.
  mov  ecx, eax
  shr  ecx, 24
  add  ecx, 3
  shr  ecx, 3
  and  ecx, 1
  neg  ecx                          # all ones when the LPS count is at its limit
  movzx ebp, ax
  inc  ebp
  shr  ebp, 1
  add  ebp, 0x3000000
  and  ecx, ebp
  lea  ebp, [eax+0x1000000]
  sub  ebp, ecx                     # grown
  mov  ecx, eax
  and  ecx, 0x7000003
  mov  edi, ecx
  shr  edi, 22
  or   ecx, edi
  and  ecx, 0x1F
  mov  edi, [esp+36]
  mov  ecx, [edi+ecx*4]
  mov  edi, eax
  and  edi, 0x80000000
  xor  ecx, edi                     # young
  test eax, 0xFFF8
  cmovz ebp, ecx
  mov  ecx, [esp+40]
  mov  [ecx], ebp
.if \last == 0
  mov  edi, [ebx]                   # the word after the LPS
.endif
  # DoubleInterval: the doublings to a width past a quarter, then one more when due.
  lea  ecx, [edx+edx-1]
  bsr  ecx, ecx
  xor  ecx, 15
  mov  eax, [esp]
  mov  ebp, edx
  shl  ebp, cl
  shl  eax, cl
  and  eax, 0x3FFF
  add  eax, ebp
  cmp  eax, 0x8001
  adc  ecx, 0                       # the count
  HAND_DOUBLE_AND_JOIN \level

.Lhand_explicit\level:
  mov  [esp+4], edx
  mov  [esp+8], esi
  push eax
  push dword ptr [esp+44]
  lea  ecx, [esp+8]
  push ecx
  call context_decide_explicit_word_by_hand
  add  esp, 12
  mov  edx, [esp+4]
  mov  esi, [esp+8]
  and  ebx, -5
  lea  ebx, [ebx+eax*4]             # the model after the bit decided
.if \last == 0
  mov  edi, [ebx]
.endif
  jmp  .Lhand_join\level
.endm

  .globl context_decode_run_by_hand
context_decode_run_by_hand:
  push ebp
  push ebx
  push esi
  push edi
  sub  esp, 48
  mov  esi, [esp+68]
  mov  edi, esp
  mov  ecx, 12
  rep movsd                         # the frame: a copy of the caller's state
  mov  edx, [esp+4]
  mov  esi, [esp+8]
  mov  ebx, [esp+44]
  shl  ebx, 10
  add  ebx, [esp+32]
  add  ebx, 4                       # the root of the context's tree
  mov  eax, [ebx]
  jmp  .Lhand_test

  .p2align 4
.Lhand_byte:
  HAND_LEVEL 0, 0
  HAND_LEVEL 1, 0
  HAND_LEVEL 2, 0
  HAND_LEVEL 3, 0
  HAND_LEVEL 4, 0
  HAND_LEVEL 5, 0
  HAND_LEVEL 6, 0
  HAND_LEVEL 7, 1
  # ebx is the tree's address + 4 * (256 + the byte): the byte selects the next tree.
  mov  ecx, ebx
  and  ecx, 0x3FF
  shr  ecx, 2
  mov  eax, [esp+24]
  mov  [eax], cl
  inc  eax
  mov  [esp+24], eax
  mov  [esp+44], ecx
  shl  ecx, 10
  add  ecx, [esp+32]
  lea  ebx, [ecx+4]
  mov  eax, [ebx]
.Lhand_test:
  mov  ecx, [esp+24]
  cmp  ecx, [esp+28]
  je   .Lhand_done
  mov  ecx, [esp+12]
  cmp  ecx, [esp+20]
  jl   .Lhand_byte
.Lhand_done:
  mov  [esp+4], edx
  mov  [esp+8], esi
  mov  esi, esp
  mov  edi, [esp+68]
  mov  ecx, 12
  rep movsd
  add  esp, 48
  pop  edi
  pop  esi
  pop  ebx
  pop  ebp
  ret

  HAND_LEVEL_PATHS 0, 0
  HAND_LEVEL_PATHS 1, 0
  HAND_LEVEL_PATHS 2, 0
  HAND_LEVEL_PATHS 3, 0
  HAND_LEVEL_PATHS 4, 0
  HAND_LEVEL_PATHS 5, 0
  HAND_LEVEL_PATHS 6, 0
  HAND_LEVEL_PATHS 7, 1
  .purgem HAND_TAKE_BITS
  .purgem HAND_LEVEL
  .purgem HAND_LEVEL_PATHS
  .att_syntax prefix
)");

// The run of ChildrenAheadByAddress by the hand-written code above.
uint32_t DecodeRunAwayFromBlockEndByHand(DecoderRegisters* r, PackedModel* const trees, uint8_t* out,
                                         uint32_t count, unsigned* contextIndex) {
  HandRunState state;
  state.low = r->low;
  state.range = r->range;
  state.offset = r->offset;
  state.bitIndex = r->bitIndex;
  state.base = r->base;
  state.limit = r->fastLimit - MAX_BITS_PER_BYTE;
  state.next = out;
  state.end = out + count;
  state.trees = trees;
  state.youngLpsTable = YOUNG_LPS_TABLE.after;
  state.model = nullptr;
  state.context = *contextIndex;
  DecodeRunByHand(&state);
  r->low = state.low;
  r->range = state.range;
  r->offset = state.offset;
  r->bitIndex = state.bitIndex;
  *contextIndex = state.context;
  return static_cast<uint32_t>(state.next - out);
}
#endif

namespace {

// The forms of a build's runs, and the input bits per byte below which a run of the
// 32-bit build takes BranchOnMps: fewer input bits than bytes decoded in the last run.
enum class RunChoice {
  ByNode,        // x86-64: ChildrenAheadByNode for every run
  ByInputBits,   // BranchOnMps after a run of fewer input bits than bytes, else ChildrenAheadByAddress
  ByAddress,     // ChildrenAheadByAddress only (tests)
  OnMps,         // BranchOnMps only (tests)
  // 32-bit x86 only (elsewhere there is no hand-written run):
  ByInputBitsByHand,  // ByInputBits with ChildrenAheadByAddress by the hand-written run (the 32-bit build)
  ByHand,             // the hand-written run only (tests)
};

template <RunChoice choice>
uint32_t DecodeRun(DecoderRegisters* r, PackedModel* trees, uint8_t* out, uint32_t count, unsigned* context,
                   bool fewInputBits) {
  if (choice == RunChoice::ByNode) {
    return DecodeRunAwayFromBlockEnd<RunForm::ChildrenAheadByNode>(r, trees, out, count, context);
  }
  if (choice == RunChoice::OnMps ||
      ((choice == RunChoice::ByInputBits || choice == RunChoice::ByInputBitsByHand) && fewInputBits)) {
    return DecodeRunAwayFromBlockEnd<RunForm::BranchOnMps>(r, trees, out, count, context);
  }
#if defined(__i386__)
  if (choice == RunChoice::ByInputBitsByHand || choice == RunChoice::ByHand) {
    return DecodeRunAwayFromBlockEndByHand(r, trees, out, count, context);
  }
#endif
  return DecodeRunAwayFromBlockEnd<RunForm::ChildrenAheadByAddress>(r, trees, out, count, context);
}

// DecodeBytes with the runs chosen as named. The choice of the last run is kept in the
// decoder (fewInputBits) for the next call.
template <RunChoice choice>
uint32_t DecodeBytesWith(ContextDecoder* decoder, uint8_t* out, uint32_t count) {
  uint32_t n = 0;
  if (decoder->stream.ReadFailed) return 0;
  DecoderRegisters r = LoadRegisters(decoder);
  PackedModel* const trees = decoder->trees;
  unsigned context = decoder->contextIndex;
  bool fewInputBits = decoder->fewInputBits;
  while (n < count) {
    uint32_t bitsBefore = r.bitIndex;
    uint32_t decoded = DecodeRun<choice>(&r, trees, out + n, count - n, &context, fewInputBits);
    fewInputBits = r.bitIndex - bitsBefore < decoded;
    n += decoded;
    if (n == count) break;
    // Near the end of the window: the run goes on into the next block where it lies in
    // the following slot.
    SettleWindow(&r);
    if (WidenIntoNextSlot(&r)) continue;
    // Near the end of the block: one byte with the test before every input bit.
    context = DecodeByteOn<true>(&r, trees + context * PACKED_TREE_SIZE);
    out[n++] = static_cast<uint8_t>(context);
    // Only the step into the next block can have set ReadFailed; it ends the run as a
    // byte loop that tests it before each byte would.
    if (decoder->stream.ReadFailed) break;
  }
  StoreRegisters(decoder, r);
  decoder->contextIndex = static_cast<uint8_t>(context);
  decoder->fewInputBits = fewInputBits;
  return n;
}

#if defined(__x86_64__)
constexpr RunChoice BUILD_RUN_CHOICE = RunChoice::ByNode;
#elif defined(__i386__)
constexpr RunChoice BUILD_RUN_CHOICE = RunChoice::ByInputBitsByHand;
#else
constexpr RunChoice BUILD_RUN_CHOICE = RunChoice::ByInputBits;
#endif

}  // namespace

uint32_t DecodeBytes(ContextDecoder* decoder, uint8_t* out, uint32_t count) {
  return DecodeBytesWith<BUILD_RUN_CHOICE>(decoder, out, count);
}

uint32_t DecodeBytesAs32BitBuild(ContextDecoder* decoder, uint8_t* out, uint32_t count, RunsOf32BitBuild runs) {
  switch (runs) {
    case RunsOf32BitBuild::ChosenByInputBits:
      return DecodeBytesWith<RunChoice::ByInputBits>(decoder, out, count);
    case RunsOf32BitBuild::ChildrenAhead:
      return DecodeBytesWith<RunChoice::ByAddress>(decoder, out, count);
#if defined(__i386__)
    case RunsOf32BitBuild::ChosenByInputBitsByHand:
      return DecodeBytesWith<RunChoice::ByInputBitsByHand>(decoder, out, count);
    case RunsOf32BitBuild::ChildrenAheadByHand:
      return DecodeBytesWith<RunChoice::ByHand>(decoder, out, count);
#endif
    case RunsOf32BitBuild::BranchOnMps:
      break;
  }
  return DecodeBytesWith<RunChoice::OnMps>(decoder, out, count);
}

unsigned DecodeBit(ContextDecoder* decoder, BitModel* model) {
  DecoderRegisters r = LoadRegisters(decoder);
  unsigned bit = DecodeBitOn<true>(&r, model);
  StoreRegisters(decoder, r);
  return bit;
}

unsigned Decide(ContextDecoder* decoder, unsigned mps, unsigned shift) {
  if (shift == 0) return mps;
  DecoderRegisters r = LoadRegisters(decoder);
  unsigned bit = DecideOn(&r, mps, shift);
  StoreRegisters(decoder, r);
  return bit;
}

#if !defined(_WIN32)
namespace {

// Renormalisation in one step, as the encoder splits it into decided and deferred
// bits. The interval [low, high] (high = low + range - 1; the interval never passes
// 0xFFFF, so no wrap occurs) is doubled while it does not straddle the midpoint (low
// and high agree in bit 15, which falls away) or straddles it inside the middle half
// (low 01..., high 10...: both lowered by 0x4000 first). The doublings come in this
// order:
//   1. one for each leading bit in which low and high agree: each drops that bit,
//      and a doubling shifts a 0 into low and (as high = low + range - 1 with range
//      doubled) a 1 into high, so the next bits are compared next;
//   2. once they differ in bit 15 (low 0..., high 1...), one for each following
//      position where low has 1 and high has 0: lowering by 0x4000 clears that bit
//      of low and sets it in high, and the doubling brings the next bit up to bit
//      14. Low keeps bit 15 clear and high bit 15 set, so no step of kind 1 follows.
// So the count is the number of equal leading bits plus the length of the run of
// (low 1, high 0) positions just below them; at most 16 in all (range 1 grows to
// 65536). Afterwards the interval straddles the midpoint, so low < 0x8000: the new
// low is the old one shifted by the count with everything from bit 15 up cleared
// (the bits shifted out, and the run's bits, each cleared before reaching bit 15).
//
// Equal leading bits: the leading zeros of low ^ high in 16 bits (16 when equal; the
// 0x8000 below the word stops the count there).
inline uint32_t AgreeingBits(uint32_t low, uint32_t high) {
  return static_cast<uint32_t>(__builtin_clz(((low ^ high) << 16) | 0x8000));
}

// The run of (low 1, high 0) positions after the agreeing bits and the differing one:
// those positions brought up so that the first is bit 31, the run is their leading
// ones. The lower 16 bits are 0, so the complement is never 0.
inline uint32_t MiddleHalfRun(uint32_t low, uint32_t high, uint32_t agreeing) {
  uint32_t positions = ((low & ~high) << 16) << (agreeing + 1);
  return static_cast<uint32_t>(__builtin_clz(~positions));
}


// Output bits of the encoder, most significant first, gathered in a word and written
// four bytes at a time into a growing byte buffer. The buffer is grown ahead of each
// input byte by enough room for its eight decisions; only a long run of deferred bits
// takes the checked path.
struct BitSink {
  std::vector<uint8_t>* out;
  uint8_t* data;      // out->data(), renewed whenever out grows
  size_t used;        // bytes of *out written
  uint64_t bits;      // the low bitCount bits are pending output; higher bits are stale
  uint32_t bitCount;  // 0..31 between calls
};

inline void GrowSink(BitSink* sink, size_t more) {
  if (sink->out->size() - sink->used < more) {
    sink->out->resize(sink->used + more + sink->out->size() / 2);
    sink->data = sink->out->data();
  }
}

// Appends the low count bits of value (count 0..32), first bit highest.
inline void PutBits(BitSink* sink, uint32_t value, uint32_t count) {
  sink->bits = (sink->bits << count) | value;
  sink->bitCount += count;
  if (sink->bitCount >= 32) {
    sink->bitCount -= 32;
    uint32_t word = static_cast<uint32_t>(sink->bits >> sink->bitCount);
    uint8_t* p = sink->data + sink->used;
    p[0] = static_cast<uint8_t>(word >> 24);
    p[1] = static_cast<uint8_t>(word >> 16);
    p[2] = static_cast<uint8_t>(word >> 8);
    p[3] = static_cast<uint8_t>(word);
    sink->used += 4;
  }
}

// Worst case of one input byte: eight decisions of at most 16 doublings each, plus a
// word of bits carried in from before.
constexpr size_t SINK_ROOM_PER_BYTE = 8 * 16 / 8 + 4 + 2;

// A decided bit, then the deferred middle-half bits, each its opposite. The room
// reserved for the input byte in hand is kept free after them.
void PutBitWithPending(BitSink* sink, uint32_t bit, uint32_t pending) {
  GrowSink(sink, pending / 8 + 8 + SINK_ROOM_PER_BYTE);
  PutBits(sink, bit, 1);
  uint32_t opposite = bit != 0 ? 0u : 0xFFFFFFFFu;
  for (; pending >= 32; pending -= 32) PutBits(sink, opposite, 32);
  PutBits(sink, opposite & ((1u << pending) - 1), pending);
}

// Completes the last byte with zero bits and writes out what is left.
void FlushSink(BitSink* sink) {
  GrowSink(sink, 8);
  PutBits(sink, 0, (8 - sink->bitCount % 8) % 8);
  for (; sink->bitCount != 0; sink->bitCount -= 8) {
    sink->data[sink->used++] = static_cast<uint8_t>(sink->bits >> (sink->bitCount - 8));
  }
}

}  // namespace

// The encoder mirrors the decoder: the same split and the same renormalisation, with
// the bits that the decoder will shift into its code register written out. A doubling
// in the lower half writes 0, in the upper half 1; a doubling in the middle half
// defers its bit (pending) until the next decided half, which is followed by that many
// opposite bits. No carry ever propagates into bytes already written. The doublings of
// one decision come all at once: first the agreeing leading bits of
// low and high, which are the decided bits, then the middle-half run, which is
// deferred. The registers are locals of this one function so that they stay in
// machine registers.
bool EncodeMethod3(const uint8_t* data, uint32_t size, std::vector<uint8_t>* out) {
  BitModel initialTree[CONTEXT_TREE_SIZE];
  for (BitModel& model : initialTree) InitBitModel(&model);
  // Filled from the initial tree at once rather than value-initialised first.
  std::unique_ptr<BitModel[]> models(new BitModel[CONTEXT_COUNT * CONTEXT_TREE_SIZE]);
  for (unsigned c = 0; c < CONTEXT_COUNT; ++c) {
    std::memcpy(&models[c * CONTEXT_TREE_SIZE], initialTree, sizeof(initialTree));
  }
  std::vector<uint8_t> coded(size / 2 + 64);
  for (uint32_t i = 0; i < PAYLOAD_SIZE_HEADER_BYTES; ++i) coded[i] = static_cast<uint8_t>(size >> (8 * i));
  BitSink sink = {&coded, coded.data(), PAYLOAD_SIZE_HEADER_BYTES, 0, 0};
  uint32_t low = 0;            // 0..0xFFFF, low + range <= 0x10000
  uint32_t range = FULL_RANGE; // 1..0x10000
  uint32_t pending = 0;        // deferred middle-half doublings
  unsigned context = 0;
  for (uint32_t i = 0; i < size; ++i) {
    GrowSink(&sink, SINK_ROOM_PER_BYTE);
    BitModel* tree = &models[context * CONTEXT_TREE_SIZE];
    unsigned value = data[i];
    unsigned node = 0;
#pragma GCC unroll 8
    for (int level = 7; level >= 0; --level) {
      unsigned bit = (value >> level) & 1u;
      BitModel* model = &tree[node];
      if (model->shift == 0) {
        // The decoder takes the MPS here without input: nothing else can be coded.
        if (bit != model->mps) return false;
        AdaptToMps(model);
      } else {
        uint32_t d = range >> model->shift;
        if (bit != model->mps) {
          low += range - d;
          range = d;
          AdaptToLps(model);
        } else {
          range -= d;
          AdaptToMps(model);
        }
        uint32_t high = low + range - 1;
        // As in the decoder, an interval straddling the midpoint outside the middle
        // half needs no doubling.
        if (((low ^ high) & HALF) == 0 || (low & ~high & QUARTER) != 0) {
          uint32_t decided = AgreeingBits(low, high);
          uint32_t deferred = MiddleHalfRun(low, high, decided);
          if (decided != 0) {
            // The agreeing leading bits of low and high are the decided bits, the
            // first of them followed by the deferred ones.
            if (pending == 0) {
              PutBits(&sink, low >> (16 - decided), decided);
            } else {
              PutBitWithPending(&sink, low >> 15, pending);
              PutBits(&sink, (low >> (16 - decided)) & ((1u << (decided - 1)) - 1), decided - 1);
              pending = 0;
            }
          }
          pending += deferred;
          uint32_t count = decided + deferred;
          range <<= count;
          low = (low << count) & (HALF - 1);
        }
      }
      node = 2 * node + 1 + bit;
    }
    context = value;
  }
  // Pin the final interval: two more decided bits (01 when low < 0x4000, else 10)
  // select a quarter that lies wholly inside it, whatever bits follow; then complete
  // the last byte with zero bits.
  PutBitWithPending(&sink, low < QUARTER ? 0u : 1u, pending + 1);
  FlushSink(&sink);
  out->insert(out->end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(sink.used));
  return true;
}
#endif
