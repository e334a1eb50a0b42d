// Fuzz target: the payload readers over arbitrary file bytes, and the codec's round
// trip. Neither may crash, read outside the file or the stream's buffer, or loop
// without end; a round trip that the encoder accepts must give the input back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "install/context_model.h"
#include "install/payload.h"
#include "install/payload_stream.h"

namespace {

// The decoder, with its stream, that every input is read with.
ContextDecoder TestDecoder;
PayloadStream& TestStream = TestDecoder.stream;

// Output bytes read per item at most: a size header may claim up to 4 GB, and well
// predicted decisions take almost no input, so the read-ahead alone would not stop it
// soon.
constexpr uint32_t MAX_OUTPUT = 1024;

// Reads one item of the file as the install sequence does, stopping at ReadFailed or
// after MAX_OUTPUT bytes.
void ReadItem(const std::vector<uint8_t>& file, uint32_t method, uint32_t offset, uint32_t size) {
  StreamMemoryFile memory = {file.data(), static_cast<uint32_t>(file.size()), 0, false};
  TestStream.file = &memory;
  ResetStream(&TestStream);
  TestStream.ReadFailed = false;
  PayloadStart start = BeginPayload(&TestDecoder, method, offset, size);
  if (!start.succeeded) std::abort();
  uint32_t limit = start.outputSize < MAX_OUTPUT ? start.outputSize : MAX_OUTPUT;
  for (uint32_t n = start.bytesSupplied; n < limit && !TestStream.ReadFailed; ++n) NextPayloadByte(&TestDecoder, method);
  TestStream.file = INVALID_STREAM_HANDLE;
}

// Decodes the file's bytes as a code stream (from offset 0) byte by byte and in runs,
// with every form of the runs (this build's, and the 32-bit build's as chosen and each
// alone), and aborts unless all give the same bytes and stop at the same place.
void CompareRunsWithBytes(const std::vector<uint8_t>& file, uint32_t runLength) {
  if (file.size() < 2) return;
  std::vector<uint8_t> byByte;
  std::vector<uint8_t> inRuns(MAX_OUTPUT);
  StreamMemoryFile memory = {file.data(), static_cast<uint32_t>(file.size()), 0, false};
  for (int pass = 0; pass < 5; ++pass) {
    TestStream.file = &memory;
    ResetStream(&TestStream);
    TestStream.ReadFailed = false;
    SeekStream(&TestStream, 0);
    TestDecoder.low = 0;
    TestDecoder.range = 0;
    if (!InitModels(&TestDecoder)) std::abort();
    TestDecoder.contextIndex = 0;
    if (pass == 0) {
      while (byByte.size() < MAX_OUTPUT && !TestStream.ReadFailed) byByte.push_back(DecodeByte(&TestDecoder));
    } else {
      uint32_t n = 0;
      while (n < MAX_OUTPUT) {
        uint32_t want = MAX_OUTPUT - n < runLength ? MAX_OUTPUT - n : runLength;
        const RunsOf32BitBuild forms[] = {RunsOf32BitBuild::ChosenByInputBits, RunsOf32BitBuild::ChildrenAhead,
                                          RunsOf32BitBuild::BranchOnMps};
        uint32_t got = pass == 1 ? DecodeBytes(&TestDecoder, inRuns.data() + n, want)
                                 : DecodeBytesAs32BitBuild(&TestDecoder, inRuns.data() + n, want, forms[pass - 2]);
        n += got;
        if (got < want) break;
      }
      if (n != byByte.size() || !std::equal(byByte.begin(), byByte.end(), inRuns.begin())) std::abort();
    }
  }
  TestStream.file = INVALID_STREAM_HANDLE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<uint8_t> file(data + 2, data + size);
  uint32_t method = data[0] & 3;
  uint32_t offset = data[1] < file.size() ? data[1] : 0;
  ReadItem(file, method, offset, static_cast<uint32_t>(file.size()));
  CompareRunsWithBytes(file, 1u + data[1] % 64u);

  std::vector<uint8_t> item;
  if (EncodeMethod3(file.data(), static_cast<uint32_t>(file.size()), &item)) {
    item.resize(item.size() + PAYLOAD_TAIL_SLACK, data[1]);
    StreamMemoryFile memory = {item.data(), static_cast<uint32_t>(item.size()), 0, false};
    TestStream.file = &memory;
    ResetStream(&TestStream);
    TestStream.ReadFailed = false;
    PayloadStart start = BeginPayload(&TestDecoder, PAYLOAD_METHOD_CODED, 0, 0);
    if (!start.succeeded || start.outputSize != file.size()) std::abort();
    for (uint32_t i = 0; i < start.outputSize; ++i) {
      if (TestStream.ReadFailed || NextPayloadByte(&TestDecoder, PAYLOAD_METHOD_CODED) != file[i]) std::abort();
    }
    TestStream.file = INVALID_STREAM_HANDLE;
  }
  return 0;
}
