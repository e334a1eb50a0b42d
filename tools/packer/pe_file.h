// Reading and writing the fields of a 32-bit PE file held in memory.
//
// The fields, their offsets and the image checksum are those of install/pe_format.h.
//
// Every read is bounds-checked; offsets are widened to 64 bits before they are added.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "install/pe_format.h"

using Bytes = std::vector<uint8_t>;

// Little-endian loads and stores; false (and no change) when the field is not inside.
bool Read16(const Bytes& file, uint64_t offset, uint16_t& value);
bool Read32(const Bytes& file, uint64_t offset, uint32_t& value);
bool Write32(Bytes& file, uint64_t offset, uint32_t value);

struct PeSection {
  uint32_t headerOffset;  // file offset of the section header
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint32_t characteristics;
};

struct PeHeaders {
  uint32_t ntOffset;  // e_lfanew
  uint32_t sizeOfInitializedData;
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint32_t sizeOfImage;
  uint32_t checkSum;
  uint32_t resourceRva;
  uint32_t resourceSize;
  uint32_t certificateOffset;
  uint32_t certificateSize;
  std::vector<PeSection> sections;  // in header order
};

// Parses the headers of a PE32 file. Returns false with a message when the file is not
// one or when a header or section lies outside the file.
bool ReadPeHeaders(const Bytes& file, PeHeaders& headers, std::string& error);

// The PE image checksum of the file (the CheckSum field at checksumOffset counted as 0),
// summed by AddImageChecksum and FinishImageChecksum.
uint32_t ComputePeChecksum(const Bytes& file, uint32_t checksumOffset);

// Whole-file input and output. WriteFileAtomically writes a temporary file beside the
// target and renames it, so a failure leaves the target as it was and no partial file.
bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error);
bool WriteFileAtomically(const std::string& path, const Bytes& bytes, std::string& error);
