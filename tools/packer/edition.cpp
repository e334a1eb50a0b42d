#include "tools/packer/edition.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "install/install_state.h"
#include "install/item_names.h"

// Serves both as the default of file_prefix and as the text that EditionManifest replaces in the
// manifest. The manifest's file names must therefore begin with exactly this; changing one without
// the other makes every edition fail.
const char DEFAULT_FILE_PREFIX[] = "Qa[Atlas-2013]";

namespace {

// The engine's paths live in 260-byte buffers (PATH_CAPACITY of install/file_util.h):
// at most 259 characters and the terminator.
constexpr size_t LONGEST_PATH = 259;
// FolderCapacity (start-up) leaves room for at least this many characters of a name.
constexpr size_t SHORTEST_NAME_ROOM = 12;
// The longest folders the defaults go under, with a user name of 20 characters (the
// most Windows allows): the application data folder of Windows XP ("C:\Documents and
// Settings\<user>\Application Data"), longer than Program Files; the user's Programs
// folder of Windows Vista and later ("C:\Users\<user>\AppData\Roaming\Microsoft\Windows
// \Start Menu\Programs"), and its Startup folder, where the uninstall looks for a
// start-up shortcut named after the full title.
constexpr size_t LONGEST_APPDATA_FOLDER = 63;
// "C:\Users\" has 9 characters, the user name 20 and "\AppData\Roaming\Microsoft\Windows\Start
// Menu\Programs" 54, together 83.
constexpr size_t LONGEST_PROGRAMS_FOLDER = 83;
constexpr size_t LONGEST_STARTUP_FOLDER = LONGEST_PROGRAMS_FOLDER + 8;  // "\Startup"
constexpr size_t SHORTCUT_EXTENSION = 4;                                // ".lnk"
// A registry key name (one part of a key path) has at most 255 characters.
constexpr size_t LONGEST_KEY_NAME = 255;
// A version part is a 16-bit number, as in a version resource.
constexpr uint32_t LARGEST_VERSION_PART = 65535;
// Counted in characters, which are single bytes once a value is ISO 8859-1.
constexpr size_t LONGEST_PREFIX = 64;
constexpr size_t LONGEST_TEXT = 255;

// Keys in the order the defaults are formed: a default names earlier keys as {key}.
struct EditionKey {
  const char* key;
  // A pointer to member, so that ReadEdition can fill whichever field a row names without a branch
  // for each key.
  std::string Edition::*value;
  const char* byDefault;  // UTF-8
};
// Order matters: settings_key uses full_title, obsolete_shortcut uses short_title and notice uses
// publisher. If a row stood before the one it names, a default not yet formed would be inserted as
// empty text. ReadEdition also uses a row's position as the index of its "given" flag.
const EditionKey EDITION_KEYS[] = {
    {"short_title", &Edition::shortTitle, "Quillmark Atlas (2013)"},
    {"full_title", &Edition::fullTitle, "Quillmark Atlas, 6th Edition, 2013"},
    {"file_prefix", &Edition::filePrefix, DEFAULT_FILE_PREFIX},
    {"publisher", &Edition::publisher, "Quorral Systems"},
    {"default_group", &Edition::defaultGroup, "Quillmark"},
    {"default_subpath", &Edition::defaultSubpath, "Quillmark\\Atlas\\Sixth\\2013"},
    {"settings_key", &Edition::settingsKey, "Software\\Leafwork\\{full_title}"},
    {"version", &Edition::version, "2.202"},
    {"obsolete_shortcut", &Edition::obsoleteShortcut, "{short_title} Preview"},
    {"notice", &Edition::notice,
     "\xC2\xA9 2013 {publisher}. All rights reserved.\\nQuillmark is a trade mark of {publisher}."},
};

bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// Turns ISO 8859-1 into UTF-8 between quotes. Two bytes are enough for any value up to 0xFF: 0xA9
// becomes 0xC2 0xA9. A line feed is shown as \n, the form in which the edition file gives it.
// Quotes inside the value are not escaped. CmakeString and EditionApplicationManifest use this for
// the conversion and strip the outer quotes.
std::string Quoted(const std::string& latin1) {
  std::string utf8 = "\"";
  for (unsigned char c : latin1) {
    if (c == '\n') {
      utf8 += "\\n";
    } else if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8 + "\"";
}

// The carriage return is trimmed as well, so that lines ending in CR LF read the same as lines
// ending in LF. Text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// UTF-8 to ISO 8859-1; "\n" becomes a line feed where lineBreaks is set.
bool ToLatin1(const std::string& utf8, bool lineBreaks, std::string& latin1, std::string& why) {
  latin1.clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    size_t length = 1;
    if (c >= 0x80) {
      // The lead byte gives the sequence's length and the first bits of the code. For 0xC2 0xA9
      // the length is 2 and the code starts as 2; the next byte makes it (2 << 6) | 0x29 = 0xA9.
      if ((c & 0xE0) == 0xC0) length = 2, code = c & 0x1F;
      else if ((c & 0xF0) == 0xE0) length = 3, code = c & 0x0F;
      else if ((c & 0xF8) == 0xF0) length = 4, code = c & 0x07;
      else return Fail(why, "is not UTF-8 text");
      // Must come before the loop below, which would otherwise read past the end of a sequence
      // that is cut short.
      if (i + length > utf8.size()) return Fail(why, "is not UTF-8 text");
      for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(utf8[i + k]);
        if ((next & 0xC0) != 0x80) return Fail(why, "is not UTF-8 text");
        code = (code << 6) | (next & 0x3F);
      }
    }
    // Looks for the two characters backslash and n. Only notice is converted with lineBreaks set;
    // in a path such as Software\new the same pair is a separator and a letter and has to stay.
    if (lineBreaks && c == '\\' && i + 1 < utf8.size() && utf8[i + 1] == 'n') {
      latin1 += '\n';
      i += 2;
      continue;
    }
    // Refuses both ranges of control characters and everything above 0xFF. The later checks rely
    // on this: no value holds a control character except for the line feeds of notice.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0xFF) {
      char shown[16];
      std::snprintf(shown, sizeof shown, "U+%04X", code);
      return Fail(why, std::string("holds the character ") + shown +
                           ", which the setup's texts (ISO 8859-1) cannot show; use characters of U+0020 to U+007E "
                           "and U+00A0 to U+00FF");
    }
    latin1 += static_cast<char>(code);
    i += length;
  }
  return true;
}

