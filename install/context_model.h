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
// decoder's code register is its stream's LookAhead, the 16 input bits aligned with
// low; further input bits come from the stream's current byte under BitMask.
//
// Stored item (method 3), in file order:
//   size header  4 bytes, little-endian: number of output bytes
//   code stream  the encoder's output bits, most significant bit of each byte first;
//                its first two bytes are the decoder's initial code word
//
// Every width, comparison and counting rule below is part of the stored format: the
// encoder (build side) and the decoder (setup) share BitModel and Adapt. The decoder's
// trees hold the models packed into words (PackedModel); their updates are Adapt's,
// checked against it in every state reachable from the initial model.
#pragma once
#include <cstdint>

#include "install/payload_stream.h"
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
constexpr void AdaptToLps(BitModel* model) {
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

// The decoder's trees hold each BitModel packed into one 32-bit word:
//
//   bit 31      MPS
//   bits 24-26  LPS count, 3..5
//   bits 17-20  14 - shift, in the explicit form only (0 in the implied form)
//   bit 16      explicit form: the shift is the field above
//   bits 0-15   MPS count
//
// Implied form (bit 16 clear): the shift is the position of the MPS count's highest set
// bit less 1 (count 4..7: shift 1; 8..15: 2; ... 32768..65535: 14), so never 0, and
// the LPS side is the range shifted by it alone. Every model reached
// from the initial one is in that relation until its count wraps: the MPS count only
// crosses a power of two upwards by one MPS, where the shift grows, or downwards by a
// halving, where the shift falls (a halving to 3 gives 4 and keeps shift 1), and a tie
// moves 4 to 5 or 5 to 6. So in this form the MPS update is the count's +1 alone, and the
// wrap of a count from 65535 carries into bit 16: the explicit form with field 0, shift
// 14, as the rules demand. An explicit word (a count that wrapped) follows the rules with
// its shift in the field, and returns to the implied form when its count and shift are
// in the relation again with a shift of 1 or more (a model of shift 0 stays explicit).
// PackBitModel and UnpackBitModel convert to and from BitModel.
typedef uint32_t PackedModel;
constexpr uint32_t PACKED_COUNT_MASK = 0xFFFF;
constexpr uint32_t PACKED_EXPLICIT = 1u << 16;
constexpr unsigned PACKED_SHIFT_POSITION = 17;
constexpr unsigned PACKED_LPS_POSITION = 24;
constexpr uint32_t PACKED_MPS = 1u << 31;
// Words of a decoder tree: index 0 unused, the root at 1, the children of i at 2i (after
// a 0 bit) and 2i + 1 (after a 1 bit); model j of the tree above is word j + 1.
constexpr unsigned PACKED_TREE_SIZE = 256;

// Whether a model's shift is the one its MPS count implies (count 4 or more).
constexpr bool ShiftIsImplied(uint32_t mpsCount, uint32_t shift) {
  return mpsCount >= 4 && shift == static_cast<uint32_t>(30 - __builtin_clz(mpsCount));
}

// The word of a model (shift 0..14, LPS count 3..5), in the implied form when its
// shift and count are in the relation above, else in the explicit form.
constexpr PackedModel PackBitModel(const BitModel& model) {
  PackedModel word = model.mpsCount | (static_cast<uint32_t>(model.lpsCount) << PACKED_LPS_POSITION) |
                     (static_cast<uint32_t>(model.mps) << 31);
  if (!ShiftIsImplied(model.mpsCount, model.shift)) {
    word |= PACKED_EXPLICIT | (static_cast<uint32_t>(14 - model.shift) << PACKED_SHIFT_POSITION);
  }
  return word;
}

// The shift of a word, 0..14.
inline uint32_t PackedShift(PackedModel word) {
  if ((word & PACKED_EXPLICIT) != 0) return 14 - ((word >> PACKED_SHIFT_POSITION) & 15);
  // 31 ^ clz is the position of the highest set bit (one bsr on x86).
  return static_cast<uint32_t>(31 ^ __builtin_clz(word & PACKED_COUNT_MASK)) - 1;
}

// The LPS side's width of a decision with the model of a word on an interval of
// range 1..65536: range >> shift, and 0 for a shift of 0 (explicit form only), which
// keeps the whole interval for the MPS ((range >> 1) >> 31 is 0, as range >> 1 is
// below 2^31).
// In the implied form the shift is the count's highest bit position less 1, so the
// width is 2 range shifted by that position alone (one lea in place of the subtraction).
inline uint32_t PackedLpsWidth(PackedModel word, uint32_t range) {
  if ((word & PACKED_EXPLICIT) != 0) return (range >> 1) >> ((PackedShift(word) - 1) & 31u);
  return (2 * range) >> (31 ^ __builtin_clz(word & PACKED_COUNT_MASK));
}

// The model of a word.
inline BitModel UnpackBitModel(PackedModel word) {
  BitModel model;
  model.mpsCount = static_cast<uint16_t>(word & PACKED_COUNT_MASK);
  model.lpsCount = static_cast<uint16_t>((word >> PACKED_LPS_POSITION) & 7);
  model.shift = static_cast<uint8_t>(PackedShift(word));
  model.mps = static_cast<uint8_t>(word >> 31);
  return model;
}

// AdaptToMps on a word. In the implied form the count's +1 is all (see above).
inline PackedModel PackedAfterMps(PackedModel word) {
  if ((word & PACKED_EXPLICIT) == 0) return word + 1;
  // Explicit form (a long run after a wrap keeps a model here): the count's +1 wraps
  // within its 16 bits, and reaching 2^(shift + 2) raises the shift, lowering the field.
  // A count that comes up to 2^(shift + 1) (with the shift raised or not) is in the
  // relation again, and the word returns to the implied form unless that shift is 0.
  uint32_t count = (word + 1) & PACKED_COUNT_MASK;
  uint32_t shift = PackedShift(word);
  uint32_t raise = count == (4u << shift) ? 1u : 0u;
  if (count == (2u << (shift + raise)) && shift + raise != 0) {
    return (word & (PACKED_MPS | (7u << PACKED_LPS_POSITION))) | count;
  }
  return ((word & ~PACKED_COUNT_MASK) | count) - (raise << PACKED_SHIFT_POSITION);
}

// AdaptToLps on a word of shift 1..14 (a model of shift 0 never yields its LPS). In the
// implied form the count is 4 or more: a tie (count 4 or 5) keeps its highest bit, and a
// halving lowers it by one, as the shift falls, or gives 3, which becomes 4 at shift 1,
// or gives 2, shift 0, which takes the explicit form (a count of 4 with an LPS count of
// 5, reached by a word that returned from the explicit form).
//
// The three outcomes are all formed and one is selected, without a branch where the
// compiler keeps it so: which one applies is as hard to foresee as the LPS itself.
// byMasks: selected by masks. The x86-64 compiler made plain choices between two values
// branches (masks: 7% faster there); in the 32-bit build plain choices take fewer
// instructions (masks: 2% slower under Wine). Both forms give the same words.
template <bool byMasks>
inline PackedModel PackedAfterLpsSelecting(PackedModel word) {
  if ((word & PACKED_EXPLICIT) != 0) {
    BitModel model = UnpackBitModel(word);
    AdaptToLps(&model);
    return PackBitModel(model);
  }
  uint32_t count = word & PACKED_COUNT_MASK;
  uint32_t lps = (word >> PACKED_LPS_POSITION) & 7;
  uint32_t halved = count >> 1;
  // A halving to 3 gives counts 4 and 4. As arithmetic ((halved ^ 3) - 1 has its top
  // bit set exactly when halved is 3): a comparison here became a branch.
  uint32_t toFour = ((halved ^ 3) - 1) >> 31;
  uint32_t toShiftZero = 0u - (halved == 2 ? 1u : 0u);
  PackedModel afterHalving = (word & PACKED_MPS) |
                             ((MODEL_INITIAL_LPS_COUNT + toFour) << PACKED_LPS_POSITION) | (halved + toFour) |
                             (toShiftZero & (PACKED_EXPLICIT | (14u << PACKED_SHIFT_POSITION)));
  PackedModel afterCount = word + (1u << PACKED_LPS_POSITION);
  PackedModel afterTie = (word ^ PACKED_MPS) + 1;
  bool atLimit = lps + 1 == MODEL_LPS_LIMIT;
  bool tie = count == lps;
  if (!byMasks) return tie ? afterTie : atLimit ? afterHalving : afterCount;
  afterCount ^= (afterCount ^ afterHalving) & (0u - (atLimit ? 1u : 0u));
  return afterCount ^ ((afterTie ^ afterCount) & (0u - (tie ? 1u : 0u)));
}

#if defined(__x86_64__)
constexpr bool PACKED_LPS_BY_MASKS = true;
#else
constexpr bool PACKED_LPS_BY_MASKS = false;
#endif

// The LPS update of a word in the implied form at shift 1 (count 4..7), by its LPS count
// and the count's two low bits, for an MPS of 0: the word after it for a model of MPS 1
// differs in bit 31 alone.
struct YoungLpsTable {
  PackedModel after[32];
  constexpr YoungLpsTable() : after() {
    for (uint32_t lps = 3; lps <= 5; ++lps) {
      for (uint32_t low = 0; low < 4; ++low) {
        BitModel model = {static_cast<uint16_t>(4 + low), static_cast<uint16_t>(lps), 1, 0};
        AdaptToLps(&model);
        after[(lps << 2) | low] = PackBitModel(model);
      }
    }
  }
};
constexpr YoungLpsTable YOUNG_LPS_TABLE;

// The table's address for the lookup below. On x86-64 the code is position-independent,
// and an indexed load from the table needs its address in a register: GCC held that
// register through the whole run loop (the address being the same in every LPS path),
// and the loop then kept a child word on the stack at every level. A volatile asm forms
// the address at each use, in the LPS path only, where it is not moved out of the loop.
// The 32-bit build addresses the table directly.
inline const PackedModel* YoungLpsTableAddress() {
#if defined(__x86_64__)
  const PackedModel* table;
  __asm__ volatile("lea %1, %0" : "=r"(table) : "m"(YOUNG_LPS_TABLE.after));
  return table;
#else
  return YOUNG_LPS_TABLE.after;
#endif
}

// AdaptToLps on a word in the implied form: a count of 8 or more gives no tie (the LPS
// count is at most 5), and its halving keeps it at 4 or more, in the relation with the
// shift one lower; so the LPS count's +1, or at 5 the halving with the LPS count back
// to 3 (count >> 1 is count less (count + 1) >> 1; an LPS count of 5 is the one that
// carries into bit 3 when 3 is added, the MPS bit lying four bits above). A count of
// 4..7 takes the table. Both are formed and one selected by a mask: which applies is
// as hard to foresee as the LPS itself.
inline PackedModel PackedAfterLpsByTable(PackedModel word) {
  uint32_t atLimit = (((word >> PACKED_LPS_POSITION) + 3) >> 3) & 1;
  uint32_t halving = (3u << PACKED_LPS_POSITION) + (((word & PACKED_COUNT_MASK) + 1) >> 1);
  PackedModel grown = word + (1u << PACKED_LPS_POSITION) - (halving & (0u - atLimit));
  PackedModel young = YoungLpsTableAddress()[((word >> (PACKED_LPS_POSITION - 2)) & 0x1C) | (word & 3)] ^ (word & PACKED_MPS);
  uint32_t isYoung = 0u - ((word & 0xFFF8) == 0 ? 1u : 0u);
  return grown ^ ((grown ^ young) & isYoung);
}

// AdaptToLps on a word, in this build's form: a word in the implied form by
// PackedAfterLpsByTable (also in the 32-bit build, faster there under Wine on text and
// program code than plain choices), an explicit one by masks on x86-64 and by plain
// choices in the 32-bit build (see PackedAfterLpsSelecting). Always inline: the loops
// call it at every level of every form of its runs, and GCC otherwise makes it a call
// (3-5% slower on the host).
__attribute__((always_inline)) inline PackedModel PackedAfterLps(PackedModel word) {
  if (__builtin_expect((word & PACKED_EXPLICIT) == 0, 1)) return PackedAfterLpsByTable(word);
  return PackedAfterLpsSelecting<PACKED_LPS_BY_MASKS>(word);
}

// Renormalisation in one step, as the decoder takes it. The format doubles the
// interval [low, low + range) while it does not straddle the midpoint (the top bit of
// low then falls away) or straddles it inside the middle half (low first lowered by
// 0x4000). For range 1..0x8000 and low + range <= 0x10000: an interval at most a
// quarter wide always doubles (it cannot straddle the midpoint outside the middle
// half), one wider than half never does, and one doubling takes a width from (0x4000,
// 0x8000] beyond half. So the doublings are first those that take the width past a
// quarter, counted from the width alone (the leading zeros of range - 1 in 15 bits; 15
// for a width of 1), then at most one more, due exactly when the test after an MPS
// holds for the interval they left (that test reads only bits 0..13 of low, which the
// lowering by 0x4000 and the top bit falling away leave as plain doubling does). The
// interval then straddles the midpoint, so low is below 0x8000: the old low shifted by
// the count with bit 15 and above cleared (each doubling clears what it moves into bit
// 15: the top bit falls away, or low was lowered below 0x4000 first). Returns the
// count, 0..16; *low and *range become the renormalised interval.
inline uint32_t DoubleInterval(uint32_t* low, uint32_t* range) {
  // 2 range - 1 has one bit more than range - 1, and at least one: 15 less the
  // position of its highest bit is the count of leading zeros of range - 1 in 15 bits.
  uint32_t toQuarter = 15 - static_cast<uint32_t>(31 ^ __builtin_clz(2 * *range - 1));
  uint32_t widened = *range << toQuarter;
  uint32_t shifted = *low << toQuarter;
  uint32_t more = (shifted & 0x3FFF) + widened <= 0x8000 ? 1u : 0u;
  *range = widened << more;
  *low = (shifted << more) & 0x7FFF;
  return toQuarter + more;
}

// DoubleInterval for the MPS side of a decision, whose width is more than 0x2000 (the
// interval before it was wider than a quarter, and the MPS keeps at least half), once
// the test for a doubling, (low & 0x3FFF) + range <= 0x8000, has held: one doubling,
// then a second exactly when the same test holds for the doubled interval, and never
// a third (four times the width exceeds half). With q = low & 0x3FFF and s = q + range
// the second test, ((2q) & 0x3FFF) + 2 range <= 0x8000, is s <= 0x4000 for q below
// 0x2000 and s <= 0x6000 from 0x2000 on: s <= 0x4000 + (q & 0x2000). Same contract
// otherwise (range 0x2001..0x8000).
inline uint32_t DoubleMpsSide(uint32_t* low, uint32_t* range) {
  uint32_t quarterPart = *low & 0x3FFF;
  uint32_t count = 1u + (quarterPart + *range <= 0x4000 + (quarterPart & 0x2000) ? 1u : 0u);
  *range <<= count;
  *low = (*low << count) & 0x7FFF;
  return count;
}

// The decoder and the stream it reads: the whole state of one coded item in progress,
// owned by the caller (the payload reader, install/payload.h) and passed to every
// function below. A new decoder has no trees and its stream no file.
struct ContextDecoder {
  PayloadStream stream;  // the input; its LookAhead is the code register
  // The 256 trees, tree c (words c * PACKED_TREE_SIZE onwards) following a byte of value
  // c: one block of CONTEXT_TREE_WORDS words from AllocateContextTrees, null until
  // InitModels obtains it; kept until FreeModels.
  PackedModel* trees = nullptr;
  uint8_t contextIndex = 0;  // the previous decoded byte of the item; 0 at its start
  uint16_t low = 0;          // lower end of the interval; 0 at the start of each item
  uint16_t range = 0;        // width of the interval, 0 standing for 65536; 0 at the start of each item
  // The last run of DecodeBytes took fewer input bits than it decoded bytes; the next
  // run then takes the form for such runs (32-bit build). Speed only: every form
  // decodes the same.
  bool fewInputBits = false;
};

// The words of all CONTEXT_COUNT trees.
constexpr uint32_t CONTEXT_TREE_WORDS = CONTEXT_COUNT * PACKED_TREE_SIZE;
// The trees' block starts at a multiple of one tree's bytes, so that the address of a
// model is its tree's address with the word's index in the low 10 bits: the decoder
// steps from a model to a child by that address alone (see DecodeRunAwayFromBlockEnd).
constexpr uint32_t CONTEXT_TREES_ALIGNMENT = PACKED_TREE_SIZE * sizeof(PackedModel);  // 1024

// Allocates the block of CONTEXT_TREE_WORDS words for the trees, aligned to
// CONTEXT_TREES_ALIGNMENT, or returns null. Tests replace it to make the allocation fail
// (and call AllocateContextTreesAligned for a block); FreeContextTrees gives a block back.
extern PackedModel* (*AllocateContextTrees)();
PackedModel* AllocateContextTreesAligned();
void FreeContextTrees(PackedModel* trees);

// Makes the decoder's models ready for a new coded item: obtains the trees on first use
// (on a failed allocation trees stays null and it returns false), then sets every model
// to its initial values. Returns true on success.
bool InitModels(ContextDecoder* decoder);
// Gives the decoder's trees back (trees := null); the next InitModels obtains them again.
void FreeModels(ContextDecoder* decoder);
// Decodes the next byte with the tree of the context index and makes it the new
// context index.
uint8_t DecodeByte(ContextDecoder* decoder);
// Decodes up to count bytes into out, as count rounds of "stop if ReadFailed is set,
// otherwise DecodeByte" would: returns the bytes decoded, fewer than count only when
// ReadFailed is set (0 when it was set already).
uint32_t DecodeBytes(ContextDecoder* decoder, uint8_t* out, uint32_t count);
// DecodeBytes with the portable runs of the 32-bit build (which reach each model by its
// address in the aligned block of trees, in one of two forms, chosen per run by the
// input bits the last run took), or with one of its forms alone, or (compiled for
// 32-bit x86 only) as that build decodes, with the children-ahead form written by hand:
// the same results, so that the tests hold every form to the rules and the hand-written
// run to the portable one.
enum class RunsOf32BitBuild {
  ChosenByInputBits,
  ChildrenAhead,
  BranchOnMps,
#if defined(__i386__)
  ChosenByInputBitsByHand,  // DecodeBytes of the 32-bit build
  ChildrenAheadByHand,      // the hand-written form alone
#endif
};
uint32_t DecodeBytesAs32BitBuild(ContextDecoder* decoder, uint8_t* out, uint32_t count, RunsOf32BitBuild runs);
// One decision with one model: Decide with its MPS and shift, then Adapt. Returns the bit.
unsigned DecodeBit(ContextDecoder* decoder, BitModel* model);
// The interval step of one decision: returns mps without touching anything when shift
// is 0; otherwise splits the interval, picks the side that holds the code register,
// renormalises (consuming input bits from the stream) and returns the bit.
unsigned Decide(ContextDecoder* decoder, unsigned mps, unsigned shift);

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
