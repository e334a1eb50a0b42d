/*
 * Loads and stores single fields of a 32-bit PE image held in a byte vector, and moves whole files
 * between disk and such vectors. ReadPeHeaders builds on the bounds-checked loads: it follows the
 * DOS header to the NT headers, then gathers the size fields and the section table into a
 * PeHeaders. ComputePeChecksum works on the raw bytes and needs only the position of the CheckSum
 * field. No state is kept between calls; failures come back as false, with a message from the
 * functions that take an error string.
 */
#include "tools/packer/pe_file.h"

#include <algorithm>
#include <cstdio>

bool Read16(const Bytes& file, uint64_t offset, uint16_t& value) {
  if (offset + 2 > file.size()) return false;
  value = static_cast<uint16_t>(file[offset] | (file[offset + 1] << 8));
  return true;
}

bool Read32(const Bytes& file, uint64_t offset, uint32_t& value) {
  if (offset + 4 > file.size()) return false;
  // Each byte is widened to an unsigned 32-bit value before its shift; as a plain int, a top byte
  // of 0x80 or more would be shifted into the sign bit.
  value = static_cast<uint32_t>(file[offset]) | (static_cast<uint32_t>(file[offset + 1]) << 8) |
          (static_cast<uint32_t>(file[offset + 2]) << 16) | (static_cast<uint32_t>(file[offset + 3]) << 24);
  return true;
}

bool Write32(Bytes& file, uint64_t offset, uint32_t value) {
  if (offset + 4 > file.size()) return false;
  // The low byte goes first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

bool ReadPeHeaders(const Bytes& file, PeHeaders& headers, std::string& error) {
  // Clearing the result first matters for a reused struct, because sections are appended below and
  // would otherwise pile up behind those of an earlier file.
  headers = PeHeaders{};
  uint16_t mz = 0;
  if (!Read16(file, 0, mz) || mz != PE_DOS_SIGNATURE_VALUE || !Read32(file, PE_E_LFANEW, headers.ntOffset)) {
    error = "not an executable (no DOS header)";
    return false;
  }
  uint64_t nt = headers.ntOffset;
  uint32_t signature = 0;
  uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!Read32(file, nt, signature) || signature != PE_SIGNATURE_VALUE) {
    error = "not a PE file (no PE signature at e_lfanew)";
    return false;
  }
  // The optional header's size must match exactly, since the section table is later found at a
  // constant distance from the NT headers.
  if (!Read16(file, nt + PE_NUMBER_OF_SECTIONS, sectionCount) ||
      !Read16(file, nt + PE_SIZE_OF_OPTIONAL_HEADER, optionalSize) || !Read16(file, nt + PE_MAGIC, magic) ||
      magic != PE32_MAGIC_VALUE || optionalSize != PE32_OPTIONAL_HEADER_BYTES) {
    error = "not a 32-bit PE file with a 224-byte optional header";
    return false;
  }
  uint32_t rvaCount = 0;
  bool ok = Read32(file, nt + PE_SIZE_OF_INITIALIZED_DATA, headers.sizeOfInitializedData) &&
            Read32(file, nt + PE_SECTION_ALIGNMENT, headers.sectionAlignment) &&
            Read32(file, nt + PE_FILE_ALIGNMENT, headers.fileAlignment) &&
            Read32(file, nt + PE_SIZE_OF_IMAGE, headers.sizeOfImage) &&
            Read32(file, nt + PE_CHECKSUM, headers.checkSum) &&
            Read32(file, nt + PE_NUMBER_OF_RVA_AND_SIZES, rvaCount) &&
            Read32(file, nt + PE_RESOURCE_DIRECTORY_RVA, headers.resourceRva) &&
            Read32(file, nt + PE_RESOURCE_DIRECTORY_SIZE, headers.resourceSize) &&
            Read32(file, nt + PE_CERTIFICATE_TABLE_OFFSET, headers.certificateOffset) &&
            Read32(file, nt + PE_CERTIFICATE_TABLE_SIZE, headers.certificateSize);
  // The certificate table is data directory 4, counted from 0, so at least five directories must
  // be declared for the resource and certificate fields read above to be directory entries.
  if (!ok || rvaCount < 5) {
    error = "PE optional header is cut short";
    return false;
  }
  // The alignments serve as divisors when sizes are rounded up, so zero is refused here.
  if (sectionCount == 0 || headers.fileAlignment == 0 || headers.sectionAlignment == 0) {
    error = "PE file without sections or with a zero alignment";
    return false;
  }
  for (uint32_t i = 0; i < sectionCount; ++i) {
    PeSection section{};
    uint64_t at = nt + PE_FIRST_SECTION_HEADER + uint64_t{i} * PE_SECTION_HEADER_SIZE;
    section.headerOffset = static_cast<uint32_t>(at);
    if (!Read32(file, at + PE_SECTION_VIRTUAL_SIZE, section.virtualSize) ||
        !Read32(file, at + PE_SECTION_VIRTUAL_ADDRESS, section.virtualAddress) ||
        !Read32(file, at + PE_SECTION_SIZE_OF_RAW_DATA, section.sizeOfRawData) ||
        !Read32(file, at + PE_SECTION_POINTER_TO_RAW_DATA, section.pointerToRawData) ||
        !Read32(file, at + PE_SECTION_CHARACTERISTICS, section.characteristics)) {
      error = "section table is cut short";
      return false;
    }
    // The sum is taken in 64 bits: a pointer of 0xFFFFFE00 plus a size of 0x400 would wrap to
    // 0x200 in 32 bits and pass. Raw data that ends exactly at the end of the file is accepted.
    if (uint64_t{section.pointerToRawData} + section.sizeOfRawData > file.size()) {
      error = "section " + std::to_string(i + 1) + " has raw data beyond the end of the file";
      return false;
    }
    headers.sections.push_back(section);
  }
  return true;
}

