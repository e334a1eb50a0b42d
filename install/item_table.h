// The install item table: every walk of installed things (install, journal,
// files-in-use test, uninstall, clean-up) goes through it from the first row to the
// last.
#pragma once
#include <cstdint>

enum InstallItemKind : uint16_t {
  ITEM_NONE = 0,              // skipped by every walk
  ITEM_FILE = 1,              // a file from the next payload resource
  ITEM_SHORTCUT = 2,          // a shortcut to the file of the row before it
  ITEM_OBSOLETE_SHORTCUT = 4, // an earlier edition's shortcut: moved aside, then deleted
  ITEM_INI_FILE = 6,          // the publication's own ini file: moved aside, never written
};

struct InstallItem {
  uint16_t kind;        // InstallItemKind
  const char* name;     // file name in the folder, or shortcut name without ".lnk"
  uint32_t expectedCrc; // CRC-32 of the installed file; 0: not verified
};

constexpr int INSTALL_ITEM_COUNT = 13;
constexpr int PUBLICATION_ITEM = 11;  // row of the publication's program, opened by Open
extern const InstallItem InstallItemTable[INSTALL_ITEM_COUNT];

// The marker that a completed installation leaves in its folder.
extern const char INSTALL_MARKER_NAME[];
// The marker moved aside by the journal: an installation cut off between that move and
// the new marker is still an installation in the folder.
extern const char INSTALL_MARKER_BACKUP_NAME[];
extern const char INSTALL_MARKER_CONTENT[];

// The uninstaller image row (the first File row).
const InstallItem* FirstFileItem();
// One past the last row.
inline const InstallItem* InstallItemEnd() { return InstallItemTable + INSTALL_ITEM_COUNT; }
// A row that stands for a file in the installation folder (File and IniFile rows): the
// rows the files-in-use test, the journal's passes, the uninstall and the folder
// capacity walk.
inline bool IsItemFileRow(const InstallItem& row) { return row.kind == ITEM_FILE || row.kind == ITEM_INI_FILE; }
// A row that stands for a shortcut in the group folder (Shortcut and ObsoleteShortcut
// rows): the rows the journal's shortcut pass walks.
inline bool IsShortcutRow(const InstallItem& row) {
  return row.kind == ITEM_SHORTCUT || row.kind == ITEM_OBSOLETE_SHORTCUT;
}

// Output bytes of the payload resources 2000 and on; with the uninstaller image's
// length (known from the captured layout) it is the progress bar's full scale.
extern const uint32_t PAYLOAD_OUTPUT_TOTAL;
