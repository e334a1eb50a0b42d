#include "install/payload_stream.h"

#include <cstring>

PayloadStreamState PayloadStream = {INVALID_STREAM_HANDLE, {}, {}, nullptr, nullptr, 0, 0x80, 0, false};

namespace {

uint8_t* SlotOf(const CacheBlock* block) {
  return PayloadStream.buffer + (block - PayloadStream.blocks) * STREAM_BLOCK_SIZE;
}

// Makes the block with this tag current: a search of the ring from the current block,
// or on a miss one read of STREAM_BUFFER_SIZE bytes into slot 0 onwards. The byte
// pointer is left at the block's first byte with bytesLeft 512.
void FindBlock(uint32_t tag) {
  CacheBlock* block = PayloadStream.currentBlock;
  for (uint32_t tested = 0; tested < STREAM_BLOCK_COUNT; ++tested) {
    if (static_cast<uint32_t>(block->tag) == tag) {
      PayloadStream.currentBlock = block;
      PayloadStream.bytePointer = SlotOf(block);
      PayloadStream.bytesLeft = STREAM_BLOCK_SIZE;
      return;
    }
    block = block->next;
  }
  uint32_t obtained = StreamReadAt(PayloadStream.file, tag, PayloadStream.buffer, STREAM_BUFFER_SIZE);
  if (obtained == 0 || obtained > STREAM_BUFFER_SIZE) {
    PayloadStream.ReadFailed = true;
    obtained = 0;
  }
  // Descriptor 0 always describes the new window, even when nothing was read (its
  // slot then holds older bytes; ReadFailed tells the callers). Descriptor k joins it
  // only if the read reached into its slot; the others keep their tags, whose slots
  // the read did not touch.
  PayloadStream.blocks[0].tag = static_cast<int32_t>(tag);
  for (uint32_t k = 1; k < STREAM_BLOCK_COUNT && obtained > k * STREAM_BLOCK_SIZE; ++k) {
    PayloadStream.blocks[k].tag = static_cast<int32_t>(tag + k * STREAM_BLOCK_SIZE);
  }
  PayloadStream.currentBlock = &PayloadStream.blocks[0];
  PayloadStream.bytePointer = PayloadStream.buffer;
  PayloadStream.bytesLeft = STREAM_BLOCK_SIZE;
}

}  // namespace

void ReleaseStreamFile() { PayloadStream.file = INVALID_STREAM_HANDLE; }

void Reset() {
  for (uint32_t i = 0; i < STREAM_BLOCK_COUNT; ++i) {
    PayloadStream.blocks[i].next = &PayloadStream.blocks[(i + 1) % STREAM_BLOCK_COUNT];
    PayloadStream.blocks[i].tag = STREAM_EMPTY_TAG;
  }
  PayloadStream.currentBlock = &PayloadStream.blocks[STREAM_BLOCK_COUNT - 1];
  PayloadStream.bytePointer = SlotOf(PayloadStream.currentBlock);
  PayloadStream.bytesLeft = STREAM_BLOCK_SIZE;
  PayloadStream.BitMask = 0x80;
}

void Seek(uint32_t offset) {
  uint32_t within = offset % STREAM_BLOCK_SIZE;
  FindBlock(offset - within);
  PayloadStream.bytePointer += within;
  PayloadStream.bytesLeft = STREAM_BLOCK_SIZE - within;
  PayloadStream.LookAhead = static_cast<uint16_t>(CurrentByte() << 8);
  Advance();
  PayloadStream.LookAhead = static_cast<uint16_t>(PayloadStream.LookAhead | CurrentByte());
  Advance();
}

void StepToNextBlock() {
  FindBlock(static_cast<uint32_t>(PayloadStream.currentBlock->tag) + STREAM_BLOCK_SIZE);
}

uint32_t TakeBytes(uint8_t* out, uint32_t count) {
  uint32_t taken = 0;
  while (taken < count && !PayloadStream.ReadFailed) {
    // The run ends at the end of the block or of the request, whichever comes first;
    // bytesLeft is at least 1, so every round takes a byte.
    uint32_t run = count - taken;
    if (run > PayloadStream.bytesLeft) run = PayloadStream.bytesLeft;
    std::memcpy(out + taken, PayloadStream.bytePointer, run);
    taken += run;
    PayloadStream.bytePointer += run;
    PayloadStream.BitMask = 0x80;
    PayloadStream.bytesLeft -= run;
    // The block's last byte was taken: locate the next one now, as Advance does. A
    // failed refill sets ReadFailed and ends the copy here.
    if (PayloadStream.bytesLeft == 0) StepToNextBlock();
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
