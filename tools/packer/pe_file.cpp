#include "tools/packer/pe_file.h"

#include <cstdio>

bool Read16(const Bytes& file, uint64_t offset, uint16_t& value) {
  if (offset + 2 > file.size()) return false;
  value = static_cast<uint16_t>(file[offset] | (file[offset + 1] << 8));
  return true;
}

bool Read32(const Bytes& file, uint64_t offset, uint32_t& value) {
  if (offset + 4 > file.size()) return false;
  value = static_cast<uint32_t>(file[offset]) | (static_cast<uint32_t>(file[offset + 1]) << 8) |
          (static_cast<uint32_t>(file[offset + 2]) << 16) | (static_cast<uint32_t>(file[offset + 3]) << 24);
  return true;
}

bool Write32(Bytes& file, uint64_t offset, uint32_t value) {
  if (offset + 4 > file.size()) return false;
  for (int i = 0; i < 4; ++i) file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

bool ReadPeHeaders(const Bytes& file, PeHeaders& headers, std::string& error) {
  headers = PeHeaders{};
  uint16_t mz = 0;
  if (!Read16(file, 0, mz) || mz != 0x5A4D || !Read32(file, DOS_LFANEW_OFFSET, headers.ntOffset)) {
    error = "not an executable (no DOS header)";
    return false;
  }
  uint64_t nt = headers.ntOffset;
  uint32_t signature = 0;
  uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!Read32(file, nt, signature) || signature != NT_SIGNATURE) {
    error = "not a PE file (no PE signature at e_lfanew)";
    return false;
  }
  if (!Read16(file, nt + NT_NUMBER_OF_SECTIONS, sectionCount) ||
      !Read16(file, nt + NT_SIZE_OF_OPTIONAL_HEADER, optionalSize) || !Read16(file, nt + NT_MAGIC, magic) ||
      magic != PE32_MAGIC || optionalSize != PE32_OPTIONAL_HEADER_SIZE) {
    error = "not a 32-bit PE file with a 224-byte optional header";
    return false;
  }
  uint32_t rvaCount = 0;
  bool ok = Read32(file, nt + NT_SIZE_OF_INITIALIZED_DATA, headers.sizeOfInitializedData) &&
            Read32(file, nt + NT_SECTION_ALIGNMENT, headers.sectionAlignment) &&
            Read32(file, nt + NT_FILE_ALIGNMENT, headers.fileAlignment) &&
            Read32(file, nt + NT_SIZE_OF_IMAGE, headers.sizeOfImage) &&
            Read32(file, nt + NT_CHECKSUM, headers.checkSum) &&
            Read32(file, nt + NT_NUMBER_OF_RVA_AND_SIZES, rvaCount) &&
            Read32(file, nt + NT_RESOURCE_DIRECTORY, headers.resourceRva) &&
            Read32(file, nt + NT_RESOURCE_DIRECTORY + 4, headers.resourceSize) &&
            Read32(file, nt + NT_CERTIFICATE_TABLE, headers.certificateOffset) &&
            Read32(file, nt + NT_CERTIFICATE_TABLE + 4, headers.certificateSize);
  if (!ok || rvaCount < 5) {
    error = "PE optional header is cut short";
    return false;
  }
  if (sectionCount == 0 || headers.fileAlignment == 0 || headers.sectionAlignment == 0) {
    error = "PE file without sections or with a zero alignment";
    return false;
  }
  for (uint32_t i = 0; i < sectionCount; ++i) {
    PeSection section{};
    uint64_t at = nt + NT_SECTION_HEADERS + uint64_t{i} * SECTION_HEADER_SIZE;
    section.headerOffset = static_cast<uint32_t>(at);
    if (!Read32(file, at + SECTION_VIRTUAL_SIZE, section.virtualSize) ||
        !Read32(file, at + SECTION_VIRTUAL_ADDRESS, section.virtualAddress) ||
        !Read32(file, at + SECTION_SIZE_OF_RAW_DATA, section.sizeOfRawData) ||
        !Read32(file, at + SECTION_POINTER_TO_RAW_DATA, section.pointerToRawData) ||
        !Read32(file, at + SECTION_CHARACTERISTICS, section.characteristics)) {
      error = "section table is cut short";
      return false;
    }
    if (uint64_t{section.pointerToRawData} + section.sizeOfRawData > file.size()) {
      error = "section " + std::to_string(i + 1) + " has raw data beyond the end of the file";
      return false;
    }
    headers.sections.push_back(section);
  }
  return true;
}

uint32_t ComputePeChecksum(const Bytes& file, uint32_t checksumOffset) {
  uint64_t sum = 0;
  size_t size = file.size();
  for (size_t i = 0; i < size; i += 2) {
    uint32_t word = file[i];
    if (i + 1 < size) word |= static_cast<uint32_t>(file[i + 1]) << 8;
    if (i == checksumOffset || i == checksumOffset + 2) word = 0;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum & 0xFFFF) + static_cast<uint32_t>(size);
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
  ok = (std::fclose(file) == 0) && ok;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(temp.c_str());
    error = "cannot write " + path;
  }
  return ok;
}
