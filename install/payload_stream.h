// PayloadStream: forward byte reader over the program's own file.
//
// The caller owns the stream (as part of a ContextDecoder, install/context_model.h,
// which the payload reader holds) and passes it to every function below. It reads the
// file through a cache of 64 blocks of 512 bytes that is refilled 32768 bytes at a time:
//
//   buffer   | slot 0 | slot 1 | ... | slot 63 |      slot i = bytes 512*i .. 512*i+511
//   blocks   descriptor i owns slot i; next links form the fixed ring 0 -> 1 -> ... -> 63 -> 0
//            tag = file offset of the slot's first byte (multiple of 512), -1 = empty
//
// A miss reads 32768 bytes at the requested offset into slot 0 onwards and retags the
// descriptors from 0 as far as the read obtained bytes; the others keep their tags,
// whose slots the read did not touch.
//
// Besides the position the stream keeps LookAhead, the two bytes that SeekStream read at the
// new position (high byte first): the stored-data readers take them as their first
// two bytes and the context decoder uses the word as its code register. BitMask
// selects the bit of the current byte that the decoder consumes next.
//
// File-system seam: the stream reaches its file only through StreamReadAt. The setup
// implements it with SetFilePointer/ReadFile (install/stream_io_win32.cpp) and the
// handle is a Win32 file handle. Every other build (packer, host tests, fuzzers,
// benchmarks) uses the in-memory implementation in payload_stream.cpp: the handle
// points at a StreamMemoryFile.
#pragma once
#include <cstdint>

typedef void* StreamHandle;
// Equals INVALID_HANDLE_VALUE: no item is being read.
#define INVALID_STREAM_HANDLE (reinterpret_cast<StreamHandle>(static_cast<intptr_t>(-1)))

constexpr uint32_t STREAM_BLOCK_SIZE = 512;
constexpr uint32_t STREAM_BLOCK_COUNT = 64;
constexpr uint32_t STREAM_BUFFER_SIZE = STREAM_BLOCK_SIZE * STREAM_BLOCK_COUNT;  // 32768
constexpr int32_t STREAM_EMPTY_TAG = -1;
// The size header that begins the stored bytes of a method-2 and a method-3 item (the
// output size, 4 bytes, least significant first); the encoder writes it, the item
// reader takes it through the stream.
constexpr uint32_t PAYLOAD_SIZE_HEADER_BYTES = 4;

struct CacheBlock {
  CacheBlock* next;  // following descriptor of the ring (index order, never changes)
  int32_t tag;       // file offset of the slot's first byte, or STREAM_EMPTY_TAG
};

// A new stream has no file and no position; ResetStream makes it ready before each item.
struct PayloadStream {
  // The caller's open handle of the program's own file, or INVALID_STREAM_HANDLE. The
  // caller opens it, stores it before SeekStream, closes it and stores the invalid value.
  StreamHandle file = INVALID_STREAM_HANDLE;
  uint8_t buffer[STREAM_BUFFER_SIZE];
  CacheBlock blocks[STREAM_BLOCK_COUNT];
  CacheBlock* currentBlock = nullptr;  // the block holding the current byte
  const uint8_t* bytePointer = nullptr;  // the current byte, inside currentBlock's slot
  uint32_t bytesLeft = 0;  // from the current byte to the end of its block, itself included: 1..512
  uint8_t BitMask = 0x80;  // one bit set: the next bit of the current byte for the decoder
  uint16_t LookAhead = 0;  // set by SeekStream: byte at offset * 256 + byte at offset + 1
  bool ReadFailed = false;  // a refill obtained no bytes; only callers clear it
};

// The stream lets go of its file: file := INVALID_STREAM_HANDLE. The handle itself is
// not closed; that stays with whoever opened it.
void ReleaseStreamFile(PayloadStream* stream);

// Reads up to count bytes at offset (from the start of the file) into buffer. Returns
// the bytes obtained, 0 on failure or at or beyond the end of the file.
uint32_t StreamReadAt(StreamHandle file, uint32_t offset, uint8_t* buffer, uint32_t count);

// Empties the stream's cache (every tag -1, ring in index order) and makes descriptor
// 63 the current block, so that the first search starts there. Called before each item.
void ResetStream(PayloadStream* stream);
// Positions the stream: LookAhead := the bytes at offset and offset + 1, the current
// byte is the one at offset + 2, BitMask 128. Failures show only in ReadFailed. The
// decoder's registers are not touched: the item reader starts them (BeginPayload).
void SeekStream(PayloadStream* stream, uint32_t offset);
// The byte under the stream's byte pointer; does not move.
inline uint8_t CurrentStreamByte(const PayloadStream* stream) { return *stream->bytePointer; }
// Locates the block after the stream's current one (reading it when it is not cached)
// and puts the byte pointer at its first byte. AdvanceStream calls it when the last
// byte of a block has been consumed.
void StepStreamToNextBlock(PayloadStream* stream);
// Whether the block after the stream's current one is cached in the slot right after
// the current block's, so that StepStreamToNextBlock would find it there without a
// read and the bytes of the two blocks lie one after the other in the buffer.
inline bool NextBlockFollowsInBuffer(const PayloadStream* stream) {
  const CacheBlock* block = stream->currentBlock;
  return block->next == block + 1 &&
         static_cast<uint32_t>(block->next->tag) == static_cast<uint32_t>(block->tag) + STREAM_BLOCK_SIZE;
}
// Steps the stream to the next byte: BitMask := 128; when the block's last byte was
// consumed the next block is located at once.
inline void AdvanceStream(PayloadStream* stream) {
  ++stream->bytePointer;
  stream->BitMask = 0x80;
  if (--stream->bytesLeft == 0) StepStreamToNextBlock(stream);
}
// Takes up to count bytes of the stream into out, as count rounds of CurrentStreamByte
// then AdvanceStream would, but copying whole runs up to the end of the current block.
// The block after it is located exactly when AdvanceStream would locate it (as its
// last byte is taken), and the copy stops right after a step that set ReadFailed, like
// a byte loop that tests ReadFailed before each byte; while ReadFailed is set it takes
// nothing. Returns the bytes taken: less than count only when ReadFailed is set.
uint32_t TakeStreamBytes(PayloadStream* stream, uint8_t* out, uint32_t count);

#if !defined(_WIN32)
// Host builds: a StreamHandle points at one of these. Reads copy from bytes[0, size);
// readCount counts the calls of StreamReadAt (tests use it to see cache hits), and
// failReads makes every read fail, as a read error would.
struct StreamMemoryFile {
  const uint8_t* bytes;
  uint32_t size;
  uint32_t readCount;
  bool failReads;
};
#endif
