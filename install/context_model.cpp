#include "install/context_model.h"

#include <cstdlib>
#include <cstring>
#if !defined(_WIN32)
#include <memory>
#endif

#include "install/payload.h"
#include "install/payload_stream.h"

ContextDecoderState ContextDecoder = {{}, false, 0, 0, 0};

namespace {

BitModel* AllocateTreeFromHeap() {
  return static_cast<BitModel*>(std::malloc(CONTEXT_TREE_SIZE * sizeof(BitModel)));
}

constexpr uint32_t FULL_RANGE = 0x10000;  // the range that the stored value 0 stands for
constexpr uint32_t QUARTER = 0x4000;
constexpr uint32_t HALF = 0x8000;
constexpr uint32_t THREE_QUARTERS = 0xC000;
constexpr uint32_t WORD_MASK = 0xFFFF;

// The decoder's registers, copied into locals for the length of one byte so that the
// hot loop works in machine registers. range holds 1..65536 (the stored 0 widened)
// and low a 16-bit value. The code register is kept as its distance from low,
// offset = code - low (modulo 65536), which lies in [0, range): the decision then
// compares offset with the width of the MPS side, and the doublings shift offset
// without the adjustments that low takes (the lowering by 0x4000 and the top bit
// falling away apply to code and low alike and cancel in their difference). The input
// side mirrors PayloadStream: the current byte, the mask of its next bit, and the
// position within the current block.
struct DecoderRegisters {
  uint32_t low;
  uint32_t range;
  uint32_t offset;
  uint32_t mask;
  uint32_t current;
  const uint8_t* pointer;
  uint32_t bytesLeft;
};

inline DecoderRegisters LoadRegisters() {
  DecoderRegisters r;
  r.low = ContextDecoder.low;
  r.range = ContextDecoder.range == 0 ? FULL_RANGE : ContextDecoder.range;
  r.offset = (PayloadStream.LookAhead - r.low) & WORD_MASK;
  r.mask = PayloadStream.BitMask;
  r.pointer = PayloadStream.bytePointer;
  r.bytesLeft = PayloadStream.bytesLeft;
  r.current = *r.pointer;
  return r;
}

inline void StoreRegisters(const DecoderRegisters& r) {
  ContextDecoder.low = static_cast<uint16_t>(r.low);
  ContextDecoder.range = static_cast<uint16_t>(r.range & WORD_MASK);
  PayloadStream.LookAhead = static_cast<uint16_t>(r.low + r.offset);
  PayloadStream.BitMask = static_cast<uint8_t>(r.mask);
  PayloadStream.bytePointer = r.pointer;
  PayloadStream.bytesLeft = r.bytesLeft;
}

// Advance of the stream, on the local copy: the next byte, and at the end of a block
// the next block, located through the stream itself.
inline void NextInputByte(DecoderRegisters* r) {
  r->mask = 0x80;
  ++r->pointer;
  if (--r->bytesLeft == 0) {
    PayloadStream.bytePointer = r->pointer;
    PayloadStream.bytesLeft = 0;
    StepToNextBlock();
    r->pointer = PayloadStream.bytePointer;
    r->bytesLeft = PayloadStream.bytesLeft;
  }
  r->current = *r->pointer;
}

// One decision on the registers (the caller has handled shift 0): split, choose,
// renormalise. The one definition of the decoder's interval arithmetic.
//
// The split gives the less probable value the top d = range >> shift of the interval;
// code >= t = low + range - d is offset >= range - d. Renormalisation doubles while
// the interval does not straddle the midpoint (wholly in the lower or the upper half:
// the top bit of low falls away) or straddles it inside the middle half, where low is
// lowered by 0x4000 first; it stops when the interval straddles the midpoint with
// low < 0x4000 or high >= 0xC000. "Straddles" is low < 0x8000 <= high, that is, low
// and high differ in bit 15; the middle half is then bit 14 set in low and clear in high.
inline unsigned DecideOn(DecoderRegisters* r, unsigned mps, unsigned shift) {
  uint32_t low = r->low;
  uint32_t range = r->range;
  uint32_t offset = r->offset;
  uint32_t d = range >> shift;  // 65536 >> shift is 1 << (16 - shift)
  uint32_t mpsWidth = range - d;
  unsigned bit;
  if (offset >= mpsWidth) {
    bit = 1 - mps;
    offset -= mpsWidth;
    low = (low + mpsWidth) & WORD_MASK;
    range = d;
  } else {
    bit = mps;
    range = mpsWidth;
  }
  for (;;) {
    uint32_t high = (low + range - 1) & WORD_MASK;
    uint32_t straddle = (low ^ high) & HALF;
    if (straddle != 0 && (low & ~high & QUARTER) == 0) break;
    range <<= 1;
    low = ((low - (straddle >> 1)) << 1) & WORD_MASK;  // straddle >> 1: 0x4000 in the middle half
    offset = (offset << 1) | ((r->current & r->mask) != 0 ? 1u : 0u);
    r->mask >>= 1;
    if (r->mask == 0) NextInputByte(r);
  }
  r->low = low;
  r->range = range;
  r->offset = offset;
  return bit;
}

inline unsigned DecodeBitOn(DecoderRegisters* r, BitModel* model) {
  unsigned bit = model->mps;
  if (model->shift != 0) bit = DecideOn(r, model->mps, model->shift);
  Adapt(model, bit);
  return bit;
}

}  // namespace