// The default with {key} replaced by the values formed before it.
std::string FormDefault(std::string text, const Edition& formed) {
  // Goes through the table in order. A mark that matches no key is left in the text as it stands.
  for (const EditionKey& row : EDITION_KEYS) {
    std::string mark = std::string("{") + row.key + "}";
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), formed.*row.value);
  }
  return text;
}

// --- The checks --------------------------------------------------------------------------

// What no file or folder name may hold; empty when the name is one.
std::string NameFault(const std::string& name) {
  // Returns a message instead of setting error, so that the callers can add the key and the value.
  // Control characters need no test here, as ToLatin1 has already refused them.
  for (char c : name) {
    if (std::string("\\/:*?\"<>|").find(c) != std::string::npos) {
      return std::string("a file name cannot hold the character '") + c + "'";
    }
  }
  if (name.empty()) return "is empty";
  return "";
}

// A folder name: also not ending in a space or a full stop (Windows drops them) and
// not a device name.
std::string FolderNameFault(const std::string& name) {
  std::string fault = NameFault(name);
  if (!fault.empty()) return fault;
  // back() needs a non-empty name, which NameFault has just ensured.
  if (name.back() == ' ' || name.back() == '.') return "a folder name cannot end with a space or a full stop";
  // Windows ignores the extension of a device name, so only the part before the first full stop is
  // compared: "nul.txt" gives "NUL". Without a full stop the whole name is taken.
  std::string base = name.substr(0, name.find('.'));
  std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return std::toupper(c); });
  static const char* const DEVICES[] = {"CON", "PRN", "AUX", "NUL"};
  bool device = std::find(std::begin(DEVICES), std::end(DEVICES), base) != std::end(DEVICES);
  // Takes COM1 to COM9 and LPT1 to LPT9. COM0 fails the digit range and COM10 the length test, so
  // both remain usable names.
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
      base[3] <= '9') {
    device = true;
  }
  if (device) return "\"" + base + "\" is a device name, which Windows does not give to a folder";
  return "";
}

// Gives the messages their common shape, key "value": fault, with the value as UTF-8.
bool ValueFails(const char* key, const std::string& value, const std::string& fault, std::string& error) {
  return Fail(error, std::string(key) + " " + Quoted(value) + ": " + fault);
}

bool CheckName(const char* key, const std::string& value, std::string& error) {
  std::string fault = NameFault(value);
  if (!fault.empty()) return ValueFails(key, value, fault, error);
  return true;
}

