// Payload preparation: the stored form of every item, its CRC-32, and the generated
// files that the engine and the resource script use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packer/pe_file.h"
#include "tools/packer/payload_table.h"

// Stored bytes of one item. For PAYLOAD_METHOD_CODED the item is encoded and decoded again;
// the coded form is kept only if the decoded bytes equal the source and it is smaller,
// otherwise the item is stored as it is and 'method' becomes PAYLOAD_METHOD_MAPPED. False with a
// message if the round trip fails.
bool StoreItem(const Bytes& source, uint32_t& method, Bytes& stored, std::string& error);

// The generated header: PAYLOAD_CRC_* of every item and PAYLOAD_OUTPUT_BYTES.
std::string FormatCrcHeader(const std::vector<PayloadItem>& items);

// The resource script of the payload: resource 1999 from 'certificatePath', then every
// item's stored file, all of type 256 and language 1033.
std::string FormatResourceScript(const std::vector<PayloadItem>& items, const std::string& certificatePath);
