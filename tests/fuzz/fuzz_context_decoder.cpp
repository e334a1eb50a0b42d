// Fuzz target: the payload readers over arbitrary file bytes, and the codec's round
// trip. Neither may crash, read outside the file or the stream's buffer, or loop
// without end; a round trip that the encoder accepts must give the input back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "install/context_model.h"
#include "install/payload.h"
#include "install/payload_stream.h"

namespace {

// Output bytes read per item at most: a size header may claim up to 4 GB, and well
// predicted decisions take almost no input, so the read-ahead alone would not stop it
// soon.
constexpr uint32_t MAX_OUTPUT = 1024;

// Reads one item of the file as the install sequence does, stopping at ReadFailed or
// after MAX_OUTPUT bytes.
void ReadItem(const std::vector<uint8_t>& file, uint32_t method, uint32_t offset, uint32_t size) {
  StreamMemoryFile memory = {file.data(), static_cast<uint32_t>(file.size()), 0, false};
  PayloadStream.file = &memory;
  Reset();
  PayloadStream.ReadFailed = false;
  PayloadStart start = BeginPayload(method, offset, size);
  if (!start.succeeded) std::abort();
  uint32_t limit = start.outputSize < MAX_OUTPUT ? start.outputSize : MAX_OUTPUT;
  for (uint32_t n = start.bytesSupplied; n < limit && !PayloadStream.ReadFailed; ++n) NextPayloadByte(method);
  PayloadStream.file = INVALID_STREAM_HANDLE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> file(data + 2, data + size);
  uint32_t method = data[0] & 3;
  uint32_t offset = data[1] < file.size() ? data[1] : 0;
  ReadItem(file, method, offset, static_cast<uint32_t>(file.size()));

  std::vector<uint8_t> item;
  if (EncodeMethod3(file.data(), static_cast<uint32_t>(file.size()), &item)) {
    item.resize(item.size() + PAYLOAD_TAIL_SLACK, data[1]);
    StreamMemoryFile memory = {item.data(), static_cast<uint32_t>(item.size()), 0, false};
    PayloadStream.file = &memory;
    Reset();
    PayloadStream.ReadFailed = false;
    PayloadStart start = BeginPayload(PAYLOAD_METHOD_CODED, 0, 0);
    if (!start.succeeded || start.outputSize != file.size()) std::abort();
    for (uint32_t i = 0; i < start.outputSize; ++i) {
      if (PayloadStream.ReadFailed || NextPayloadByte(PAYLOAD_METHOD_CODED) != file[i]) std::abort();
    }
    PayloadStream.file = INVALID_STREAM_HANDLE;
  }
  return 0;
}
