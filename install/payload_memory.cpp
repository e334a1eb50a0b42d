// The in-memory loader of payload resources (the banner bitmap and any resource that a
// dialog needs whole).
#include <windows.h>

#include "base/file_util.h"
#include "install/image_layout.h"
#include "install/payload.h"
#include "install/payload_stream.h"
#include "base/process_values.h"

namespace {

LoadedPayload Nothing() {
  LoadedPayload none = {nullptr, 0, false};
  return none;
}

// Ends the loader's item: the file closed, the reader's stream without it and the
// decoder's trees (if method 3 obtained them) given back.
void CloseLoaderItem(HANDLE file, PayloadReader* reader) {
  CloseFile(file);
  ReleaseStreamFile(&reader->decoder.stream);
  FreeModels(&reader->decoder);
}

}  // namespace

LoadedPayload LoadPayloadToMemory(HMODULE module, const IMAGE_RESOURCE_DATA_ENTRY* entry) {
  if (entry == nullptr) return Nothing();
  uint32_t method = entry->CodePage;
  if (method == PAYLOAD_METHOD_MAPPED) {
    // The data entry is the resource handle that FindResource returns for it.
    HGLOBAL data = LoadResource(module, reinterpret_cast<HRSRC>(const_cast<IMAGE_RESOURCE_DATA_ENTRY*>(entry)));
    const void* bytes = data == nullptr ? nullptr : LockResource(data);
    if (bytes == nullptr) return Nothing();
    LoadedPayload mapped = {static_cast<const uint8_t*>(bytes), entry->Size, false};
    return mapped;
  }
  HANDLE file = OpenForReading(Process.OwnPath);
  if (file == INVALID_HANDLE_VALUE) return Nothing();
  // A reader of the loader's own: an install in progress keeps its stream and decoder.
  PayloadReader reader;
  if (!OpenPayloadItem(&reader, file, method, entry->OffsetToData - OwnImageLayout.sectionDelta, entry->Size)) {
    CloseLoaderItem(file, &reader);
    return Nothing();
  }
  uint32_t size = reader.remaining;
  // A block of at least one byte, so that an empty output is still a buffer to free.
  uint8_t* buffer = static_cast<uint8_t*>(HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size));
  if (buffer == nullptr) {
    CloseLoaderItem(file, &reader);
    return Nothing();
  }
  bool readError = false;
  uint32_t n = ReadPayloadChunk(&reader, buffer, size, &readError);
  CloseLoaderItem(file, &reader);
  if (readError || n != size) {
    HeapFree(GetProcessHeap(), 0, buffer);
    return Nothing();
  }
  LoadedPayload loaded = {buffer, size, true};
  return loaded;
}
