// Payload resources: the stored files inside the setup's own resource section.
//
// Every installed file is a resource of type 256 (ids 2000 and on, in install-table
// order; 1999 is the uninstaller's certificate). Its data entry's CodePage is the
// method code, which fixes the layout of the stored bytes:
//
//   method 0  output bytes as they are; the loader takes them from the mapped image
//   method 1  output bytes as they are, read through the stream
//   method 2  size header (4 bytes LE) | 2 bytes not part of the output | output bytes
//   method 3  size header (4 bytes LE) | context-model code stream (install/context_model.h)
//
// The size header's stored byte 0 is the least significant. After SeekStream the first
// two stored bytes are in LookAhead (byte 0 high); methods 0 and 1 take them as their
// first two output bytes.
#pragma once
#include <cstdint>

#include "install/context_model.h"
#include "install/payload_stream.h"

constexpr uint32_t PAYLOAD_RESOURCE_TYPE = 256;
constexpr uint32_t AGREEMENT_RESOURCE_ID = 1800;    // the agreement text (RTF), method 0
constexpr uint32_t CERTIFICATE_RESOURCE_ID = 1999;  // the uninstaller's certificate record
constexpr uint32_t FIRST_ITEM_RESOURCE_ID = 2000;   // the first installed file's item
// Output bytes of one install step, and of each chunk of the uninstaller image.
constexpr uint32_t CHUNK_SIZE = 32256;
constexpr uint32_t PAYLOAD_METHOD_MAPPED = 0;       // raw; in memory straight from the image
constexpr uint32_t PAYLOAD_METHOD_STORED = 1;       // raw, read through the stream
constexpr uint32_t PAYLOAD_METHOD_STORED_SIZED = 2; // size header, 2 skipped bytes, raw
constexpr uint32_t PAYLOAD_METHOD_CODED = 3;        // size header, context-model code

// Bytes the file must hold after the end of a method-3 item's stored data so that
// decoding the item never makes the stream refill at or beyond the end of the file
// (which would set ReadFailed before the last output byte). The decoder takes 16 + N
// input bits for N renormalisation doublings; the encoder wrote N + 2 bits rounded up
// to whole bytes, E. The stream's current byte therefore ends at most at index
// floor((N + 16) / 8) <= E + 1 of the code stream: two bytes past its end.
constexpr uint32_t PAYLOAD_TAIL_SLACK = 2;

// What BeginPayload prepared.
struct PayloadStart {
  bool succeeded;          // false only when method 3's models could not be allocated
  uint32_t outputSize;     // from the size header (methods 2, 3) or the caller's size (0, 1)
  uint32_t bytesSupplied;  // output bytes already in firstBytes: min(2, size) for methods 0, 1; else 0
  uint8_t firstBytes[2];   // the look-ahead bytes, high byte first (methods 0, 1)
};

// Prepares the decoder and its stream for one item (for every method the decoder's low
// and range registers start at 0, the whole interval). The caller has called
// ResetStream, stored the own-file handle in the stream and cleared ReadFailed.
// callerSize is the item's output size for methods 0 and 1 (the resource's Size or the
// image length) and is ignored for methods 2 and 3, whose size header is read. For
// methods 0 and 1 ReadFailed is cleared after the look-ahead bytes are taken.
PayloadStart BeginPayload(ContextDecoder* decoder, uint32_t method, uint32_t fileOffset, uint32_t callerSize);

// The next output byte: DecodeByte for method 3, otherwise CurrentStreamByte then
// AdvanceStream. Callers test the stream's ReadFailed before each call and stop when
// it is set.
uint8_t NextPayloadByte(ContextDecoder* decoder, uint32_t method);

// ---- Reading one item ------------------------------------------------------------
//
// Every reader of payload items (the install steps, the in-memory loader, the
// uninstaller image of the setup and of the packer) goes through this pair: open the
// item, then take its output in chunks. The reader owns the decoder and its stream, and
// keeps what BeginPayload left over: the two look-ahead bytes that methods 0 and 1
// deliver first, and the output bytes still to come. A reader keeps its decoder's
// trees from one coded item to the next; its owner gives them back with FreeModels
// (&reader.decoder) when it reads no more items.
struct PayloadReader {
  ContextDecoder decoder;     // the stream and the decoder of the item in progress
  uint32_t method = 0;        // the item's method code
  uint32_t remaining = 0;     // output bytes not yet delivered
  uint8_t pending = 0;        // look-ahead bytes still to deliver first: 2 right after the open (methods 0, 1), else 0
  uint8_t firstBytes[2] = {};  // those bytes, high byte first
};

// Prepares the reader's stream and decoder for one item of file (the caller's open
// handle of the program's own file): ResetStream, ReadFailed cleared, the stream's file
// set, then BeginPayload. size is the output size for methods 0 and 1 (methods 2 and 3
// read theirs). False only when method 3's models could not be allocated.
bool OpenPayloadItem(PayloadReader* reader, StreamHandle file, uint32_t method, uint32_t fileOffset, uint32_t size);

// Delivers up to capacity output bytes of the item into out (capacity bytes; never more
// than remain): the pending look-ahead bytes first, then bytes from the stream. Returns the bytes
// delivered. *readError is set when a read of the stream failed before they were all
// there, including a failed read that concerned the look-ahead bytes; the stream then
// holds stale bytes and the item can only be read again from its start.
uint32_t ReadPayloadChunk(PayloadReader* reader, uint8_t* out, uint32_t capacity, bool* readError);

#if defined(_WIN32)
#include <windows.h>

// One resource's whole output in memory.
struct LoadedPayload {
  const uint8_t* bytes;  // null when it could not be loaded
  uint32_t size;
  // True: a heap block of the process heap that the caller frees with HeapFree.
  // False: the mapped resource data (method 0), which must not be freed.
  bool owned;
};

// Loads the output of the resource described by entry (a data entry of module's
// resource section: the HRSRC that FindResourceA returns). Method 0 returns the mapped data without touching the stream;
// other methods read the program's own file (Process.OwnPath) through the stream, at the file
// offset OffsetToData - the captured section delta. Returns bytes null on any failure.
LoadedPayload LoadPayloadToMemory(HMODULE module, const IMAGE_RESOURCE_DATA_ENTRY* entry);
#endif
