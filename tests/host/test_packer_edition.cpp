// The edition file and the agreement text: the defaults are the sample edition's,
// every value limit refuses with one message naming the value, and the agreement must
// be RTF that the rich edit control shows whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/packer/edition.h"
#include "tools/packer/pe_file.h"

namespace {

// The parts of the payload's file names that follow the edition's prefix: with "Qa[Atlas-2013]",
// the entry "1.dat" stands for "Qa[Atlas-2013]1.dat" and ".exe" for "Qa[Atlas-2013].exe". Both
// calls of ReadEdition in these tests pass this list.
const std::vector<std::string> PAYLOAD_NAMES = {"1.dat", "2.dat", "3.dat", "4.dat", "5.dat", "6.dat", "0.dat", ".exe"};

// For texts that must be accepted. The check is EXPECT, not ASSERT, because an ASSERT returns
// without a value and so cannot stand in a function that returns an Edition. After a refusal the
// caller still goes on with whatever the edition holds, so the first failure reported is the one
// to look at.
Edition Read(const std::string& text) {
  Edition edition;
  std::string error;
  EXPECT_TRUE(ReadEdition(text, PAYLOAD_NAMES, edition, error)) << error;
  return edition;
}

// Copies by the string's length, so zero bytes would survive, no terminator is added, and "" gives
// empty Bytes, which one of the agreement cases needs.
Bytes AsBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace

// An empty text sets no key, so each value checked here is a default.
TEST(PackerEdition, WithoutAFileTheValuesAreTheSampleEditions) {
  Edition edition = Read("");
  EXPECT_EQ("Quillmark Atlas (2013)", edition.shortTitle);
  EXPECT_EQ("Quillmark Atlas, 6th Edition, 2013", edition.fullTitle);
  EXPECT_EQ("Qa[Atlas-2013]", edition.filePrefix);
  EXPECT_EQ("Quorral Systems", edition.publisher);
  EXPECT_EQ("Quillmark", edition.defaultGroup);
  EXPECT_EQ("Quillmark\\Atlas\\Sixth\\2013", edition.defaultSubpath);
  // Formed, not fixed: "Software\Leafwork\" followed by the full title. In the same way the
  // obsolete shortcut below is the short title followed by " Preview". A change to either title's
  // default therefore has to be followed here.
  EXPECT_EQ("Software\\Leafwork\\Quillmark Atlas, 6th Edition, 2013", edition.settingsKey);
  EXPECT_EQ("2.202", edition.version);
  // The version is kept as text and as two whole numbers. The part after the point is no decimal
  // fraction: "2.202" gives the minor number 202.
  EXPECT_EQ(2u, edition.versionMajor);
  EXPECT_EQ(202u, edition.versionMinor);
  EXPECT_EQ("Quillmark Atlas (2013) Preview", edition.obsoleteShortcut);
  EXPECT_EQ("\xA9 2013 Quorral Systems. All rights reserved.\nQuillmark is a trade mark of Quorral Systems.",
            edition.notice);
  // The header spells them as C literals: ISO 8859-1 bytes and the line feed as octal
  // escapes, backslashes doubled.
  std::string header = FormatEditionHeader(edition, "/src/resources/agreement.rtf", "/build/generated/setup.manifest",
                                           "the default edition");
  EXPECT_NE(std::string::npos, header.find("#define FILE_PREFIX \"Qa[Atlas-2013]\"\n"));
  // The backslashes are halved twice. The four in this literal are two in the header's text, and
  // the compiler that reads the header makes one of them, as in edition.defaultSubpath.
  EXPECT_NE(std::string::npos, header.find("#define EDITION_DEFAULT_SUBPATH \"Quillmark\\\\Atlas\\\\Sixth\\\\2013\"\n"));
  // The number stands without quotes, so that the header's users can take it as an integer
  // constant.
  EXPECT_NE(std::string::npos, header.find("#define EDITION_VERSION_MINOR 202\n"));
  EXPECT_NE(std::string::npos,
            header.find("#define EDITION_NOTICE_LINE \"\\251 2013 Quorral Systems. All rights reserved.\\012Quillmark"));
  EXPECT_NE(std::string::npos, header.find("#define AGREEMENT_FILE \"/src/resources/agreement.rtf\"\n"));
  EXPECT_NE(std::string::npos, header.find("#define APPLICATION_MANIFEST_FILE \"/build/generated/setup.manifest\"\n"));

  // The sample's application manifest stays as it is.
  Bytes manifest;
  std::string error, out;
  ASSERT_TRUE(ReadWholeFile(std::string(SOURCE_DIR) + "/resources/setup.manifest", manifest, error)) << error;
  const std::string sample(manifest.begin(), manifest.end());
  // The function writes the edition's title and version into the manifest. The defaults are the
  // values that the sample file already holds, so the result must equal it byte for byte. Changing
  // a default title or version without the file, or the other way round, breaks this.
  ASSERT_TRUE(EditionApplicationManifest(sample, edition, out, error)) << error;
  EXPECT_EQ(sample, out);
}

TEST(PackerEdition, AnEditionFileGivesItsValuesAndTheFormedDefaultsFollowThem) {
  // The text mixes the forms that the reader has to take: a UTF-8 byte order mark before a
  // comment, a line ending in CR LF, "=" with and without spaces, an empty line, and spaces around
  // key and value. If the mark were not skipped, the first line would not begin with "#" and could
  // not pass as a comment.
  Edition edition = Read(
      "\xEF\xBB\xBF# the 2014 edition\n"
      "short_title = Quillmark Atlas (2014)\r\n"
      "full_title=Quillmark Atlas, 7th Edition, 2014\n"
      "\n"
      "  file_prefix  =  Qa[Atlas-2014]  \n"
      "version = 3.0\n"
      "publisher = Quorral Systèmes\n");
  // This line ended in CR LF. A carriage return left on the value would show up here, and in the
  // names formed from the title.
  EXPECT_EQ("Quillmark Atlas (2014)", edition.shortTitle);
  EXPECT_EQ("Qa[Atlas-2014]", edition.filePrefix);
  // The one byte E8 replaces the two bytes C3 A8 of the file. In the literal the escape ends at
  // "m", which is no hexadecimal digit.
  EXPECT_EQ("Quorral Syst\xE8mes", edition.publisher);  // UTF-8 in the file, ISO 8859-1 in the setup
  EXPECT_EQ(3u, edition.versionMajor);
  EXPECT_EQ(0u, edition.versionMinor);
  // Formed from the values given, as the sample edition's are from its own.
  EXPECT_EQ("Software\\Leafwork\\Quillmark Atlas, 7th Edition, 2014", edition.settingsKey);
  EXPECT_EQ("Quillmark Atlas (2014) Preview", edition.obsoleteShortcut);
  // Only the publisher is filled in, in both places. The year stays 2013 although the titles say
  // 2014: it is part of the default's own words, so an edition of another year has to give its own
  // notice.
  EXPECT_EQ("\xA9 2013 Quorral Syst\xE8mes. All rights reserved.\nQuillmark is a trade mark of Quorral Syst\xE8mes.",
            edition.notice);
  // Not formed from the titles: without a default_group key it keeps its fixed value.
  EXPECT_EQ("Quillmark", edition.defaultGroup);

  std::string manifest, error;
  // The manifest comes in with the sample's prefix, and only the prefix of the file names is
  // replaced. Comment, ids, methods and CRC names must come through unchanged.
  ASSERT_TRUE(EditionManifest("# items\n2000 0 PAYLOAD_CRC_1 Qa[Atlas-2013]1.dat\n2007 3 PAYLOAD_CRC_EXE Qa[Atlas-2013].exe\n",
                              edition, manifest, error))
      << error;
  EXPECT_EQ("# items\n2000 0 PAYLOAD_CRC_1 Qa[Atlas-2014]1.dat\n2007 3 PAYLOAD_CRC_EXE Qa[Atlas-2014].exe\n", manifest);

  // The application manifest: the setup's title as XML text (UTF-8), the version.
  edition.shortTitle = "Atlas & Gazetteer (2014) \xE9";
  ASSERT_TRUE(EditionApplicationManifest(
      "<assembly>\n  <assemblyIdentity type=\"win32\" name=\"Q\" version=\"2.202.0.0\"/>\n"
      "  <description>Setup - Quillmark Atlas (2013)</description>\n</assembly>\n",
      edition, manifest, error))
      << error;
  // "&" has to become "&amp;" to be valid XML, and the single byte E9 becomes C3 A9 in UTF-8. The
  // version 3.0 is filled up to the four parts of an assembly version, 3.0.0.0. The words "Setup -
  // " before the title are kept.
  EXPECT_EQ("<assembly>\n  <assemblyIdentity type=\"win32\" name=\"Q\" version=\"3.0.0.0\"/>\n"
            "  <description>Setup - Atlas &amp; Gazetteer (2014) \xC3\xA9</description>\n</assembly>\n",
            manifest);
  // A manifest with neither an identity nor a description to fill in is refused, not passed
  // through unchanged.
  EXPECT_FALSE(EditionApplicationManifest("<assembly/>", edition, manifest, error));
}

TEST(PackerEdition, EachBadValueIsRefusedWithOneMessageNamingIt) {
  const std::string longest = std::string(64, 'g');
  struct Case {
    std::string text;
    // The beginning of the error that is wanted, so a case may stop before the end of a long
    // message.
    std::string message;  // "" : accepted
  };
  // A refused value is quoted after its key; faults of the file's form begin with the line number.
  // Path sums count the separators: 83 + 1 + 9 ("Quillmark") + 1 + 151 + 14 (" Uninstall.lnk") =
  // 259. A full title of 164 fails on its shortcut's path, one of 256 on its own length, so the
  // length is tested first. The long publishers come with "notice = n" because the default notice
  // would be refused before them: 2 * 255 + 60 = 570 characters.
  const Case cases[] = {
      {"file_prefix = Qa<2014>", "file_prefix \"Qa<2014>\": a file name cannot hold the character '<'"},
      {"file_prefix = " + std::string(65, 'p'), "file_prefix \"" + std::string(65, 'p') + "\": 65 characters; at most 64"},
      {"short_title = Atlas: 2014", "short_title \"Atlas: 2014\": a file name cannot hold the character ':'"},
      {"short_title = Atlas\\2014", "short_title \"Atlas\\2014\": a file name cannot hold the character '\\'"},
      {"full_title = Atlas \"2014\"", "full_title \"Atlas \"2014\"\": a file name cannot hold the character '\"'"},
      {"obsolete_shortcut = Old/Atlas", "obsolete_shortcut \"Old/Atlas\": a file name cannot hold the character '/'"},
      {"obsolete_shortcut = Quillmark Atlas (2013) uninstall",
       "obsolete_shortcut \"Quillmark Atlas (2013) uninstall\": is the name of a shortcut that the installation makes"},
      {"default_group = Quill|mark", "default_group \"Quill|mark\": a file name cannot hold the character '|'"},
      {"default_group = " + longest, ""},
      {"default_group = " + longest + "g", "default_group \"" + longest + "g\": 65 characters; at most 64"},
      {"default_group = Quillmark.", "default_group \"Quillmark.\": a folder name cannot end with a space or a full stop"},
      {"default_group = com1", "default_group \"com1\": \"COM1\" is a device name"},
      {"default_group =", ""},  // no group: no shortcuts
      {"default_subpath = \\Quillmark", "default_subpath \"\\Quillmark\": a relative path of folder names"},
      {"default_subpath = Quillmark\\\\Atlas", "default_subpath \"Quillmark\\\\Atlas\": a relative path of folder names"},
      {"default_subpath = Quillmark/Atlas", "default_subpath \"Quillmark/Atlas\": separate the folders with backslashes"},
      {"default_subpath = Quillmark\\..\\Atlas", "default_subpath \"Quillmark\\..\\Atlas\": \"..\" is no folder name"},
      {"default_subpath = Quillmark\\Atlas?", "default_subpath \"Quillmark\\Atlas?\": a file name cannot hold the character '?'"},
      // The deepest file, "Qa[Atlas-2013]done.txt" (22), under 63 + "\" + sub-path + "\":
      // 172 characters of sub-path reach 259 exactly.
      {"default_subpath = " + std::string(100, 's') + "\\" + std::string(71, 's'), ""},
      {"default_subpath = " + std::string(100, 's') + "\\" + std::string(72, 's'),
       "default_subpath \"" + std::string(100, 's') + "\\" + std::string(72, 's') + "\": the deepest installed file, \"Qa[Atlas-2013]done.txt\" in the default folder under an application data folder "
       "of 63 characters, would have a path of 260 characters; a path holds at most 259"},
      // The shortcut "<short title> Uninstall.lnk" in "Quillmark" under 83 characters:
      // a short title of 151 characters reaches 259.
      {"short_title = " + std::string(151, 't') + "\nobsolete_shortcut = old", ""},
      {"short_title = " + std::string(152, 't') + "\nobsolete_shortcut = old",
       "short_title \"" + std::string(152, 't') + "\": the shortcut \"" + std::string(152, 't') +
           " Uninstall.lnk\" in the default group under a Programs folder of 83 characters would have a path of 260"},
      {"full_title = " + std::string(164, 'f'), "full_title \"" + std::string(164, 'f') + "\": a start-up shortcut"},
      {"settings_key = Leafwork\\Atlas", "settings_key \"Leafwork\\Atlas\": the key is a path under Software\\"},
      {"settings_key = Software\\\\Atlas", "settings_key \"Software\\\\Atlas\": a key path has no empty part"},
      {"settings_key = Software\\Atlas\\", "settings_key \"Software\\Atlas\\\": a key path has no empty part"},
      {"settings_key = software\\Microsoft\\Atlas", "settings_key \"software\\Microsoft\\Atlas\": the settings key is the "
                                                   "publisher's own"},
      {"settings_key = Software\\Leafwork\\Atlas 2014", ""},
      // Each length limit at its edge: the longest value that passes, then one more.
      {"file_prefix = " + std::string(64, 'p'), ""},
      {"publisher = " + std::string(255, 'u') + "\nnotice = n", ""},
      {"publisher = " + std::string(256, 'u') + "\nnotice = n",
       "publisher \"" + std::string(256, 'u') + "\": 256 characters; at most 255"},
      // The default notice names the publisher twice, with 60 characters of its own.
      {"publisher = " + std::string(97, 'u'), ""},
      {"publisher = " + std::string(98, 'u'),
       "notice \"\xC2\xA9 2013 " + std::string(98, 'u') + ". All rights reserved.\\nQuillmark is a trade mark of " +
           std::string(98, 'u') + ".\": 256 characters; at most 255"},
      {"notice = " + std::string(254, 'n') + "\\n", ""},  // "\n" is one character, the line break
      {"notice = " + std::string(255, 'n') + "\\n",
       "notice \"" + std::string(255, 'n') + "\\n\": 256 characters; at most 255"},
      // The start-up shortcut "<full title>.lnk" under 91 characters: 163 reach 259.
      {"full_title = " + std::string(163, 'f'), ""},
      {"full_title = " + std::string(256, 'f'), "full_title \"" + std::string(256, 'f') + "\": 256 characters; at most 255"},
      // The obsolete shortcut in "Quillmark" under 83 characters: 161 reach 259.
      {"obsolete_shortcut = " + std::string(161, 'o'), ""},
      {"obsolete_shortcut = " + std::string(162, 'o'),
       "obsolete_shortcut \"" + std::string(162, 'o') + "\": the shortcut \"" + std::string(162, 'o') +
           ".lnk\" in the default group under a Programs folder of 83 characters would have a path of 260 characters; "
           "a path holds at most 259"},
      // A part of the key path is a registry key name of at most 255 characters.
      {"settings_key = Software\\" + std::string(255, 'k') + "\\Atlas", ""},
      {"settings_key = Software\\" + std::string(256, 'k') + "\\Atlas",
       "settings_key \"Software\\" + std::string(256, 'k') + "\\Atlas\": a registry key name has at most 255 characters"},
      {"settings_key = Software\\Leafwork\\" + std::string(255, 'k'), ""},
      {"settings_key = Software\\Leafwork\\" + std::string(256, 'k'),
       "settings_key \"Software\\Leafwork\\" + std::string(256, 'k') + "\": a registry key name has at most 255 characters"},
      {"version = 2", "version \"2\": the form is MAJOR.MINOR"},
      {"version = 2.0202", "version \"2.0202\": the form is MAJOR.MINOR"},
      {"version = 65536.1", "version \"65536.1\": the form is MAJOR.MINOR"},
      {"version = 2.x", "version \"2.x\": the form is MAJOR.MINOR"},
      {"version = 2.3.4", "version \"2.3.4\": the form is MAJOR.MINOR"},
      {"version = 65535.0", ""},
      {"publisher =", "publisher \"\": is empty"},
      {"short_title =", "short_title \"\": is empty"},
      {"full_title = Atlas \xE2\x98\x83", "line 1: full_title holds the character U+2603, which the setup's texts"},
      {"notice = a\x01z", "line 1: notice holds the character U+0001"},
      {"notice = \xC3(", "line 1: notice is not UTF-8 text"},
      {"colour = blue", "line 1: unknown key \"colour\" (the keys are short_title, full_title, file_prefix"},
      {"version = 2.1\nversion = 2.2", "line 2: version is given twice"},
      {"# comment\nQuillmark Atlas", "line 2: not of the form key = value"},
  };
  for (const Case& c : cases) {
    // A new edition for each case, so that no value or message of the case before can carry over.
    Edition edition;
    std::string error;
    bool read = ReadEdition(c.text, PAYLOAD_NAMES, edition, error);
    if (c.message.empty()) {
      EXPECT_TRUE(read) << c.text << ": " << error;
      continue;
    }
    EXPECT_FALSE(read) << c.text;
    // Position 0 means that the error must open with the wanted text; finding it further in is not
    // enough.
    EXPECT_EQ(0u, error.find(c.message)) << c.text << "\n  gave: " << error << "\n  wanted: " << c.message;
    // A line break inside a value must be shown as the two characters "\n", as the refused notices
    // above expect, or the message would split.
    EXPECT_EQ(std::string::npos, error.find('\n')) << "not one line: " << error;
  }
}

TEST(PackerEdition, AnAgreementMustBeWholeRtfThatTheControlShowsWhole) {
  Bytes sample;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(std::string(SOURCE_DIR) + "/resources/agreement.rtf", sample, error)) << error;
  // The agreement that comes with the sources has to pass the same check as the made-up ones
  // below.
  EXPECT_TRUE(CheckAgreement(sample, error)) << error;

