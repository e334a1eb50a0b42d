// The installation recorded here: whether the folder shown holds one, completed or cut
// off, and from which object that is known; the group, folder and scope the settings
// record (or, while a cut-off run has moved them aside, its journal's backups); and
// whether this setup can install. The main dialog, the install sequence and start-up
// ask these and only show or act on the answers; every rule of what counts as an
// installation lives here.
//
//   first object found (in this order)       InstallationFound
//   the marker in the folder                 COMPLETED
//   a journal object of the marker           CUT_OFF
//   a journal object of an item file         CUT_OFF
//   journalled values (at start only)        CUT_OFF
//   none of them                             NONE
#pragma once
#include <cstdint>

#include "base/file_util.h"
#include "install/install_state.h"

enum class InstallationFound : uint8_t {
  NONE = 0,   // no installation in the folder
  CUT_OFF,    // a run was cut off there (a crash) before it wrote its marker: a first
              // one, or one over a prior one that had moved the prior marker aside
  COMPLETED,  // an installation completed there
};

// The object that showed the installation: the first one found in the table's order.
enum class InstallationShownBy : uint8_t {
  NOTHING = 0,
  MARKER,             // the installation marker in the folder
  JOURNALLED_MARKER,  // a backup or an absence marker of the marker
  JOURNALLED_ITEM,    // a backup or an absence marker of an item file of the table
  JOURNALLED_VALUES,  // a backup or an absence marker of a settings or uninstall value
};

struct InstallationHere {
  InstallationFound found;
  InstallationShownBy shownBy;
};

// The installation in the folder shown (ItemPath of the marker's and the items'
// names): the marker, then the journal objects of the marker and of the item files.
InstallationHere FindInstallationInFolder();
// FindInstallationInFolder as the dialog starts: a run cut off before its first file
// is known by its journalled values alone (ValuesJournalled), and then the folder
// shown is the one it recorded, or the default it was to use.
InstallationHere FindInstallationAtStart();

// The length of the own folder (Process.OwnPath cut after its last backslash) when that
// folder holds the marker, else 0: the uninstaller copy then works on its own folder
// whatever the settings say.
uint32_t OwnFolderWithMarker();

// The group and folder the settings record (SettingsRoots.Read), with their defaults:
// the default group, an empty folder (so the default folder). An installation cut off
// while it wrote its settings has moved the prior group and folder aside and not yet
// written its own: the backups are the recorded ones then. A recorded group that would
// lead out of the Programs folder (GroupNameUsable) gives the default group. The folder
// is read up to Process.FolderCapacity - 1 characters.
struct RecordedSettings {
  char group[GROUP_LIMIT + 1];
  char folder[PATH_CAPACITY];
};
void ReadRecordedSettings(RecordedSettings* recorded);
// The recorded scope (1 all users, 0 the current user): the recorded value, or, while a
// run cut off by a crash left the prior scope in the journal's backup, that one; 0 when
// neither is recorded.
uint16_t RecordedScope();

// True when this setup can install into the folder shown as far as its files go: its
// own file opens for reading (the payload is read from it), and no uninstaller that
// the uninstall had to leave behind waits for the clean-up script (no installation may
// write into that folder meanwhile).
bool SetupCanInstall();
