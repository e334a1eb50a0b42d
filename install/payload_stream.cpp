#include "install/payload_stream.h"

#include <cstring>

namespace {

uint8_t* SlotOf(PayloadStream* stream, const CacheBlock* block) {
  return stream->buffer + (block - stream->blocks) * STREAM_BLOCK_SIZE;
}

// Makes the block with this tag current: a search of the ring from the current block,
// or on a miss one read of STREAM_BUFFER_SIZE bytes into slot 0 onwards. The byte
// pointer is left at the block's first byte with bytesLeft 512.
void FindBlock(PayloadStream* stream, uint32_t tag) {
  CacheBlock* block = stream->currentBlock;
  for (uint32_t tested = 0; tested < STREAM_BLOCK_COUNT; ++tested) {
    if (static_cast<uint32_t>(block->tag) == tag) {
      stream->currentBlock = block;
      stream->bytePointer = SlotOf(stream, block);
      stream->bytesLeft = STREAM_BLOCK_SIZE;
      return;
    }
    block = block->next;
  }
  uint32_t obtained = StreamReadAt(stream->file, tag, stream->buffer, STREAM_BUFFER_SIZE);
  if (obtained == 0 || obtained > STREAM_BUFFER_SIZE) {
    stream->ReadFailed = true;
    obtained = 0;
  }
  // Descriptor 0 always describes the new window, even when nothing was read (its
  // slot then holds older bytes; ReadFailed tells the callers). Descriptor k joins it
  // only if the read reached into its slot; the others keep their tags, whose slots
  // the read did not touch.
  stream->blocks[0].tag = static_cast<int32_t>(tag);
  for (uint32_t k = 1; k < STREAM_BLOCK_COUNT && obtained > k * STREAM_BLOCK_SIZE; ++k) {
    stream->blocks[k].tag = static_cast<int32_t>(tag + k * STREAM_BLOCK_SIZE);
  }
  stream->currentBlock = &stream->blocks[0];
  stream->bytePointer = stream->buffer;
  stream->bytesLeft = STREAM_BLOCK_SIZE;
}

}  // namespace

void ReleaseStreamFile(PayloadStream* stream) { stream->file = INVALID_STREAM_HANDLE; }

void ResetStream(PayloadStream* stream) {
  for (uint32_t i = 0; i < STREAM_BLOCK_COUNT; ++i) {
    stream->blocks[i].next = &stream->blocks[(i + 1) % STREAM_BLOCK_COUNT];
    stream->blocks[i].tag = STREAM_EMPTY_TAG;
  }
  stream->currentBlock = &stream->blocks[STREAM_BLOCK_COUNT - 1];
  stream->bytePointer = SlotOf(stream, stream->currentBlock);
  stream->bytesLeft = STREAM_BLOCK_SIZE;
  stream->BitMask = 0x80;
}

void SeekStream(PayloadStream* stream, uint32_t offset) {
  uint32_t within = offset % STREAM_BLOCK_SIZE;
  FindBlock(stream, offset - within);
  stream->bytePointer += within;
  stream->bytesLeft = STREAM_BLOCK_SIZE - within;
  stream->LookAhead = static_cast<uint16_t>(CurrentStreamByte(stream) << 8);
  AdvanceStream(stream);
  stream->LookAhead = static_cast<uint16_t>(stream->LookAhead | CurrentStreamByte(stream));
  AdvanceStream(stream);
}

void StepStreamToNextBlock(PayloadStream* stream) {
  FindBlock(stream, static_cast<uint32_t>(stream->currentBlock->tag) + STREAM_BLOCK_SIZE);
}

uint32_t TakeStreamBytes(PayloadStream* stream, uint8_t* out, uint32_t count) {
  uint32_t taken = 0;
  while (taken < count && !stream->ReadFailed) {
    // The run ends at the end of the block or of the request, whichever comes first;
    // bytesLeft is at least 1, so every round takes a byte.
    uint32_t run = count - taken;
    if (run > stream->bytesLeft) run = stream->bytesLeft;
    std::memcpy(out + taken, stream->bytePointer, run);
    taken += run;
    stream->bytePointer += run;
    stream->BitMask = 0x80;
    stream->bytesLeft -= run;
    // The block's last byte was taken: locate the next one now, as AdvanceStream does. A
    // failed refill sets ReadFailed and ends the copy here.
    if (stream->bytesLeft == 0) StepStreamToNextBlock(stream);
  }
  return taken;
}

#if !defined(_WIN32)
uint32_t StreamReadAt(StreamHandle file, uint32_t offset, uint8_t* buffer, uint32_t count) {
  if (file == INVALID_STREAM_HANDLE || file == nullptr) return 0;
  StreamMemoryFile* memory = static_cast<StreamMemoryFile*>(file);
  ++memory->readCount;
  if (memory->failReads || offset >= memory->size) return 0;
  uint32_t available = memory->size - offset;
  uint32_t obtained = count < available ? count : available;
  std::memcpy(buffer, memory->bytes + offset, obtained);
  return obtained;
}
#endif
