#include "tools/packer/import_check.h"

#include "tools/packer/windows2000_exports.h"

// The KnownDLLs key of Windows 2000 and XP lists ADVAPI32, COMDLG32, GDI32, KERNEL32,
// OLE32, OLEAUT32, SHELL32 and USER32 (with others the setup does not use), and every
// later version keeps them. MSVCRT is in the key from Windows Vista on; on 2000 and XP
// it is an import of the known SHELL32 and COMDLG32 and so is taken from the system
// folder with them. COMCTL32 is left out although the manifest maps version 6 through
// the side-by-side store: Windows 2000 has no such store and no KnownDLLs entry for it.
const SystemMappedLibrary SYSTEM_MAPPED_LIBRARIES[] = {
    {"ADVAPI32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"COMDLG32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"GDI32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"KERNEL32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"MSVCRT.DLL", "KnownDLLs from Windows Vista on; before, an import of the known SHELL32 and COMDLG32"},
    {"OLE32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"OLEAUT32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"SHELL32.DLL", "KnownDLLs, Windows 2000 to 11"},
    {"USER32.DLL", "KnownDLLs, Windows 2000 to 11"},
};

const size_t SYSTEM_MAPPED_LIBRARY_COUNT = sizeof SYSTEM_MAPPED_LIBRARIES / sizeof SYSTEM_MAPPED_LIBRARIES[0];

namespace {

constexpr uint32_t LONGEST_NAME = 255;  // characters of a library name, without the terminator

bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i] != 0; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

// The file offset of an RVA inside a section's raw data, and the offset where that raw
// data ends; false when no section holds it.
bool RvaToOffset(const PeHeaders& headers, uint32_t rva, uint64_t& offset, uint64_t& end) {
  for (const PeSection& section : headers.sections) {
    uint64_t start = section.virtualAddress;
    if (rva >= start && rva - start < section.sizeOfRawData) {
      offset = uint64_t{section.pointerToRawData} + (rva - start);
      end = uint64_t{section.pointerToRawData} + section.sizeOfRawData;
      return true;
    }
  }
  return false;
}

// A name ends with its terminator inside the section that holds its start. `what` says
// whose name it is, for the messages.
bool ReadName(const Bytes& file, const PeHeaders& headers, uint32_t rva, const char* what, std::string& name,
              std::string& error) {
  uint64_t at = 0, end = 0;
  if (!RvaToOffset(headers, rva, at, end)) {
    return Fail(error, std::string(what) + "'s name (RVA " + std::to_string(rva) + ") lies outside the sections");
  }
  name.clear();
  for (; at < end && name.size() <= LONGEST_NAME; ++at) {
    char c = static_cast<char>(file[at]);
    if (c == 0) {
      if (name.empty()) return Fail(error, std::string(what) + "'s name is empty");
      return true;
    }
    name += c;
  }
  return Fail(error, std::string(what) + "'s name (RVA " + std::to_string(rva) + ") is not terminated");
}

// One descriptor of an import directory: the library's name, the RVA of its table of
// functions (0: none) and what that table's name entries are relative to (0, or the image
// base for a delay-load descriptor that holds addresses).
struct ImportDescriptor {
  std::string library;
  uint32_t functionTable;
  uint32_t entryBase;
};

