// The source files of the payload items: one file per item of the manifest, found in a
// folder by the item's exact name, checked before anything is read or written.
//
// Two kinds of folder:
//   - the build's own folder of the sample publication (packer prepare --data-dir), which
//     holds other build outputs as well: only the items' files are looked at;
//   - a publisher's folder (--publication-dir), which must hold exactly the items' files
//     and nothing else, so that a file left out, misnamed or added by mistake is found
//     before a setup is built.
//
// Every fault is one message that names the file (or the folder) and says what to do.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packer/payload_table.h"

// The largest file a setup carries: its sizes are 32-bit and the setup, a 32-bit
// Windows program, maps its own resources.
constexpr uint64_t MAX_ITEM_BYTES = 0x7FFFFFFFu;
// The largest image a 32-bit process (2 GiB of address space, no relocations: the image
// goes at its base of 0x400000) maps and starts, measured under Wine 8.0 with setups
// built by make-setup.sh: one whose SizeOfImage is 1947 MiB showed its dialog in 3 of 3
// starts, 1948 MiB in 2 of 3, 1949 MiB in none ("not enough memory": the address space
// above the image is taken by the system's libraries, which do not always lie at the
// same place). The files together may take this less a reserve for the program's code,
// the other resources and their growth, which also keeps clear of that uncertain MiB.
constexpr uint64_t MAX_STARTING_IMAGE_BYTES = 1947ull * 1048576u;
constexpr uint64_t IMAGE_RESERVE_BYTES = 16ull * 1048576u;
constexpr uint64_t MAX_PAYLOAD_BYTES = MAX_STARTING_IMAGE_BYTES - IMAGE_RESERVE_BYTES;

enum class SourceFolder {
  ItemsAmongOthers,  // the build's folder: other files may be there
  ExactlyTheItems,   // a publisher's folder: nothing but the items' files
};

struct PayloadSource {
  std::string path;  // folder + "/" + the item's name
  uint64_t size;     // as the folder lists it, before the file is read
};

// Finds and checks the file of every item of 'items' (a parsed manifest, whose 'file' is
// the name) in 'folder', in item order. Checks, and fails with the first fault found:
// the folder exists and can be listed; every item's name is there with exactly that case;
// (ExactlyTheItems) nothing else is there; every file is a regular file (or a link to
// one), not empty, not larger than MAX_ITEM_BYTES and opens for reading; the sizes
// together are at most MAX_PAYLOAD_BYTES. Reads no file's content.
bool FindPayloadSources(const std::vector<PayloadItem>& items, const std::string& folder, SourceFolder kind,
                        std::vector<PayloadSource>& sources, std::string& error);
