// The two registry records of the publication: the settings key, which remembers per
// installation scope the Start Menu group, the folder and the scope of the last
// installation, and the uninstall entry through which the system's program list shows
// and removes the publication. Every registry call is the 8-bit (ANSI) version, and no
// registry failure is ever reported: a read that fails yields its default, a write
// that fails changes nothing.
//
//   root\SETTINGS_KEY\Installed      "Group"    REG_SZ     GroupText, default DEFAULT_GROUP
//                                    "Folder"   REG_SZ     FolderText, default ""
//                                    "AllUsers" REG_DWORD  1 all users, 0 current user
//   UninstallRoot()\Process.UninstallKeyPath  the nine values of UninstallValueTable
#pragma once
#include <windows.h>
#include <cstdint>

// The subkey of SETTINGS_KEY that holds the recorded settings.
constexpr char SETTINGS_SUBKEY[] = "Installed";

// Roots of the settings key, chosen by ChooseSettingsRoots (its only writer) as the
// main dialog initialises. Both are HKEY_LOCAL_MACHINE before it runs.
struct SettingsRootPair {
  HKEY Read;   // the values are read here
  HKEY Write;  // the values are written (and journalled) here
};
extern SettingsRootPair SettingsRoots;

// SETTINGS_KEY under root, created when absent (KEY_READ access); the key or null.
// The caller closes it.
HKEY CreateProductKey(HKEY root);
// SETTINGS_KEY under root if it exists (KEY_READ access); the key or null.
HKEY OpenProductKey(HKEY root);
// The subkey of SETTINGS_KEY under root with the given access, the product key and the
// subkey created when absent; the key or null. The caller closes it.
HKEY CreateSettingsSubkey(HKEY root, const char* subkey, REGSAM access);
// The subkey of SETTINGS_KEY under root with the given access if both exist; the key or
// null. The caller closes it.
HKEY OpenSettingsSubkey(HKEY root, const char* subkey, REGSAM access);

// The REG_SZ value name of the subkey under SettingsRoots.Read into buffer (size bytes),
// terminated. The default (cut to size - 1 characters) instead when the key or value
// is missing, the value is of another type, empty, or does not fit with its terminator.
void ReadSettingText(const char* subkey, const char* name, const char* fallback, char* buffer,
                     unsigned size);
// The REG_DWORD value name of the subkey under SettingsRoots.Read; the default when the
// key or value is missing or the value is of another type or size.
uint32_t ReadSettingNumber(const char* subkey, const char* name, uint32_t fallback);
// Writes text as REG_SZ with its terminator to the subkey under SettingsRoots.Write
// (created when absent); nothing happens when the key cannot be had.
void WriteSettingText(const char* subkey, const char* name, const char* text);
// Writes number as REG_DWORD to the subkey under SettingsRoots.Write, like WriteSettingText.
void WriteSettingNumber(const char* subkey, const char* name, uint32_t number);

// The facts ChooseSettingsRoots decides on. The product asks the system
// (ProductSettingsRootFacts); tests give their own, because the test platform grants
// every registry access.
struct SettingsRootFacts {
  // True when the process may create or open SETTINGS_KEY\Installed under
  // HKEY_LOCAL_MACHINE for writing (it creates the keys when they are absent).
  bool (*machineSettingsWritable)();
};
SettingsRootFacts ProductSettingsRootFacts();

// Chooses SettingsRoots.Read and SettingsRoots.Write:
//   the current user's recorded "Folder" holds INSTALL_MARKER_NAME  -> read HKCU, write HKCU
//   otherwise, HKLM's SETTINGS_KEY\Installed may be written         -> read HKLM, write HKLM
//   otherwise                                                       -> read HKLM, write HKCU
// Needs Process.FolderCapacity; with Process.FolderCapacity 0 no per-user record is recognised.
void ChooseSettingsRoots();
void ChooseSettingsRootsWith(const SettingsRootFacts& facts);

// HKEY_LOCAL_MACHINE when AllUsersScope is non-zero, else HKEY_CURRENT_USER: the root of
// the uninstall entry (and of its journalled values).
HKEY UninstallRoot();

// One value of the uninstall entry.
struct UninstallValueSpec {
  const char* name;
  uint16_t type;     // REG_SZ (1) or REG_DWORD (4)
  const char* text;  // REG_SZ: the value's text as it stands when the entry is written
  uint32_t number;   // REG_DWORD: the value
};
constexpr int UNINSTALL_VALUE_COUNT = 9;
// The uninstall entry's values in the order they are written (and journalled).
extern const UninstallValueSpec UninstallValueTable[UNINSTALL_VALUE_COUNT];


// Creates Process.UninstallKeyPath under UninstallRoot() and writes the nine values in table
// order ("UninstallString" is uninstallerPath, quoted): texts with their terminators,
// numbers as 4 bytes. A text value whose text is empty is left out (an entry must not
// point at no uninstaller or no folder); failures of the key or of single values are
// silent.
void WriteUninstallEntry(const char* uninstallerPath);
// RegDeleteKeyA of Process.UninstallKeyPath under UninstallRoot(); the status it returned
// (ERROR_SUCCESS when the entry was deleted).
LONG DeleteUninstallEntry();