uint32_t ComputePeChecksum(const Bytes& file, uint32_t checksumOffset) {
  // Two runs of bytes, the one before the CheckSum field and the one after it: the field
  // counts as 0, and zero words add nothing. Every piece but the last has an even length
  // (at most 1 GiB, so that its count fits in 32 bits). A field at an odd offset is no
  // word of the sum and is counted as it stands.
  ImageChecksumState state{0, 0};
  auto add = [&state](const uint8_t* bytes, size_t count) {
    constexpr size_t PIECE = size_t{1} << 30;
    // The comparison is strict, so a run of exactly 1 GiB goes whole to the final call; 2.5 GiB
    // gives two full pieces and a last one of 0.5 GiB.
    for (; count > PIECE; bytes += PIECE, count -= PIECE) AddImageChecksum(&state, bytes, PIECE);
    AddImageChecksum(&state, bytes, static_cast<uint32_t>(count));
  };
  size_t size = file.size();
  if (checksumOffset % 2 == 0 && checksumOffset < size) {
    // With the field at 0x158 the runs are [0, 0x158) and [0x15C, size). The minimum leaves the
    // second run empty when the file ends inside the field.
    size_t after = std::min<size_t>(size_t{checksumOffset} + 4, size);
    add(file.data(), checksumOffset);
    add(file.data() + after, size - after);
  } else {
    add(file.data(), size);
  }
  // The file length is part of a PE checksum, so appending even zero bytes changes the result.
  return FinishImageChecksum(state, static_cast<uint32_t>(size));
}

bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error) {
  bytes.clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  uint8_t buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  // fread returns 0 both at the end of the file and on an error; ferror tells them apart and must
  // be asked before the stream is closed.
  bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) error = "cannot read " + path;
  return ok;
}

bool WriteFileAtomically(const std::string& path, const Bytes& bytes, std::string& error) {
  std::string temp = path + ".part";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    error = "cannot create " + temp;
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first so that it runs even after a failed write. Buffered data may reach the
  // disk only here, so its result counts as part of the write.
  ok = (std::fclose(file) == 0) && ok;
  // The target's name is touched only now, once the temporary file is complete and closed.
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
  }
  return ok;
}
