// Payload preparation: which items are stored coded, and the generated files.
#include <gtest/gtest.h>

#include <string>

#include "install/payload.h"
#include "tools/packer/payload_table.h"
#include "tools/packer/prepare.h"

namespace {

// Tests what the packer prepares before linking. StoreItem receives compressible text, noise and
// tiny inputs, and must report the method it kept along with the stored bytes. A fixed pair of
// items then goes through the CRC header, the resource script and the table, and the table text is
// parsed back and compared field by field.
Bytes TextOfSize(size_t size) {
  static const char words[] = "the atlas of the northern marches, its rivers, roads and harbours. ";
  Bytes out;
  // Steps through the phrase 7 characters at a time and shifts by one more every 61 bytes, so the
  // text is repetitive without being a plain repeat. The - 1 leaves out the terminating zero.
  for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(words[(i * 7 + i / 61) % (sizeof words - 1)]));
  return out;
}

Bytes NoiseOfSize(size_t size) {
  Bytes out;
  uint32_t state = 0x12345678u;
  for (size_t i = 0; i < size; ++i) {
    // Unsigned overflow wraps, and the fixed seed gives the same bytes in each run. The top byte
    // is used because the low bits of such a generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    out.push_back(static_cast<uint8_t>(state >> 24));
  }
  return out;
}

TEST(PackerPrepare, CodesAnItemOnlyWhereThatMakesItSmaller) {
  // The coded form starts with a 4-byte size, so a source of 0 or 1 byte cannot shrink and falls
  // back to the mapped method.
  struct Case {
    const char* what;
    Bytes source;
    uint32_t requested;
    uint32_t stored;  // method kept
  } cases[] = {
      {"text, coded", TextOfSize(100000), PAYLOAD_METHOD_CODED, PAYLOAD_METHOD_CODED},
      {"a short text, coded", TextOfSize(300), PAYLOAD_METHOD_CODED, PAYLOAD_METHOD_CODED},
      {"noise, which coding makes larger", NoiseOfSize(5000), PAYLOAD_METHOD_CODED, PAYLOAD_METHOD_MAPPED},
      {"one byte", TextOfSize(1), PAYLOAD_METHOD_CODED, PAYLOAD_METHOD_MAPPED},
      {"nothing", Bytes{}, PAYLOAD_METHOD_CODED, PAYLOAD_METHOD_MAPPED},
      {"text stored as it is", TextOfSize(100000), PAYLOAD_METHOD_MAPPED, PAYLOAD_METHOD_MAPPED},
  };
  for (const Case& c : cases) {
    // StoreItem takes the wish and returns its decision in the same variable. Falling back still
    // counts as success.
    uint32_t method = c.requested;
    Bytes stored;
    std::string error;
    ASSERT_TRUE(StoreItem(c.source, method, stored, error)) << c.what << ": " << error;
    EXPECT_EQ(method, c.stored) << c.what;
    if (method == PAYLOAD_METHOD_CODED) {
      EXPECT_LT(stored.size(), c.source.size()) << c.what;
      // The size header: the output size, least significant byte first.
      ASSERT_GE(stored.size(), 4u);
      // For 100000 = 0x000186A0 the header bytes are A0 86 01 00.
      EXPECT_EQ(stored[0] | stored[1] << 8 | stored[2] << 16 | stored[3] << 24, static_cast<int>(c.source.size()));
    } else {
      EXPECT_TRUE(stored == c.source) << c.what;
    }
  }
}

std::vector<PayloadItem> TwoItems() {
  PayloadItem a{2000, 0, 10, 10, 0x291B736Fu, "PAYLOAD_CRC_1", "/gen/payload/2000.bin"};
  // Chosen for the edges: a CRC with leading zeros that must be written out, an output size beyond
  // a signed 32-bit int, and a path with a space that script and table must keep.
  PayloadItem b{2001, 3, 7, 4000000000u, 0x0000ABCDu, "PAYLOAD_CRC_EXE", "/gen/payload/2001 copy.bin"};
  return {a, b};
}

TEST(PackerPrepare, WritesTheHeaderTheScriptAndATableThatReadsBack) {
  std::vector<PayloadItem> items = TwoItems();
  std::string header = FormatCrcHeader(items);
  EXPECT_NE(header.find("#define PAYLOAD_CRC_1 0x291B736Fu\n"), std::string::npos) << header;
  EXPECT_NE(header.find("#define PAYLOAD_CRC_EXE 0x0000ABCDu\n"), std::string::npos) << header;
  // The total is larger than an int can hold: it is written as an unsigned literal.
  EXPECT_NE(header.find("#define PAYLOAD_OUTPUT_BYTES 4000000010u\n"), std::string::npos) << header;

  std::string script = FormatResourceScript(items, "/gen/placeholder.bin");
  size_t certificate = script.find("1999 256 \"/gen/placeholder.bin\"\n");
  size_t first = script.find("2000 256 \"/gen/payload/2000.bin\"\n");
  size_t second = script.find("2001 256 \"/gen/payload/2001 copy.bin\"\n");
  // Language 9 with sublanguage 1 is 1 * 1024 + 9 = 1033, the one language the layout reader
  // accepts.
  EXPECT_NE(script.find("LANGUAGE 9, 1\n"), std::string::npos);
  // The positions must be known to exist before they are compared: npos is the largest value, so a
  // missing second item would pass the order test.
  ASSERT_NE(certificate, std::string::npos) << script;
  ASSERT_NE(first, std::string::npos) << script;
  ASSERT_NE(second, std::string::npos) << script;
  EXPECT_LT(certificate, first);
  EXPECT_LT(first, second);

  std::vector<PayloadItem> back;
  std::string error;
  ASSERT_TRUE(ParseTable(FormatTable(items), back, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(back[i].id, items[i].id);
    EXPECT_EQ(back[i].method, items[i].method);
    EXPECT_EQ(back[i].storedSize, items[i].storedSize);
    EXPECT_EQ(back[i].outputSize, items[i].outputSize);
    EXPECT_EQ(back[i].crc, items[i].crc);
    EXPECT_EQ(back[i].crcMacro, items[i].crcMacro);
    EXPECT_EQ(back[i].file, items[i].file);
  }
}

}  // namespace
