// The attribute certificate that a signing tool appended to the uninstaller image.
//
// Certificate table (the file offset and size in data directory 4), one record:
//   +0 dwLength (32-bit, the record's length before padding)  +4 wRevision 0x0200
//   +6 wCertificateType 0x0002 (PKCS#7 SignedData)             +8 the DER signature
//   then zero padding to a multiple of 8; the table is the last thing in the file.
#pragma once
#include <cstdint>
#include <string>

#include "tools/packer/pe_file.h"

constexpr uint16_t WIN_CERT_REVISION_2_0 = 0x0200;
constexpr uint16_t WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002;
constexpr uint32_t WIN_CERTIFICATE_HEADER_SIZE = 8;

// Returns in 'record' the bytes that the certificate table entry points at, after
// checking that they hold one well-formed record and end the file. False with a message.
bool ExtractCertificate(const Bytes& signedImage, Bytes& record, std::string& error);
