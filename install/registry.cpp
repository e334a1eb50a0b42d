// The settings key and the uninstall entry; see install/registry.h.
#include "install/registry.h"

#include "base/build_constants.h"
#include "base/change_count.h"
#include "base/registry_text.h"
#include "base/file_util.h"
#include "install/item_table.h"
#include "base/text_util.h"
#include "install/folder_path.h"
#include "install/install_state.h"
#include "base/process_values.h"

SettingsRootPair SettingsRoots = {HKEY_LOCAL_MACHINE, HKEY_LOCAL_MACHINE};

namespace {

// The class argument of RegCreateKeyExA: the empty text (the platform declares it
// writable).
char NO_CLASS[] = "";

// "UninstallString": the uninstaller's path in double quotation marks, prepared by
// WriteUninstallEntry just before the table is walked.
char QuotedUninstallerPath[PATH_CAPACITY + 2];

// Opens the key when it already exists, so an existing key is no error. CountChange runs before
// the attempt and therefore also sees creations that fail. The caller closes the returned handle;
// null means failure.
HKEY CreateKey(HKEY parent, const char* path, REGSAM access) {
  HKEY key = nullptr;
  CountChange("create key", path);
  if (RegCreateKeyExA(parent, path, 0, NO_CLASS, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// Unlike CreateKey, this leaves the registry unchanged: a missing key and a refused access both
// give null.
HKEY OpenKey(HKEY parent, const char* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(parent, path, 0, access, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

// Copies text into buffer (size > 0 bytes), cut to size - 1 bytes.
void CopyTextInto(const char* text, char* buffer, unsigned size) {
  uint32_t length = TextLength(text);
  // With size 4, "Hello" is cut to "Hel" plus the terminator. A size of 0 would wrap size - 1 to a
  // huge limit, which is why ReadSettingText returns early for it.
  if (length > size - 1) length = size - 1;
  CopyBytes(length, text, buffer);
  buffer[length] = 0;
}

// True when the file at path opens for reading.
bool FileOpens(const char* path) {
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseFile(file);
  return true;
}

// True when the current user's recorded folder holds the installation marker, or the
// marker's journal backup (an installation cut off between moving the marker aside
// and writing its own is the installation there all the same).
bool PerUserInstallationRecorded() {
  // Names the current user's hive directly instead of using SettingsReadRoot, because the answer
  // decides what that root becomes.
  HKEY key = OpenSettingsSubkey(HKEY_CURRENT_USER, SETTINGS_SUBKEY, KEY_QUERY_VALUE);
  if (key == nullptr) return false;
  // The query takes at most Process.FolderCapacity bytes; the buffer has room for the marker
  // name after any folder that fits there.
  char path[PATH_CAPACITY];
  bool found = false;
  unsigned capacity = Process.FolderCapacity < PATH_CAPACITY ? Process.FolderCapacity : PATH_CAPACITY;
  if (QueryRegistryText(key, "Folder", path, capacity)) {
    uint32_t length = TextLength(path);
    // The 1 is for the backslash, and the strict comparison leaves a byte for the terminator. A
    // folder too long for this counts as no installation.
    if (length + 1 + TextLength(INSTALL_MARKER_BACKUP_NAME) < PATH_CAPACITY) {
      AppendText(path, "\\");
      AppendText(path, INSTALL_MARKER_NAME);
      found = FileOpens(path);
      // Cuts the path just after the backslash so the second name can replace the first: for
      // "C:\App", length is 6 and the zero at index 7 leaves "C:\App\".
      path[length + 1] = 0;
      AppendText(path, INSTALL_MARKER_BACKUP_NAME);
      found = found || FileOpens(path);
    }
  }
  RegCloseKey(key);
  return found;
}

// Tests write access by really creating or opening the key with KEY_SET_VALUE, so a successful
// probe leaves the product key and its subkey in place.
bool ProductMachineSettingsWritable() {
  HKEY key = CreateSettingsSubkey(HKEY_LOCAL_MACHINE, SETTINGS_SUBKEY, KEY_SET_VALUE);
  if (key == nullptr) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

const UninstallValueSpec UninstallValueTable[UNINSTALL_VALUE_COUNT] = {
    {"DisplayName", REG_SZ, FULL_TITLE, 0},
    {"UninstallString", REG_SZ, QuotedUninstallerPath, 0},
    {"InstallLocation", REG_SZ, InstallFolder.FolderText, 0},
    {"Publisher", REG_SZ, PUBLISHER_NAME, 0},
    {"NoModify", REG_DWORD, nullptr, 1},
    {"NoRepair", REG_DWORD, nullptr, 1},
    {"VersionMajor", REG_DWORD, nullptr, VERSION_MAJOR},
    {"VersionMinor", REG_DWORD, nullptr, VERSION_MINOR},
    {"DisplayVersion", REG_SZ, DISPLAY_VERSION, 0},
};

// KEY_READ is enough even though subkeys are created below this handle: Windows checks such a
// creation against the key's security descriptor, not the handle's access mask.
HKEY CreateProductKey(HKEY root) { return CreateKey(root, SETTINGS_KEY, KEY_READ); }

HKEY OpenProductKey(HKEY root) { return OpenKey(root, SETTINGS_KEY, KEY_READ); }

HKEY CreateSettingsSubkey(HKEY root, const char* subkey, REGSAM access) {
  HKEY product = CreateProductKey(root);
  if (product == nullptr) return nullptr;
  HKEY key = CreateKey(product, subkey, access);
  // The subkey's handle stays valid after its parent is closed, so the caller has one handle to
  // close.
  RegCloseKey(product);
  return key;
}

HKEY OpenSettingsSubkey(HKEY root, const char* subkey, REGSAM access) {
  HKEY product = OpenProductKey(root);
  if (product == nullptr) return nullptr;
  HKEY key = OpenKey(product, subkey, access);
  RegCloseKey(product);
  return key;
}

void ReadSettingText(const char* subkey, const char* name, const char* fallback, char* buffer,
                     unsigned size) {
  if (size == 0) return;
  HKEY key = OpenSettingsSubkey(SettingsRoots.Read, subkey, KEY_QUERY_VALUE);
  bool read = false;
  if (key != nullptr) {
    read = QueryRegistryText(key, name, buffer, size);
    RegCloseKey(key);
  }
  if (!read) CopyTextInto(fallback, buffer, size);
}

uint32_t ReadSettingNumber(const char* subkey, const char* name, uint32_t fallback) {
  HKEY key = OpenSettingsSubkey(SettingsRoots.Read, subkey, KEY_QUERY_VALUE);
  if (key == nullptr) return fallback;
  DWORD type = 0;
  DWORD number = 0;
  DWORD got = sizeof number;
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &got);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_DWORD || got != sizeof number) return fallback;
  return number;
}

void WriteSettingText(const char* subkey, const char* name, const char* text) {
  HKEY key = CreateSettingsSubkey(SettingsRoots.Write, subkey, KEY_SET_VALUE);
  if (key == nullptr) return;
  CountChange("set value", name);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 DWORD(TextLength(text)) + 1);
  RegCloseKey(key);
}

void WriteSettingNumber(const char* subkey, const char* name, uint32_t number) {
  HKEY key = CreateSettingsSubkey(SettingsRoots.Write, subkey, KEY_SET_VALUE);
  if (key == nullptr) return;
  DWORD data = number;
  CountChange("set value", name);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
  RegCloseKey(key);
}

SettingsRootFacts ProductSettingsRootFacts() {
  SettingsRootFacts facts;
  // Stores the function, not its result: the probe creates keys, so it must run only if
  // ChooseSettingsRootsWith gets as far as asking.
  facts.machineSettingsWritable = ProductMachineSettingsWritable;
  return facts;
}

void ChooseSettingsRoots() { ChooseSettingsRootsWith(ProductSettingsRootFacts()); }

void ChooseSettingsRootsWith(const SettingsRootFacts& facts) {
  SettingsRoots.Read = HKEY_LOCAL_MACHINE;
  SettingsRoots.Write = HKEY_LOCAL_MACHINE;
  if (PerUserInstallationRecorded()) {
    SettingsRoots.Read = HKEY_CURRENT_USER;
    SettingsRoots.Write = HKEY_CURRENT_USER;
    return;
  }
  if (!facts.machineSettingsWritable()) SettingsRoots.Write = HKEY_CURRENT_USER;
}

// Depends on the installation scope, not on the settings roots. AllUsersScope must have the same
// value when the entry is deleted as when it was written, or the deletion looks in the other hive.
HKEY UninstallRoot() { return AllUsersScope != 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

void WriteUninstallEntry(const char* uninstallerPath) {
  QuotedUninstallerPath[0] = 0;
  // The 2 counts the quotation marks, and the strict comparison reserves the terminator: the
  // longest path accepted has PATH_CAPACITY - 1 characters. An empty or longer path leaves the
  // buffer empty, and the loop below then writes no UninstallString.
  if (uninstallerPath[0] != 0 && TextLength(uninstallerPath) + 2u < sizeof QuotedUninstallerPath) {
    AppendText(QuotedUninstallerPath, "\"");
    AppendText(QuotedUninstallerPath, uninstallerPath);
    AppendText(QuotedUninstallerPath, "\"");
  }
  HKEY key = CreateKey(UninstallRoot(), Process.UninstallKeyPath, KEY_SET_VALUE);
  if (key == nullptr) return;
  for (const UninstallValueSpec& row : UninstallValueTable) {
    if (row.type == REG_DWORD) {
      DWORD data = row.number;
      CountChange("set value", row.name);
      RegSetValueExA(key, row.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
    } else if (row.text[0] != 0) {
      CountChange("set value", row.name);
      RegSetValueExA(key, row.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(row.text),
                     DWORD(TextLength(row.text)) + 1);
    }
  }
  RegCloseKey(key);
}

// RegDeleteKeyA removes the key with its values but fails if it has subkeys. The status goes back
// unchanged, so a missing entry shows up as an error code for the caller to judge.
LONG DeleteUninstallEntry() {
  CountChange("delete key", Process.UninstallKeyPath);
  return RegDeleteKeyA(UninstallRoot(), Process.UninstallKeyPath);
}
