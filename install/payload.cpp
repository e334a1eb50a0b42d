#include "install/payload.h"

#include "install/context_model.h"
#include "install/payload_stream.h"

namespace {

// The stream's current byte, then a step to the next one.
inline uint8_t TakeStreamByte(PayloadStream* stream) {
  uint8_t value = CurrentStreamByte(stream);
  AdvanceStream(stream);
  return value;
}

// Whether a refill that failed inside SeekStream (methods 0 and 1) can have concerned a
// byte of the item. SeekStream reads the block of the offset and, when the offset lies in the
// last two bytes of its block, the next block too, so it may fail on bytes past a
// short item that ends at the end of the file; such a failure must not fail the item.
// But a failed refill leaves its block tagged over stale bytes, which later reads
// would deliver as data without a new failure, so a failure that may concern the
// item's own bytes must stay: always for three bytes or more (offset + 2 is then the
// item's), and for one or two bytes when SeekStream read only the block of the offset.
bool SeekFailureConcernsItem(uint32_t fileOffset, uint32_t size) {
  if (size == 0) return false;
  if (size >= 3) return true;
  return fileOffset % STREAM_BLOCK_SIZE < STREAM_BLOCK_SIZE - 2;
}

}  // namespace

PayloadStart BeginPayload(ContextDecoder* decoder, uint32_t method, uint32_t fileOffset, uint32_t callerSize) {
  PayloadStart start = {true, callerSize, 0, {0, 0}};
  PayloadStream* stream = &decoder->stream;
  SeekStream(stream, fileOffset);
  // Every item starts the decoder's interval afresh: low 0, range 0 (65536).
  decoder->low = 0;
  decoder->range = 0;
  uint8_t high = static_cast<uint8_t>(stream->LookAhead >> 8);
  uint8_t low = static_cast<uint8_t>(stream->LookAhead);
  if (method > PAYLOAD_METHOD_STORED) {
    // Size header: stored byte 0 (the high look-ahead byte) is the least significant.
    uint32_t size = high;
    size |= static_cast<uint32_t>(low) << 8;
    size |= static_cast<uint32_t>(TakeStreamByte(stream)) << 16;
    size |= static_cast<uint32_t>(TakeStreamByte(stream)) << 24;
    start.outputSize = size;
    // The two bytes after the header: method 2's skipped pair, method 3's first code word.
    uint16_t word = static_cast<uint16_t>(TakeStreamByte(stream) << 8);
    word = static_cast<uint16_t>(word | TakeStreamByte(stream));
    stream->LookAhead = word;
    if (method == PAYLOAD_METHOD_CODED) {
      if (!InitModels(decoder)) {
        start.succeeded = false;
        return start;
      }
      decoder->contextIndex = 0;
    }
    return start;
  }
  start.bytesSupplied = callerSize < 2 ? callerSize : 2;
  start.firstBytes[0] = high;
  start.firstBytes[1] = low;
  if (!SeekFailureConcernsItem(fileOffset, callerSize)) stream->ReadFailed = false;
  return start;
}

uint8_t NextPayloadByte(ContextDecoder* decoder, uint32_t method) {
  if (method == PAYLOAD_METHOD_CODED) return DecodeByte(decoder);
  return TakeStreamByte(&decoder->stream);
}

bool OpenPayloadItem(PayloadReader* reader, StreamHandle file, uint32_t method, uint32_t fileOffset, uint32_t size) {
  PayloadStream* stream = &reader->decoder.stream;
  ResetStream(stream);
  stream->ReadFailed = false;
  stream->file = file;
  PayloadStart start = BeginPayload(&reader->decoder, method, fileOffset, size);
  reader->method = method;
  reader->remaining = start.outputSize;
  reader->pending = method > PAYLOAD_METHOD_STORED ? 0 : 2;
  reader->firstBytes[0] = start.firstBytes[0];
  reader->firstBytes[1] = start.firstBytes[1];
  return start.succeeded;
}

uint32_t ReadPayloadChunk(PayloadReader* reader, uint8_t* out, uint32_t capacity, bool* readError) {
  *readError = false;
  uint32_t limit = reader->remaining < capacity ? reader->remaining : capacity;
  uint32_t n = 0;
  if (reader->pending > 0) {
    // Both look-ahead bytes are taken even from an item shorter than two bytes (the
    // count is cut to the item below); a failure that concerned them counts like one
    // before any other byte.
    n = reader->pending;
    if (capacity < n) n = capacity;
    for (uint32_t i = 0; i < n; ++i) out[i] = reader->firstBytes[i];
    reader->pending = 0;
    *readError = reader->decoder.stream.ReadFailed;
  }
  if (reader->method == PAYLOAD_METHOD_CODED) {
    // DecodeBytes stops short only when ReadFailed is set before a byte, as a byte loop
    // that tests it before each byte would.
    if (!*readError && n < limit) {
      n += DecodeBytes(&reader->decoder, out + n, limit - n);
      *readError = n < limit;
    }
  } else if (!*readError && n < limit) {
    // Stored bytes in whole runs per block. TakeStreamBytes stops short only after a refill
    // that set ReadFailed, where a byte loop would have noticed it before the next byte.
    n += TakeStreamBytes(&reader->decoder.stream, out + n, limit - n);
    *readError = n < limit;
  }
  if (n > reader->remaining) n = reader->remaining;
  reader->remaining -= n;
  return n;
}