// size() counts characters here because each ISO 8859-1 character is one byte. A value of exactly
// the longest length passes.
bool CheckLength(const char* key, const std::string& value, size_t longest, std::string& error) {
  if (value.size() > longest) {
    return ValueFails(key, value, std::to_string(value.size()) + " characters; at most " + std::to_string(longest),
                      error);
  }
  return true;
}

// Splits the text at the first full stop and stores the two numbers in the edition: "2.202" gives
// 2 and 202. The edition is changed only after both parts have passed.
bool CheckVersion(Edition& edition, std::string& error) {
  const std::string& text = edition.version;
  uint32_t parts[2] = {0, 0};
  size_t dot = text.find('.');
  // Without a full stop the second field is empty and fails the digit test. With "1.2.3" it is
  // "2.3", which fails as well.
  std::string fields[2] = {text.substr(0, dot), dot == std::string::npos ? "" : text.substr(dot + 1)};
  for (int i = 0; i < 2; ++i) {
    const std::string& field = fields[i];
    // Five digits at most, so std::stoul below cannot overflow. The conversion is reached only
    // when this test holds, as it would throw on text without digits.
    bool digits = !field.empty() && field.size() <= 5 &&
                  std::all_of(field.begin(), field.end(), [](unsigned char c) { return std::isdigit(c); });
    if (!digits || (field.size() > 1 && field[0] == '0') || std::stoul(field) > LARGEST_VERSION_PART) {
      return ValueFails("version", text,
                        "the form is MAJOR.MINOR, two numbers of 0 to 65535 without leading zeros (e.g. 2.202): "
                        "DisplayVersion shows it, VersionMajor and VersionMinor hold the two numbers",
                        error);
    }
    parts[i] = static_cast<uint32_t>(std::stoul(field));
  }
  edition.versionMajor = parts[0];
  edition.versionMinor = parts[1];
  return true;
}

