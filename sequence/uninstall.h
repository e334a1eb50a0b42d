// The uninstall: what the Uninstall button (1013) does, in both run modes, within one
// command on the dialog's thread. It removes the uninstall entry, the publication's
// start-up shortcuts, the Start Menu group's shortcuts (found by their targets) and the
// group folder, the stale start-up shortcuts of other profiles, every installed file,
// the marker and the folder chain; the settings key stays.
//
//   1  Install off                         (SEQUENCE_UNINSTALL_BEGAN)
//   2  files-in-use test                   refused: nothing removed (SEQUENCE_UNINSTALL_REFUSED)
//   3  group path, journal discarded       backups of an unfinished installation go
//   4  not installed, "Removing components ...", messages let through
//   5  uninstall entry of the recorded scope
//   6  start-up shortcuts of both Startup folders
//   7  the group's shortcuts to this installation's files, and those files, the group
//      folder when nothing else is left in it, the other profiles' start-up shortcuts
//   8  item files, counted down on the progress bar ("File not deleted")
//   9  marker, 10 folder chain, 11 final state (SEQUENCE_UNINSTALLED)
//
// Run from the uninstaller copy in the installation folder, the copy cannot delete
// itself: it marks the copy as left behind (UninstallerLeftBehind), and after the
// dialog the clean-up script (rollback/cleanup_script.h) deletes it and the folders.
#pragma once
#include <cstdint>

// Set while RunUninstall runs. It lets messages through (the files-in-use test, the
// pump after "Removing components ..."), so commands arrive in the middle of it: no
// installation or second uninstall starts, and a close waits until it has returned.
extern bool UninstallActive;

// The files-in-use test the uninstall runs before it removes anything: 0 all clear, 1
// the uninstall must stop (the user has seen why). TestThisProgramsFiles
// (inuse/files_in_use.h) in the program; tests put their own here.
extern int (*UninstallFilesInUseTest)();

// The Uninstall command. Does nothing while an installation, a journal pass or another
// uninstall runs.
void RunUninstall();

// "Removing components ..." in the hint line.
extern const char REMOVING_COMPONENTS_TEXT[];

// The Startup folder of all users ("Common Startup" of HKLM's Shell Folders) or of the
// current user ("Startup" of HKCU's) into folder (PATH_CAPACITY bytes); length 0,
// folder empty, when the key or a REG_SZ value is missing or the path does not fit in
// 259 characters. Returns the length.
uint16_t StartupFolderPath(uint16_t allUsers, char* folder);
// The folder that holds the user profiles (GetProfilesDirectoryA of userenv.dll) into
// path (PATH_CAPACITY bytes); its length, 0 when the function is missing or fails. The
// Windows folder when the library cannot be loaded.
uint16_t ProfilesDirectory(char* path);

// Calls handler once for each candidate Startup folder of every profile, with the
// candidate (at most 259 characters): the current user's Startup folder with the profile folder X below
// the profiles directory replaced by each profile N (and, as found in some layouts,
// with X kept below N). Nothing when the Startup folder does not lie below the profiles
// directory.
void ForEachProfileStartupFolder(void (*handler)(const char* folder));
// The same over the given current user's Startup folder and profiles directory.
void ForEachProfileStartupFolderIn(const char* startup, const char* profiles, void (*handler)(const char* folder));
// The handler: deletes the publication's start-up shortcut in folder when its target no
// longer opens; keeps it when it does, and when it cannot be resolved.
void RemoveStaleStartupShortcut(const char* folder);
