// The payload items of the setup: the manifest that lists them (written by hand) and
// the table that `prepare` writes for the later steps.
//
// Manifest, one item per line in install-table order ('#' starts a comment line):
//   <resource id> <method 0 or 3> <CRC macro of the item table> <file name>
// Table (generated/payload.table), one item per line:
//   <resource id> <method> <stored size> <output size> <CRC-32 hex> <CRC macro> <stored file>
// The file name is the rest of the line, so it may contain spaces.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "install/image_layout.h"
#include "install/payload.h"

// The type-256 resources before the payload items (AGREEMENT_RESOURCE_ID and
// CERTIFICATE_RESOURCE_ID of install/payload.h) are both stored as they are (method 0).
// Resource 1999 of the first link: at most this long, so that the derived image carries
// no certificate table.
constexpr uint32_t PLACEHOLDER_MAX_SIZE = CERTIFICATE_MIN_SIZE - 1;

struct PayloadItem {
  uint32_t id;
  uint32_t method;       // as requested by the manifest; as stored in the table
  uint32_t storedSize;   // table only
  uint32_t outputSize;   // table only
  uint32_t crc;          // table only: CRC-32 of the installed file
  std::string crcMacro;  // e.g. PAYLOAD_CRC_1
  std::string file;      // manifest: the source file name; table: the stored file's path
};

// Parses a manifest; ids must run 2000, 2001, ... in order. False with a message
// naming the line on any fault.
bool ParseManifest(const std::string& text, std::vector<PayloadItem>& items, std::string& error);
bool ParseTable(const std::string& text, std::vector<PayloadItem>& items, std::string& error);
std::string FormatTable(const std::vector<PayloadItem>& items);