BitModel* (*AllocateContextTree)() = AllocateTreeFromHeap;

bool InitModels() {
  if (!ContextDecoder.modelsAllocated) {
    for (unsigned c = 0; c < CONTEXT_COUNT; ++c) {
      ContextDecoder.contexts[c] = AllocateContextTree();
      if (ContextDecoder.contexts[c] == nullptr) {
        // Give back what was obtained; the next attempt allocates all 256 again.
        for (unsigned k = 0; k < c; ++k) {
          std::free(ContextDecoder.contexts[k]);
          ContextDecoder.contexts[k] = nullptr;
        }
        return false;
      }
    }
  }
  BitModel* first = ContextDecoder.contexts[0];
  for (unsigned i = 0; i < CONTEXT_TREE_SIZE; ++i) InitBitModel(&first[i]);
  for (unsigned c = 1; c < CONTEXT_COUNT; ++c) {
    std::memcpy(ContextDecoder.contexts[c], first, CONTEXT_TREE_SIZE * sizeof(BitModel));
  }
  ContextDecoder.modelsAllocated = true;
  return true;
}

uint8_t DecodeByte() {
  BitModel* tree = ContextDecoder.contexts[ContextDecoder.contextIndex];
  DecoderRegisters r = LoadRegisters();
  unsigned node = 0;
  for (int level = 0; level < 8; ++level) {
    unsigned bit = DecodeBitOn(&r, &tree[node]);
    node = 2 * node + 1 + bit;
  }
  StoreRegisters(r);
  // node is now 255 + the byte's value.
  uint8_t result = static_cast<uint8_t>(node - CONTEXT_TREE_SIZE);
  ContextDecoder.contextIndex = result;
  return result;
}

unsigned DecodeBit(BitModel* model) {
  DecoderRegisters r = LoadRegisters();
  unsigned bit = DecodeBitOn(&r, model);
  StoreRegisters(r);
  return bit;
}

unsigned Decide(unsigned mps, unsigned shift) {
  if (shift == 0) return mps;
  DecoderRegisters r = LoadRegisters();
  unsigned bit = DecideOn(&r, mps, shift);
  StoreRegisters(r);
  return bit;
}