// Walks the descriptors of one directory until the one whose name field is 0. `toRva`
// turns a field into an RVA (the delay-load directory may hold addresses); `tableOf`
// reads the RVA of the descriptor's table of functions.
template <typename ToRva, typename TableOf>
bool ReadDirectory(const Bytes& file, const PeHeaders& headers, uint32_t directoryRva, uint32_t descriptorBytes,
                   uint32_t nameField, ToRva toRva, TableOf tableOf, std::vector<ImportDescriptor>& descriptors,
                   std::string& error) {
  if (directoryRva == 0) return true;
  uint64_t at = 0, end = 0;
  if (!RvaToOffset(headers, directoryRva, at, end)) {
    return Fail(error, "an import directory (RVA " + std::to_string(directoryRva) + ") lies outside the sections");
  }
  for (;; at += descriptorBytes) {
    uint32_t field = 0;
    if (at + descriptorBytes > end || !Read32(file, at + nameField, field)) {
      return Fail(error, "an import directory runs off the end of its section");
    }
    if (field == 0) return true;
    uint32_t rva = 0;
    if (!toRva(file, at, field, rva)) return Fail(error, "a delay-load import names its library outside the image");
    ImportDescriptor descriptor;
    if (!ReadName(file, headers, rva, "an imported library", descriptor.library, error)) return false;
    if (!tableOf(file, at, descriptor.functionTable, descriptor.entryBase)) {
      return Fail(error, "the function table of " + descriptor.library + " lies outside the image");
    }
    descriptors.push_back(descriptor);
  }
}

// Both directories of the file, imports first.
bool ReadDescriptors(const Bytes& file, PeHeaders& headers, std::vector<ImportDescriptor>& descriptors,
                     uint32_t& imageBase, std::string& error) {
  descriptors.clear();
  if (!ReadPeHeaders(file, headers, error)) return false;
  uint32_t importRva = 0, delayRva = 0;
  if (!Read32(file, uint64_t{headers.ntOffset} + PE_IMPORT_DIRECTORY_RVA, importRva) ||
      !Read32(file, uint64_t{headers.ntOffset} + PE_DELAY_IMPORT_DIRECTORY_RVA, delayRva) ||
      !Read32(file, uint64_t{headers.ntOffset} + PE_IMAGE_BASE, imageBase)) {
    return Fail(error, "PE optional header is cut short");
  }
  auto importName = [](const Bytes&, uint64_t, uint32_t field, uint32_t& rva) {
    rva = field;
    return true;
  };
  // The lookup table, or the address table when a linker left the lookup table out.
  auto importTable = [](const Bytes& bytes, uint64_t at, uint32_t& rva, uint32_t& entryBase) {
    entryBase = 0;
    if (!Read32(bytes, at + PE_IMPORT_LOOKUP_TABLE, rva)) return false;
    return rva != 0 || Read32(bytes, at + PE_IMPORT_ADDRESS_TABLE, rva);
  };
  // A delay-load descriptor without the RVA attribute holds addresses (image base + RVA).
  auto toDelayRva = [imageBase](const Bytes& bytes, uint64_t at, uint32_t field, uint32_t& rva) {
    uint32_t attributes = 0;
    if (!Read32(bytes, at + PE_DELAY_ATTRIBUTES, attributes)) return false;
    if ((attributes & PE_DELAY_ATTRIBUTE_RVA) != 0 || field == 0) {
      rva = field;
      return true;
    }
    if (field < imageBase) return false;
    rva = field - imageBase;
    return true;
  };
  auto delayTable = [toDelayRva, imageBase](const Bytes& bytes, uint64_t at, uint32_t& rva, uint32_t& entryBase) {
    uint32_t field = 0, attributes = 0;
    if (!Read32(bytes, at + PE_DELAY_NAME_TABLE, field) || !Read32(bytes, at + PE_DELAY_ATTRIBUTES, attributes)) {
      return false;
    }
    entryBase = (attributes & PE_DELAY_ATTRIBUTE_RVA) != 0 ? 0 : imageBase;
    return toDelayRva(bytes, at, field, rva);
  };
  return ReadDirectory(file, headers, importRva, PE_IMPORT_DESCRIPTOR_BYTES, PE_IMPORT_NAME, importName, importTable,
                       descriptors, error) &&
         ReadDirectory(file, headers, delayRva, PE_DELAY_DESCRIPTOR_BYTES, PE_DELAY_NAME, toDelayRva, delayTable,
                       descriptors, error);
}