  // Leaves exactly one group open, the document's own; the font table closes both of its groups. A
  // case that should pass must therefore add the last "}", and "cut off" is reported with 1 open
  // group. The space after \f0 ends the control word and is not text.
  const std::string head = "{\\rtf1\\ansi{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 ";
  struct Case {
    std::string rtf;
    std::string message;  // "" : accepted
  };
  // \par counts as one character: 32766 + 1 = 32767 just fits, and 32767 + 1 = 32768 does not. In
  // the last case only 2 * 16000 = 32000 characters count; with the generator and the title it
  // would be 73000. After the closing brace a line break is allowed but further text is not, and
  // \{ and \} neither open nor close a group.
  const Case cases[] = {
      {"The agreement as plain text.", "is not Rich Text Format (it must begin with {\\rtf)"},
      {"", "is not Rich Text Format"},
      {head + "cut off", "ends inside a group (1 '{' without their '}')"},
      {head + "{\\b one} two\\par}\r\n", ""},
      {head + "braces \\{ and \\} as text}", ""},
      {head + "closed} twice}", "goes on after the document's group has closed"},
      {"{\\rtf1 a}} b", "goes on after the document's group has closed"},
      // 32767 characters of text fit the rich edit control; one more does not. Font
      // tables, hidden destinations and line breaks in the file count for nothing.
      {head + std::string(32766, 'x') + "\\par}", ""},
      {head + std::string(32767, 'x') + "\\par}", "holds about 32768 characters of text; the agreement dialog's rich edit "
                                                  "control shows at most 32767"},
      {head + "{\\*\\generator " + std::string(40000, 'g') + "}{\\info{\\title " + std::string(1000, 'i') + "}}" +
           std::string(16000, 'x') + "\r\n" + std::string(16000, 'x') + "}",
       ""},
  };
  for (const Case& c : cases) {
    bool good = CheckAgreement(AsBytes(c.rtf), error);
    // Some cases run to tens of thousands of characters, so a failure shows only the first 60. The
    // common head takes 44 of them, which leaves 16 to tell the cases apart.
    std::string shown = c.rtf.substr(0, 60);
    if (c.message.empty()) {
      EXPECT_TRUE(good) << shown << ": " << error;
      continue;
    }
    EXPECT_FALSE(good) << shown;
    EXPECT_EQ(0u, error.find(c.message)) << shown << "\n  gave: " << error;
  }
}
