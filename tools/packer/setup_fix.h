// Finishing a linked setup: the method codes of the payload resources, the slack after
// the last item, the PE checksum, and the check of all of it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packer/payload_layout.h"
#include "tools/packer/payload_table.h"

// Checks a linked setup against the payload table (type-256 ids 1800, 1999, then the
// table's ids, with the table's stored sizes, and every layout rule), then returns a
// copy with each data entry's CodePage set to its method code, PAYLOAD_TAIL_SLACK zero bytes
// appended after the last item (in the file and in the mapped section) and the PE checksum written. The result is checked again before it
// is returned. False with a message (and 'setup' unspecified) on any fault.
bool FixSetup(const Bytes& linked, const std::vector<PayloadItem>& items, Bytes& setup, std::string& error);

// Checks a fixed setup: every layout rule (each resource's data within the resource
// section's raw data among them), ids and sizes against the table, the method codes, the
// slack, SizeOfImage, SizeOfInitializedData, the resource data directory and the checksum.
bool CheckFixedSetup(const Bytes& setup, const std::vector<PayloadItem>& items, std::string& error);