// Cuts the path at each backslash and tests every part as a folder name.
bool CheckSubpath(const Edition& edition, std::string& error) {
  const std::string& path = edition.defaultSubpath;
  if (path.empty()) return ValueFails("default_subpath", path, "is empty", error);
  if (path.find('/') != std::string::npos) {
    return ValueFails("default_subpath", path, "separate the folders with backslashes, not '/'", error);
  }
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string fault;
    // One test covers three mistakes: a leading, a doubled or a trailing backslash each leaves an
    // empty part. For "a\" the last part starts at the end of the string, where substr still works
    // and gives "".
    if (part.empty()) {
      fault = "a relative path of folder names, without a leading, trailing or double backslash";
    } else if (part == "." || part == "..") {
      fault = "\"" + part + "\" is no folder name";
    } else {
      fault = FolderNameFault(part);
    }
    if (!fault.empty()) return ValueFails("default_subpath", path, fault, error);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

bool CheckSettingsKey(const Edition& edition, std::string& error) {
  const std::string& key = edition.settingsKey;
  std::string first = key.substr(0, key.find('\\'));
  // Registry key names ignore case, so SOFTWARE\X is accepted like Software\X. The value itself
  // keeps the spelling it was given.
  std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
  // The backslash is required too: "Software" alone has the right first part but names no key
  // below it.
  if (first != "software" || key.find('\\') == std::string::npos) {
    return ValueFails("settings_key", key, "the key is a path under Software\\ (e.g. Software\\Leafwork\\<title>)",
                      error);
  }
  size_t start = 0;
  while (true) {
    size_t end = key.find('\\', start);
    std::string part = key.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty()) return ValueFails("settings_key", key, "a key path has no empty part (no double or trailing "
                                                             "backslash)", error);
    // The limit holds for each part on its own, not for the whole path.
    if (part.size() > LONGEST_KEY_NAME) {
      return ValueFails("settings_key", key, "a registry key name has at most 255 characters", error);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::string lower = key;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lower.rfind("software\\microsoft\\", 0) == 0) {
    return ValueFails("settings_key", key, "the settings key is the publisher's own, not one under "
                                           "Software\\Microsoft", error);
  }
  return true;
}

// The deepest paths the engine forms from the values: every installed file in the
// default folder under the longest application data folder, and every shortcut in the
// default group under the longest Programs folder.
bool CheckPathDepth(const Edition& edition, const std::vector<std::string>& payloadNames, std::string& error) {
  // The payload names arrive without their prefix, like the three suffixes added here for files
  // that are not in the payload. Each is measured with the edition's own prefix in front.
  std::vector<std::string> suffixes = payloadNames;
  suffixes.insert(suffixes.end(), {UNINSTALLER_NAME_SUFFIX, INI_FILE_NAME_SUFFIX, MARKER_NAME_SUFFIX});
  std::string deepest = edition.filePrefix;
  for (const std::string& suffix : suffixes) {
    if (edition.filePrefix.size() + suffix.size() > deepest.size()) deepest = edition.filePrefix + suffix;
  }
  // Even when all names are shorter, 12 characters are kept free, since the engine's folder limit
  // reserves at least that many.
  size_t room = std::max(SHORTEST_NAME_ROOM, deepest.size());
  // The two ones are the backslashes around the sub-path. The default sub-path has 26 characters,
  // so the depth is 63 + 1 + 26 + 1 = 91 plus the name, which leaves 168 characters for the
  // longest name.
  size_t depth = LONGEST_APPDATA_FOLDER + 1 + edition.defaultSubpath.size() + 1 + room;
  if (depth > LONGEST_PATH) {
    return ValueFails("default_subpath", edition.defaultSubpath,
                      "the deepest installed file, " + Quoted(deepest) + " in the default folder under an "
                          "application data folder of " + std::to_string(LONGEST_APPDATA_FOLDER) +
                          " characters, would have a path of " + std::to_string(depth) +
                          " characters; a path holds at most " + std::to_string(LONGEST_PATH) +
                          ": shorten the sub-path or file_prefix",
                      error);
  }
  struct Shortcut {
    const char* key;           // the value the shortcut's name comes from
    const std::string* value;
    std::string name;
  };
  // The shortcut named by the short title alone needs no row, since the same name with the
  // uninstall suffix is at least as long.
  const Shortcut shortcuts[] = {
      {"short_title", &edition.shortTitle, edition.shortTitle + UNINSTALL_SHORTCUT_SUFFIX},
      {"obsolete_shortcut", &edition.obsoleteShortcut, edition.obsoleteShortcut},
  };
  for (const Shortcut& shortcut : shortcuts) {
    // With the defaults the obsolete shortcut has 30 characters and the group 9: 83 + 1 + 9 + 1 +
    // 30 + 4 = 128, well below 259.
    size_t length = LONGEST_PROGRAMS_FOLDER + 1 + edition.defaultGroup.size() + 1 + shortcut.name.size() +
                    SHORTCUT_EXTENSION;
    if (length > LONGEST_PATH) {
      return ValueFails(shortcut.key, *shortcut.value,
                        "the shortcut " + Quoted(shortcut.name + ".lnk") + " in the default group under a Programs "
                            "folder of " + std::to_string(LONGEST_PROGRAMS_FOLDER) + " characters would have a "
                            "path of " + std::to_string(length) + " characters; a path holds at most " +
                            std::to_string(LONGEST_PATH),
                        error);
    }
  }
  // Stricter than the key name limit in CheckEdition: 91 + 1 + 4 leaves 163 characters for the
  // full title. The default of 34 gives 130.
  size_t startup = LONGEST_STARTUP_FOLDER + 1 + edition.fullTitle.size() + SHORTCUT_EXTENSION;
  if (startup > LONGEST_PATH) {
    return ValueFails("full_title", edition.fullTitle,
                      "a start-up shortcut of that name under a Startup folder of " +
                          std::to_string(LONGEST_STARTUP_FOLDER) + " characters would have a path of " +
                          std::to_string(startup) + " characters; a path holds at most " +
                          std::to_string(LONGEST_PATH),
                      error);
  }
  return true;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Runs after all values, given or default, are in place, and stops at the first fault. The edition
// is not const because CheckVersion fills in versionMajor and versionMinor, which the header and
// the application manifest need.
bool CheckEdition(Edition& edition, const std::vector<std::string>& payloadNames, std::string& error) {
  // Names of files and shortcuts; the short title also names the start-up mutex and the
  // pipe, which take no backslash (NameFault refuses it).
  if (!CheckName("short_title", edition.shortTitle, error) || !CheckName("full_title", edition.fullTitle, error) ||
      !CheckLength("full_title", edition.fullTitle, LONGEST_KEY_NAME, error) ||
      !CheckName("file_prefix", edition.filePrefix, error) ||
      !CheckLength("file_prefix", edition.filePrefix, LONGEST_PREFIX, error) ||
      !CheckName("obsolete_shortcut", edition.obsoleteShortcut, error)) {
    return false;
  }
  if (edition.publisher.empty()) return ValueFails("publisher", edition.publisher, "is empty", error);
  if (!CheckLength("publisher", edition.publisher, LONGEST_TEXT, error) ||
      !CheckLength("notice", edition.notice, LONGEST_TEXT, error)) {
    return false;
  }
  // An empty group is allowed: the installation then makes no shortcuts.
  if (!edition.defaultGroup.empty()) {
    // FolderNameFault refuses an empty name, hence the test around this call, which lets an empty
    // group through.
    std::string fault = FolderNameFault(edition.defaultGroup);
    if (!fault.empty()) return ValueFails("default_group", edition.defaultGroup, fault, error);
  }
  if (!CheckLength("default_group", edition.defaultGroup, GROUP_LIMIT, error)) return false;
  // Case is ignored because Windows file names ignore it: an obsolete name differing only in case
  // would still be the new shortcut's file.
  if (SameIgnoringCase(edition.obsoleteShortcut, edition.shortTitle) ||
      SameIgnoringCase(edition.obsoleteShortcut, edition.shortTitle + UNINSTALL_SHORTCUT_SUFFIX)) {
    return ValueFails("obsolete_shortcut", edition.obsoleteShortcut,
                      "is the name of a shortcut that the installation makes, which it would then delete", error);
  }
  // CheckPathDepth comes last, so that a malformed sub-path is reported for its form rather than
  // for its length.
  return CheckSubpath(edition, error) && CheckSettingsKey(edition, error) && CheckVersion(edition, error) &&
         CheckPathDepth(edition, payloadNames, error);
}

// A C string literal of ISO 8859-1 bytes: quotes and backslashes escaped, every byte
// outside printable ASCII as a three-digit octal escape (which takes no further digit).
std::string CString(const std::string& bytes) {
  // For example, a line feed becomes \012 and the byte 0xA9 becomes \251.
  std::string text = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // c is unsigned, so the longest escape is \377: four characters and the terminator.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

// A CMake bracket argument of the value as UTF-8, with a level of '=' that the value
// does not close.
std::string CmakeString(const std::string& latin1) {
  // Takes the UTF-8 form from Quoted and drops the quotes it adds at both ends.
  std::string utf8 = Quoted(latin1).substr(1);
  utf8.pop_back();
  // The search covers the value together with its closing bracket, so it also catches a value
  // whose end merges with the bracket. For a]= the text a]=]=] closes too early at level "=", so
  // the level grows and the result is [==[a]=]==].
  std::string level = "=";
  while ((utf8 + "]" + level + "]").find("]" + level + "]") != utf8.size()) level += "=";
  return "[" + level + "[" + utf8 + "]" + level + "]";
}

}  // namespace

// Reads the lines first, then forms the missing defaults, then checks everything together. Empty
// text is valid and gives the default edition. On failure the edition may be partly filled and
// must not be used.
bool ReadEdition(const std::string& text, const std::vector<std::string>& payloadNames, Edition& edition,
                 std::string& error) {
  // Clears values left by an earlier use, since the defaults are formed from whatever the fields
  // hold.
  edition = Edition();
  // Kept apart from the values so that a key given with an empty value is not taken for a missing
  // one: "default_group =" means no group, not the default group.
  std::vector<bool> given(std::size(EDITION_KEYS), false);
  size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a line feed.
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    ++number;
    // The mark has to go before the tests below, or a first line holding a comment would not be
    // seen as one. It is trimmed again because blanks may follow the mark.
    if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line = Trim(line.substr(3));  // a UTF-8 mark
    if (line.empty() || line[0] == '#') continue;
    std::string where = "line " + std::to_string(number) + ": ";
    // Only the first '=' separates, so a value may itself contain one.
    size_t equals = line.find('=');
    if (equals == std::string::npos) return Fail(error, where + "not of the form key = value");
    std::string key = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
    auto row = std::find_if(std::begin(EDITION_KEYS), std::end(EDITION_KEYS),
                            [&](const EditionKey& r) { return key == r.key; });
    if (row == std::end(EDITION_KEYS)) {
      std::string keys;
      for (const EditionKey& r : EDITION_KEYS) keys += (keys.empty() ? "" : ", ") + std::string(r.key);
      return Fail(error, where + "unknown key \"" + key + "\" (the keys are " + keys + ")");
    }
    size_t index = static_cast<size_t>(row - std::begin(EDITION_KEYS));
    if (given[index]) return Fail(error, where + key + " is given twice");
    given[index] = true;
    std::string why;
    // notice is the one key whose \n pairs become line feeds.
    if (!ToLatin1(value, row->value == &Edition::notice, edition.*row->value, why)) {
      return Fail(error, where + key + " " + why);
    }
  }
  // A default's text is UTF-8 with {key} marks (ASCII), which are replaced once it is
  // ISO 8859-1 like the values.
  for (size_t i = 0; i < std::size(EDITION_KEYS); ++i) {
    if (given[i]) continue;
    const EditionKey& row = EDITION_KEYS[i];
    std::string latin1, why;
    // The conversion has to come before the marks are replaced. The inserted values are already
    // ISO 8859-1, and a byte such as 0xE9 in one of them would be refused as broken UTF-8.
    if (!ToLatin1(row.byDefault, row.value == &Edition::notice, latin1, why)) {
      return Fail(error, std::string("the default of ") + row.key + " " + why);
    }
    // An inserted value may come from the edition file: a given full_title also changes the
    // default settings_key.
    edition.*row.value = FormDefault(latin1, edition);
  }
  // Defaults pass through the same checks as given values, as a given file_prefix or title can
  // make a combination with them too long.
  return CheckEdition(edition, payloadNames, error);
}

namespace {

// The rich edit control (1.0) holds at most this many characters unless it is given
// another limit (EM_EXLIMITTEXT), which the agreement dialog does not do: the rest of a
// longer text would not be shown.
constexpr size_t RICH_EDIT_TEXT_LIMIT = 32767;

// Destinations whose groups hold no text of the document.
const char* const HIDDEN_DESTINATIONS[] = {
    "fonttbl",   "colortbl",  "stylesheet", "info",     "pict",      "object",     "header",
    "footer",    "headerl",   "headerr",    "footerl",  "footerr",   "listtable",  "listoverridetable",
    "rsidtbl",   "generator", "themedata",  "colorschememapping", "datastore", "latentstyles",
    "xmlnstbl",  "filetbl",   "revtbl",     "fldinst",
};
// Control words that stand for one character of text.
const char* const CHARACTER_WORDS[] = {"par", "line", "tab", "sect", "page", "cell", "row", "emdash", "endash",
                                       "bullet", "lquote", "rquote", "ldblquote", "rdblquote", "u"};

// Compares whole words and respects case, as RTF control words do; "Par" is not "par".
bool IsOneOf(const std::string& word, const char* const* first, const char* const* last) {
  return std::find_if(first, last, [&](const char* w) { return word == w; }) != last;
}

}  // namespace

// Makes one pass over the bytes, following braces and control words without interpreting the
// formatting. In {\rtf1 Hi\par} it counts three characters: H, i and the paragraph end.
bool CheckAgreement(const Bytes& rtf, std::string& error) {
  static const char START[] = "{\\rtf";
  // The size of START includes its terminator, hence the minus one: five bytes are compared.
  if (rtf.size() < sizeof START - 1 || !std::equal(START, START + sizeof START - 1, rtf.begin())) {
    return Fail(error, "is not Rich Text Format (it must begin with {\\rtf): save the agreement as an RTF document");
  }
  // Walks the groups and counts the characters of text (an upper bound: a \u
  // character's stand-in is counted too).
  size_t depth = 0, hiddenFrom = 0, characters = 0, end = rtf.size();
  // True only for the token straight after a '{', where a destination word or \* decides what the
  // group is. hiddenFrom holds the depth of the outermost hidden group, or 0 while text is shown.
  bool groupStart = false;
  for (size_t i = 0; i < end; ++i) {
    unsigned char c = rtf[i];
    bool shown = hiddenFrom == 0;
    if (c == '{') {
      ++depth;
      groupStart = true;
      continue;
    }
    bool atGroupStart = groupStart;
    groupStart = false;
    if (c == '}') {
      if (depth == 0) return Fail(error, "has a '}' that closes no group (at byte " + std::to_string(i) + ")");
      // Only the end of the group that started the hiding shows text again. Groups nested in it
      // have a greater depth and leave hiddenFrom alone.
      if (depth == hiddenFrom) hiddenFrom = 0;
      // The outermost group ends the document; only white space and zero bytes may follow it.
      if (--depth == 0) {
        for (size_t k = i + 1; k < end; ++k) {
          if (!std::isspace(rtf[k]) && rtf[k] != 0) {
            return Fail(error, "goes on after the document's group has closed (at byte " + std::to_string(k) + ")");
          }
        }
        break;
      }
      continue;
    }
    if (depth == 0) break;  // not reached: the file begins with '{'
    if (c != '\\') {
      // Bare line ends in RTF are only source formatting; a paragraph end comes as \par.
      if (c != '\r' && c != '\n' && shown) ++characters;
      continue;
    }
    if (++i >= end) break;
    c = rtf[i];
    // A backslash before a non-letter is a control symbol of one character, without a parameter or
    // a closing space.
    if (!std::isalpha(c)) {
      // \* marks a destination that a reader may skip, so its group counts as hidden. The test of
      // shown keeps a nested \* from replacing the outer group's depth, which would end the hiding
      // too early.
      if (c == '*' && atGroupStart && shown) hiddenFrom = depth;
      if (c == '\'') {
        // \'hh is one character given by two hexadecimal digits. This moves to the second digit,
        // and the loop's own step goes past it.
        i += 2;
        if (shown) ++characters;
      } else if (std::string("{}\\~_-").find(static_cast<char>(c)) != std::string::npos && shown) {
        ++characters;
      }
      continue;
    }
    std::string word;
    while (i < end && std::isalpha(rtf[i])) word += static_cast<char>(rtf[i++]);
    std::string parameter;
    // The parameter is an optional minus sign followed by digits, directly after the word.
    if (i < end && (rtf[i] == '-' || std::isdigit(rtf[i]))) {
      do parameter += static_cast<char>(rtf[i++]);
      while (i < end && std::isdigit(rtf[i]));
    }
    // Here i stands just after the word and its parameter. Stepping back makes the loop's
    // increment land on that same byte, so a brace or backslash following the word is not lost.
    if (i >= end || rtf[i] != ' ') --i;  // a space ends the word; anything else is read next
    // The bytes after \bin are raw data in which braces mean nothing. For \bin5 and a space, i
    // stands on the space, five more reach the last data byte, and the loop's step leaves it.
    if (word == "bin" && !parameter.empty() && parameter[0] != '-') {
      i += std::stoull(parameter);  // binary data
      continue;
    }
    // Such a word counts only as the first token of its group. hiddenFrom is set once, at the
    // outermost hidden group, for the same reason as with \*.
    if (atGroupStart && shown && IsOneOf(word, std::begin(HIDDEN_DESTINATIONS), std::end(HIDDEN_DESTINATIONS))) {
      hiddenFrom = depth;
    } else if (shown && IsOneOf(word, std::begin(CHARACTER_WORDS), std::end(CHARACTER_WORDS))) {
      ++characters;
    }
  }
  // Reached with open groups when the bytes run out before the outermost '}'.
  if (depth != 0) {
    return Fail(error, "ends inside a group (" + std::to_string(depth) +
                           " '{' without their '}'): the document is cut off or no RTF");
  }
  // The count is an upper bound, so a text very close to the limit can be refused although it
  // would just fit.
  if (characters > RICH_EDIT_TEXT_LIMIT) {
    return Fail(error, "holds about " + std::to_string(characters) + " characters of text; the agreement dialog's " +
                           "rich edit control shows at most " + std::to_string(RICH_EDIT_TEXT_LIMIT) +
                           ": shorten the agreement");
  }
  return true;
}

// Works on the text instead of parsed items, so that comments, blank lines and spacing survive.
// With file_prefix "My", a row ending in Qa[Atlas-2013].abc ends in My.abc. With the default
// prefix the output equals the input.
bool EditionManifest(const std::string& manifest, const Edition& edition, std::string& out, std::string& error) {
  // Item rows are "<id> <method> <CRC macro> <file name>"; the file name is the rest.
  out.clear();
  size_t pos = 0;
  int number = 0;
  while (pos < manifest.size()) {
    size_t end = manifest.find('\n', pos);
    if (end == std::string::npos) end = manifest.size();
    std::string line = manifest.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos && line[first] != '#') {
      size_t name = first;
      // Each turn skips one field and the blanks after it; after three turns, name stands on the
      // file name. A row with too few fields gives npos and is refused below.
      for (int field = 0; field < 3 && name != std::string::npos; ++field) {
        name = line.find_first_of(" \t", name);
        if (name != std::string::npos) name = line.find_first_not_of(" \t", name);
      }
      if (name == std::string::npos || line.compare(name, std::strlen(DEFAULT_FILE_PREFIX), DEFAULT_FILE_PREFIX) != 0) {
        return Fail(error, "line " + std::to_string(number) + ": the file name does not begin with " +
                               DEFAULT_FILE_PREFIX);
      }
      line.replace(name, std::strlen(DEFAULT_FILE_PREFIX), edition.filePrefix);
    }
    out += line;
    // A line feed is added only where the input had one, so a last line without one stays that
    // way.
    if (end < manifest.size()) out += '\n';
  }
  return true;
}

