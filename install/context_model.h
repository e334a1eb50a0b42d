// Context-model arithmetic code of the method-3 payload items.
//
// What it models: each output byte is coded as eight binary decisions, most
// significant bit first, along a binary tree of 255 adaptive models; the tree is
// chosen by the previous byte of the item (order-1 context, 256 trees). A model
// predicts its more probable value (MPS) and gives the less probable value (LPS) the
// share 2^-shift of the interval, so the coder needs no multiplication or division.
//
// Interval arithmetic: 16-bit, carry-less. The interval is [low, low + range) with a
// range of 0 standing for 65536. After each decision it is renormalised by doubling
// while it lies wholly in the lower half, wholly in the upper half (the top bit simply
// falls away), or in the middle half (low and code first lowered by 0x4000). The
// decoder's code register is PayloadStream.LookAhead, the 16 input bits aligned with
// low; further input bits come from the stream's current byte under BitMask.
//
// Stored item (method 3), in file order:
//   size header  4 bytes, little-endian: number of output bytes
//   code stream  the encoder's output bits, most significant bit of each byte first;
//                its first two bytes are the decoder's initial code word
//
// Every width, comparison and counting rule below is part of the stored format: the
// encoder (build side) and the decoder (setup) share BitModel and Adapt.
#pragma once
#include <cstdint>
#if !defined(_WIN32)
#include <vector>
#endif

// The adaptive state of one binary decision.
struct BitModel {
  uint16_t mpsCount;  // occurrences credited to the MPS; wraps modulo 65536
  uint16_t lpsCount;  // occurrences credited to the LPS: 3..5 between decisions
  uint8_t shift;      // LPS share 2^-shift; 0: the decision yields the MPS without input; 0..14
  uint8_t mps;        // the more probable bit value, 0 or 1
};
static_assert(sizeof(BitModel) == 6, "BitModel is four packed fields");

constexpr uint16_t MODEL_INITIAL_MPS_COUNT = 4;
constexpr uint16_t MODEL_INITIAL_LPS_COUNT = 3;
constexpr uint8_t MODEL_INITIAL_SHIFT = 1;
constexpr uint16_t MODEL_LPS_LIMIT = 6;  // an LPS count reaching it halves the MPS count

constexpr unsigned CONTEXT_TREE_SIZE = 255;  // models of one tree: root 0, children 2i+1 (bit 0), 2i+2 (bit 1)
constexpr unsigned CONTEXT_COUNT = 256;      // one tree per value of the previous byte

// Sets a model to its initial values (4, 3, shift 1, MPS 0).
inline void InitBitModel(BitModel* model) {
  model->mpsCount = MODEL_INITIAL_MPS_COUNT;
  model->lpsCount = MODEL_INITIAL_LPS_COUNT;
  model->shift = MODEL_INITIAL_SHIFT;
  model->mps = 0;
}

// Updates a model after a decision that yielded its MPS. The shift grows when the
// count reaches 2^(shift + 2), compared as full integers: at shift 14 the threshold
// 65536 is never met and the count wraps; a shift-0 model returns to 1 when its
// wrapping count passes 4 again.
inline void AdaptToMps(BitModel* model) {
  uint32_t count = static_cast<uint16_t>(model->mpsCount + 1);
  model->mpsCount = static_cast<uint16_t>(count);
  // Without a branch: the outcome is hard to predict where the counts are young.
  model->shift = static_cast<uint8_t>(model->shift + (count == (4u << model->shift) ? 1 : 0));
}

// Updates a model after a decision that yielded its LPS.
inline void AdaptToLps(BitModel* model) {
  if (model->mpsCount == model->lpsCount) {
    // A tie: the two values swap roles, the new MPS credited with this occurrence.
    model->mps = static_cast<uint8_t>(1 - model->mps);
    model->mpsCount = static_cast<uint16_t>(model->mpsCount + 1);
    return;
  }
  model->lpsCount = static_cast<uint16_t>(model->lpsCount + 1);
  if (model->lpsCount != MODEL_LPS_LIMIT) return;
  model->lpsCount = MODEL_INITIAL_LPS_COUNT;
  model->mpsCount = static_cast<uint16_t>(model->mpsCount >> 1);
  if (model->mpsCount == 3) {
    model->mpsCount = 4;
    model->lpsCount = 4;
  } else {
    --model->shift;
  }
}

// Updates a model after a decision that yielded bit. The one definition used by both
// the decoder and the encoder (their hot loops call the two halves directly from the
// side of the decision they took).
inline void Adapt(BitModel* model, unsigned bit) {
  if (bit == model->mps) {
    AdaptToMps(model);
  } else {
    AdaptToLps(model);
  }
}

// The decoder: one per process.
struct ContextDecoderState {
  BitModel* contexts[CONTEXT_COUNT];  // tree c follows a byte of value c; heap blocks kept for the process
  bool modelsAllocated;               // true once all 256 trees exist
  uint8_t contextIndex;               // the previous decoded byte of the item; 0 at its start
  uint16_t low;                       // lower end of the interval; 0 at the start of each item
  uint16_t range;                     // width of the interval, 0 standing for 65536; 0 at the start of each item
};

extern ContextDecoderState ContextDecoder;

// Allocates a tree of CONTEXT_TREE_SIZE models, or returns null. Tests replace it to
// make an allocation fail; the default takes the block from the C heap.
extern BitModel* (*AllocateContextTree)();

// Makes the models ready for a new coded item: allocates the 256 trees on first use
// (on a failed allocation it frees those it got, leaves modelsAllocated false and
// returns false), then sets every model to its initial values. Returns true on success.
bool InitModels();
// Decodes the next byte with the tree of the context index and makes it the new
// context index.
uint8_t DecodeByte();
// Decodes up to count bytes into out, as count rounds of "stop if ReadFailed is set,
// otherwise DecodeByte" would: returns the bytes decoded, fewer than count only when
// ReadFailed is set (0 when it was set already).
uint32_t DecodeBytes(uint8_t* out, uint32_t count);
// One decision with one model: Decide with its MPS and shift, then Adapt. Returns the bit.
unsigned DecodeBit(BitModel* model);
// The interval step of one decision: returns mps without touching anything when shift
// is 0; otherwise splits the interval, picks the side that holds the code register,
// renormalises (consuming input bits from the stream) and returns the bit.
unsigned Decide(unsigned mps, unsigned shift);

#if !defined(_WIN32)
// Build side. Codes data[0, size) as a whole method-3 item (size header and code
// stream) and appends it to out. The code stream ends with the bits that pin the final
// interval, so whatever bytes follow the item in the file, the decoder yields the same
// output; it reads up to PAYLOAD_TAIL_SLACK (install/payload.h) bytes beyond the item.
// Returns false, with out unchanged, when the data cannot be represented: a model whose
// shift has fallen to 0 decides its MPS without input, so an item that needs the other
// value at such a model has no code (reachable only after a model's MPS count wrapped
// at 65536). The caller then stores the item uncoded.
bool EncodeMethod3(const uint8_t* data, uint32_t size, std::vector<uint8_t>* out);
#endif