// The functions of one descriptor's table, up to its entry of 0. An entry is an ordinal
// (its top bit set) or the RVA of a 2-byte hint and the function's name. Name table
// entries of a delay-load descriptor in the address form are addresses.
bool ReadFunctionTable(const Bytes& file, const PeHeaders& headers, const ImportDescriptor& descriptor,
                       std::vector<ImportedFunction>& functions, std::string& error) {
  const uint32_t addressBase = descriptor.entryBase;
  if (descriptor.functionTable == 0) return true;
  uint64_t at = 0, end = 0;
  if (!RvaToOffset(headers, descriptor.functionTable, at, end)) {
    return Fail(error, "the function table of " + descriptor.library + " lies outside the sections");
  }
  for (;; at += 4) {
    uint32_t entry = 0;
    if (at + 4 > end || !Read32(file, at, entry)) {
      return Fail(error, "the function table of " + descriptor.library + " runs off the end of its section");
    }
    if (entry == 0) return true;
    ImportedFunction function{descriptor.library, "", 0};
    if ((entry & PE_IMPORT_BY_ORDINAL) != 0) {
      function.ordinal = static_cast<uint16_t>(entry & 0xFFFF);
    } else {
      if (entry < addressBase) {
        return Fail(error, "a function of " + descriptor.library + " is named outside the image");
      }
      std::string what = "a function of " + descriptor.library;
      if (!ReadName(file, headers, entry - addressBase + PE_IMPORT_HINT_BYTES, what.c_str(), function.name, error)) {
        return false;
      }
    }
    functions.push_back(function);
  }
}

}  // namespace

bool ReadImportedLibraries(const Bytes& file, std::vector<std::string>& names, std::string& error) {
  names.clear();
  PeHeaders headers;
  std::vector<ImportDescriptor> descriptors;
  uint32_t imageBase = 0;
  if (!ReadDescriptors(file, headers, descriptors, imageBase, error)) return false;
  for (const ImportDescriptor& descriptor : descriptors) names.push_back(descriptor.library);
  return true;
}

bool ReadImportedFunctions(const Bytes& file, std::vector<ImportedFunction>& functions, std::string& error) {
  functions.clear();
  PeHeaders headers;
  std::vector<ImportDescriptor> descriptors;
  uint32_t imageBase = 0;
  if (!ReadDescriptors(file, headers, descriptors, imageBase, error)) return false;
  for (const ImportDescriptor& descriptor : descriptors) {
    if (!ReadFunctionTable(file, headers, descriptor, functions, error)) return false;
  }
  return true;
}

bool IsSystemMappedLibrary(const std::string& name) {
  for (const SystemMappedLibrary& library : SYSTEM_MAPPED_LIBRARIES) {
    if (SameName(name, library.name)) return true;
  }
  return false;
}

bool CheckImportedLibraries(const Bytes& file, std::vector<std::string>& names, std::string& error) {
  if (!ReadImportedLibraries(file, names, error)) return false;
  std::string others;
  for (const std::string& name : names) {
    if (!IsSystemMappedLibrary(name)) others += (others.empty() ? "" : ", ") + name;
  }
  if (others.empty()) return true;
  return Fail(error, "imports " + others +
                         ", which Windows does not map from its known-DLL list: the loader would take a file of "
                         "that name from the folder the program was started from. Load it at run time by its "
                         "system-directory path (LoadSystemLibrary) instead.");
}

bool CheckImportedFunctions(const Bytes& file, size_t& count, std::string& error) {
  std::vector<ImportedFunction> functions;
  count = 0;
  if (!ReadImportedFunctions(file, functions, error)) return false;
  count = functions.size();
  std::string others;
  for (const ImportedFunction& function : functions) {
    if (!function.name.empty() && ExportedByWindows2000(function.library, function.name)) continue;
    std::string what = function.name.empty() ? "ordinal " + std::to_string(function.ordinal) : function.name;
    others += (others.empty() ? "" : ", ") + function.library + "!" + what;
  }
  if (others.empty()) return true;
  return Fail(error, "imports " + others +
                         ", which is not on the list of what Windows 2000 exports "
                         "(tools/packer/windows2000_exports.cpp): the program would not start there. Look a function "
                         "of a later version up at run time (LookUpFunction), or add it to the list with the version "
                         "its documentation names.");
}