// Replaces the description's text and the assembly's version, and leaves the rest of the manifest
// as it was.
bool EditionApplicationManifest(const std::string& manifest, const Edition& edition, std::string& out,
                                std::string& error) {
  out = manifest;
  // The description: the setup's title, as XML text (UTF-8).
  std::string title = Quoted("Setup - " + edition.shortTitle), text;
  // Skips the quotes that Quoted adds. Only the characters special in element text are escaped;
  // since '<' is among them, the title cannot look like a tag to the searches below.
  for (char c : title.substr(1, title.size() - 2)) {
    if (c == '&') text += "&amp;";
    else if (c == '<') text += "&lt;";
    else if (c == '>') text += "&gt;";
    else text += c;
  }
  // The first opening and closing tags are taken; the replacement covers only what lies between
  // them.
  size_t open = out.find("<description>"), close = out.find("</description>");
  if (open == std::string::npos || close == std::string::npos || close < open) {
    return Fail(error, "the application manifest has no <description>");
  }
  open += std::strlen("<description>");
  out.replace(open, close - open, text);
  // Searched after the description has been replaced, as that moves the positions. Starting at the
  // element passes over the version attribute of an XML declaration, and a search that fails hands
  // npos on to the next one.
  size_t identity = out.find("<assemblyIdentity");
  size_t version = identity == std::string::npos ? identity : out.find(" version=\"", identity);
  size_t end = version == std::string::npos ? version : out.find('"', version + std::strlen(" version=\""));
  // A '>' before the closing quote means that the version found belongs to a later element, not to
  // this assemblyIdentity.
  if (end == std::string::npos || out.find('>', identity) < end) {
    return Fail(error, "the application manifest's assemblyIdentity has no version");
  }
  version += std::strlen(" version=\"");
  // Windows expects four parts here, so 2.202 becomes 2.202.0.0. The numbers come from
  // CheckVersion, so ReadEdition must have succeeded.
  out.replace(version, end - version,
              std::to_string(edition.versionMajor) + "." + std::to_string(edition.versionMinor) + ".0.0");
  return true;
}