#if !defined(_WIN32)
namespace {

// Output bits of the encoder, most significant first, into a growing byte buffer.
// The buffer is grown ahead of each input byte by enough room for its eight decisions;
// only a long run of deferred bits takes the checked path.
struct BitSink {
  std::vector<uint8_t>* out;
  size_t used;        // bytes of *out written
  uint32_t bits;      // bits of the byte being assembled
  uint32_t bitCount;  // 0..7
};

inline void GrowSink(BitSink* sink, size_t more) {
  if (sink->out->size() - sink->used < more) sink->out->resize(sink->used + more + sink->out->size() / 2);
}

inline void PutBit(BitSink* sink, uint32_t bit) {
  sink->bits = (sink->bits << 1) | bit;
  if (++sink->bitCount == 8) {
    (*sink->out)[sink->used++] = static_cast<uint8_t>(sink->bits);
    sink->bits = 0;
    sink->bitCount = 0;
  }
}

// Worst case of one input byte: eight decisions of at most 16 doublings each.
constexpr size_t SINK_ROOM_PER_BYTE = 8 * 16 / 8 + 2;

// A decided bit, then the deferred middle-half bits, each its opposite. The room
// reserved for the input byte in hand is kept free after them.
void PutBitWithPending(BitSink* sink, uint32_t bit, uint32_t pending) {
  GrowSink(sink, pending / 8 + 2 + SINK_ROOM_PER_BYTE);
  PutBit(sink, bit);
  for (; pending != 0; --pending) PutBit(sink, bit ^ 1u);
}

}  // namespace

// The encoder mirrors DecideOn: the same split and the same renormalisation, with the
// bits that the decoder will shift into its code register written out. A doubling in
// the lower half writes 0, in the upper half 1; a doubling in the middle half defers
// its bit (pending) until the next decided half, which is followed by that many
// opposite bits. No carry ever propagates into bytes already written. The registers
// are locals of this one function so that they stay in machine registers.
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
  BitSink sink = {&coded, PAYLOAD_SIZE_HEADER_BYTES, 0, 0};
  uint32_t low = 0;            // 0..0xFFFF
  uint32_t range = FULL_RANGE; // 1..0x10000
  uint32_t pending = 0;        // deferred middle-half doublings
  unsigned context = 0;
  for (uint32_t i = 0; i < size; ++i) {
    GrowSink(&sink, SINK_ROOM_PER_BYTE);
    BitModel* tree = &models[context * CONTEXT_TREE_SIZE];
    unsigned value = data[i];
    unsigned node = 0;
    for (int level = 7; level >= 0; --level) {
      unsigned bit = (value >> level) & 1u;
      BitModel* model = &tree[node];
      if (model->shift == 0) {
        // The decoder takes the MPS here without input: nothing else can be coded.
        if (bit != model->mps) return false;
      } else {
        uint32_t d = range >> model->shift;
        if (bit != model->mps) {
          low = (low + range - d) & WORD_MASK;
          range = d;
        } else {
          range -= d;
        }
        for (;;) {
          uint32_t high = low + range - 1;
          if (((low ^ high) & HALF) != 0) {
            // Straddling the midpoint: stop unless inside the middle half.
            if ((low & ~high & QUARTER) == 0) break;
            ++pending;
            low -= QUARTER;
          } else {
            // Wholly in one half: its bit is bit 15 of low (and of high).
            uint32_t half = low >> 15;
            if (pending == 0) {
              PutBit(&sink, half);
            } else {
              PutBitWithPending(&sink, half, pending);
              pending = 0;
            }
            low &= HALF - 1;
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
  // Pin the final interval: two more decided bits (01 when low < 0x4000, else 10)
  // select a quarter that lies wholly inside it, whatever bits follow; then complete
  // the last byte with zero bits.
  PutBitWithPending(&sink, low < QUARTER ? 0u : 1u, pending + 1);
  while (sink.bitCount != 0) PutBit(&sink, 0);
  out->insert(out->end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(sink.used));
  return true;
}
#endif
