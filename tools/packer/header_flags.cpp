#include "tools/packer/header_flags.h"

namespace {

// The index of the section whose virtual range holds `rva`, or -1.
int SectionOf(const PeHeaders& headers, uint32_t rva) {
  for (size_t i = 0; i < headers.sections.size(); ++i) {
    const PeSection& section = headers.sections[i];
    uint32_t size = section.virtualSize > section.sizeOfRawData ? section.virtualSize : section.sizeOfRawData;
    if (rva >= section.virtualAddress && rva - section.virtualAddress < size) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool CheckHeaderFlags(const Bytes& file, std::string& error) {
  PeHeaders headers;
  if (!ReadPeHeaders(file, headers, error)) return false;
  uint16_t fileFlags = 0, dllFlags = 0;
  uint32_t relocRva = 0, relocSize = 0;
  if (!Read16(file, uint64_t{headers.ntOffset} + PE_FILE_CHARACTERISTICS, fileFlags) ||
      !Read16(file, uint64_t{headers.ntOffset} + PE_DLL_CHARACTERISTICS, dllFlags) ||
      !Read32(file, uint64_t{headers.ntOffset} + PE_BASE_RELOCATION_DIRECTORY_RVA, relocRva) ||
      !Read32(file, uint64_t{headers.ntOffset} + PE_BASE_RELOCATION_DIRECTORY_SIZE, relocSize)) {
    error = "PE headers are cut short";
    return false;
  }
  std::string broken;
  auto add = [&broken](const char* text) { broken += (broken.empty() ? "" : "; ") + std::string(text); };
  const int last = static_cast<int>(headers.sections.size()) - 1;
  if ((fileFlags & PE_FILE_RELOCATIONS_STRIPPED) != 0) add("its relocations are stripped");
  if (relocRva == 0 || relocSize == 0) {
    add("it has no base relocations");
  } else {
    int section = SectionOf(headers, relocRva);
    if (section < 0) add("its base relocations lie outside its sections");
    if (section == last) add("its base relocations lie in the last section, where the resources must be");
  }
  if ((dllFlags & PE_DLL_DYNAMIC_BASE) == 0) add("DYNAMIC_BASE is not set");
  if ((dllFlags & PE_DLL_TERMINAL_SERVER_AWARE) == 0) add("TERMINAL_SERVER_AWARE is not set");
  if (headers.resourceRva == 0 || SectionOf(headers, headers.resourceRva) != last) {
    add("its resources are not in its last section");
  }
  if (broken.empty()) return true;
  error = broken + " (tools/packer/header_flags.h)";
  return false;
}