std::string FormatEditionHeader(const Edition& edition, const std::string& agreementPath,
                                const std::string& applicationManifestPath, const std::string& source) {
  std::string text =
      "// Generated by the packer (packer edition): the edition's values, for base/build_constants.h,\n"
      "// and the agreement text's file for the resource script. From " + source + ".\n#pragma once\n\n";
  struct Macro {
    const char* name;
    std::string value;
  };
  const Macro macros[] = {
      {"FILE_PREFIX", CString(edition.filePrefix)},
      {"SHORT_TITLE", CString(edition.shortTitle)},
      {"FULL_TITLE", CString(edition.fullTitle)},
      {"PUBLISHER_NAME", CString(edition.publisher)},
      {"EDITION_DEFAULT_GROUP", CString(edition.defaultGroup)},
      {"EDITION_DEFAULT_SUBPATH", CString(edition.defaultSubpath)},
      {"EDITION_SETTINGS_KEY", CString(edition.settingsKey)},
      {"EDITION_DISPLAY_VERSION", CString(edition.version)},
      {"EDITION_VERSION_MAJOR", std::to_string(edition.versionMajor)},
      {"EDITION_VERSION_MINOR", std::to_string(edition.versionMinor)},
      {"EDITION_OBSOLETE_SHORTCUT", CString(edition.obsoleteShortcut)},
      {"EDITION_NOTICE_LINE", CString(edition.notice)},
      {"AGREEMENT_FILE", CString(agreementPath)},
      {"APPLICATION_MANIFEST_FILE", CString(applicationManifestPath)},
  };
  for (const Macro& macro : macros) text += std::string("#define ") + macro.name + " " + macro.value + "\n";
  return text;
}

// Bracket arguments are used because CMake expands neither variables nor escapes inside them, so a
// '$' in a title stays as it is. The default prefix comes out as [=[Qa[Atlas-2013]]=].
std::string FormatEditionCmake(const Edition& edition) {
  return "# Generated by the packer (packer edition): the values the signing step names.\n"
         "set(EDITION_SHORT_TITLE " + CmakeString(edition.shortTitle) + ")\n"
         "set(EDITION_FILE_PREFIX " + CmakeString(edition.filePrefix) + ")\n";
}
