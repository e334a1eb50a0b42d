// The change matrix (see driver_changes.h).
#include "driver_changes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "driver_install.h"
#include "setup_dialog.h"
#include "tests/harness/folder_tree.h"
#include "tests/seam/change_stop.h"

using namespace fault_matrix;
using namespace install_driver;
using namespace setup_dialog;

namespace change_matrix {

const ChangeCase ALL_CASES[4] = {CASE_OVER_PRIOR, CASE_FIRST, CASE_UNINSTALL, CASE_RESTORE};
const Restart ALL_RESTARTS[4] = {RESTART_STOP_AT_ONCE, RESTART_STOP_AFTER_SHORTCUTS, RESTART_COMPLETE,
                                 RESTART_UNINSTALL};

namespace {

const HKEY ROOTS[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
constexpr char CHANGE_LOG[] = "C:\\change-matrix.log";
constexpr char LAST_SHORTCUT_HINT[] = "Creating shortcut for  Quillmark Atlas (2013)";

std::string DefaultFirstFolder() { return AppDataFolder() + "\\" + DEFAULT_SUBPATH; }


void SetVariable(const char* name, const std::string& value) {
  std::string assignment = std::string(name) + "=" + value;  // "NAME=" removes it
  _putenv(assignment.c_str());
}

// Nothing of the publication anywhere: no folder, no group, no keys.
void ClearMachine() {
  RemoveTree(PRIOR_PARENT);
  RemoveTree(AppDataFolder() + "\\Quillmark");
  RemoveTree(CommonGroupFolder());
  RemoveTree(UserGroupFolder());
  for (HKEY root : ROOTS) {
    RegDeleteKeyA(root, UNINSTALL_KEY);
    RegDeleteKeyA(root, INSTALLED_SUBKEY);
  }
}

std::vector<std::string> ReadLog() {
  std::vector<std::string> lines;
  std::string bytes;
  if (!ReadWholeFile(CHANGE_LOG, &bytes)) return lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The next setup runs: its stop (empty: none) and a fresh log.
void ArmSetup(const std::string& stop) {
  SetVariable(CHANGE_STOP_VARIABLE, stop);
  SetVariable(CHANGE_LOG_VARIABLE, CHANGE_LOG);
  DeleteFileA(CHANGE_LOG);
}

void DisarmSetup() {
  SetVariable(CHANGE_STOP_VARIABLE, "");
  SetVariable(CHANGE_LOG_VARIABLE, "");
}

// Waits for the setup to end; true when it ended by the change stop.
bool EndedByStop(SetupSession& setup) {
  DWORD code = 0;
  if (!WaitForExit(setup.Process(), INSTALL_WAIT_MS, &code)) return false;
  return code == CHANGE_STOP_EXIT_CODE;
}

// Waits until the setup ended by the stop; true when it did.
bool FinishStoppedRun(SetupSession& setup, bool* stopped) {
  *stopped = EndedByStop(setup);
  return *stopped;
}

// Install and Accept without the waits of InstallAndAccept: the setup may end a moment
// after Accept.
bool ClickInstallAndAccept(SetupSession& setup) {
  if (!Click(setup.Dialog(), INSTALL)) return false;
  HWND agreement = WaitForAgreement(setup.Pid());
  if (!agreement) return false;
  // The agreement goes as the installation begins, or with the setup when it ends
  // itself at once.
  return Click(agreement, IDOK) && WaitUntil([&] { return !IsWindow(agreement); });
}

bool StartUninstall(SetupSession& setup) {
  HWND dialog = setup.Dialog();
  if (!WaitForControlText(dialog, OPTIONS, "O&ptions >>")) return false;
  if (!ControlEnabled(dialog, UNINSTALL)) return false;
  return Click(dialog, UNINSTALL);
}

// Uninstall (when offered) and Exit; true when the setup then ended with 0.
bool UninstallAndExit() {
  SetupSession setup;
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (!dialog) return false;
  if (!WaitForControlText(dialog, OPTIONS, "O&ptions >>")) return false;
  if (ControlEnabled(dialog, UNINSTALL)) {
    if (!Click(dialog, UNINSTALL)) return false;
    if (!WaitForControlText(dialog, STATUS, "Not Installed", INSTALL_WAIT_MS)) {
      ADD_FAILURE() << "the uninstall did not end; message boxes:\n" << DescribeMessageBoxes(setup.Pid());
      return false;
    }
  }
  return ExitSetup(setup, dialog);
}

bool RunRestart(Restart restart) {
  switch (restart) {
    case RESTART_STOP_AT_ONCE: return StopAndExit("");
    case RESTART_STOP_AFTER_SHORTCUTS: return StopAndExit(LAST_SHORTCUT_HINT);
    case RESTART_COMPLETE: return InstallToTheEnd();
    case RESTART_UNINSTALL: return UninstallAndExit();
    default: return false;
  }
}

}  // namespace

namespace {

bool IsChange(const std::string& line, const std::string& what, const std::string& object) {
  if (line.find(" " + what + " ") == std::string::npos || line.size() < object.size()) return false;
  return line.compare(line.size() - object.size(), object.size(), object) == 0;
}

}  // namespace

unsigned FindChange(const std::vector<std::string>& log, const std::string& what, const std::string& object) {
  for (size_t i = 0; i < log.size(); ++i) {
    if (IsChange(log[i], what, object)) return unsigned(i + 1);
  }
  return 0;
}

unsigned FindLastChange(const std::vector<std::string>& log, const std::string& what, const std::string& object) {
  for (size_t i = log.size(); i > 0; --i) {
    if (IsChange(log[i - 1], what, object)) return unsigned(i);
  }
  return 0;
}

namespace {

// The restore case's cut-off installation stops here: just before the first change
// after the last "AllUsers" value (the installation records it as it begins and again
// at its end), the first of the commit; everything is journalled then.
unsigned RestoreCaseCut = 0;

// The case's starting state: made afresh, and for the restore case the installation
// cut off before its commit. True when it could be made.
bool PrepareCase(ChangeCase c) {
  DisarmSetup();
  switch (c) {
    case CASE_FIRST:
      ClearMachine();
      return true;
    case CASE_OVER_PRIOR:
      MakePriorInstallation();
      return !::testing::Test::HasFatalFailure();
    case CASE_OVER_PER_USER_PRIOR:
      MakePriorInstallation();
      if (::testing::Test::HasFatalFailure()) return false;
      // The settings recorded for the current user only, with the scope of a
      // current-user installation; the machine's settings subkey is gone.
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, INSTALLED_SUBKEY);
      return WriteRegistryString(HKEY_CURRENT_USER, INSTALLED_SUBKEY, "Group", DEFAULT_GROUP) &&
             WriteRegistryString(HKEY_CURRENT_USER, INSTALLED_SUBKEY, "Folder", PRIOR_FOLDER) &&
             WriteRegistryNumber(HKEY_CURRENT_USER, INSTALLED_SUBKEY, "AllUsers", 0);
    case CASE_UNINSTALL:
      MakePriorInstallation();
      return !::testing::Test::HasFatalFailure() && InstallToTheEnd();
    case CASE_RESTORE: {
      MakePriorInstallation();
      if (::testing::Test::HasFatalFailure()) return false;
      if (RestoreCaseCut == 0) {
        ArmSetup("");
        if (!InstallToTheEnd()) return false;
        RestoreCaseCut = FindLastChange(ReadLog(), "set value", "AllUsers") + 1;
        MakePriorInstallation();
        if (RestoreCaseCut <= 1) {
          ADD_FAILURE() << "the installation's log has no \"set value AllUsers\"";
          return false;
        }
      }
      ArmSetup("accept:" + std::to_string(RestoreCaseCut));
      SetupSession setup;
      if (!setup.Start(SETUP_CAPTION) || !ClickInstallAndAccept(setup)) return false;
      bool stopped = EndedByStop(setup);
      DisarmSetup();
      if (!stopped) ADD_FAILURE() << "the installation of the restore case did not stop at " << RestoreCaseCut;
      return stopped;
    }
    default:
      return false;
  }
}

// The case's operation with the stop `stop` ("" for none); true when it ran (and, with
// a stop, ended by it). `stopped` tells which.
bool RunOperation(ChangeCase c, const std::string& stop, bool* stopped) {
  *stopped = false;
  ArmSetup(stop);
  SetupSession setup;
  bool ran = setup.Start(SETUP_CAPTION) != nullptr;
  if (ran) {
    switch (c) {
      case CASE_FIRST:
      case CASE_OVER_PRIOR:
      case CASE_OVER_PER_USER_PRIOR:
        ran = ClickInstallAndAccept(setup);
        if (ran && stop.empty()) ran = WaitForInstalled(setup) && CloseSetup(setup);
        break;
      case CASE_UNINSTALL:
        ran = StartUninstall(setup);
        if (ran && stop.empty())
          ran = WaitForControlText(setup.Dialog(), STATUS, "Not Installed", INSTALL_WAIT_MS) && ExitSetup(setup);
        break;
      case CASE_RESTORE:
        ran = ClickInstallAndAccept(setup) && WaitUntil([&] { return ControlText(setup.Dialog(), EXIT) == "&Stop"; }) &&
              Click(setup.Dialog(), EXIT) && WaitForStopped(setup) && Click(setup.Dialog(), EXIT);
        if (ran && stop.empty()) {
          DWORD code = 1234;
          ran = WaitForExit(setup.Process(), INSTALL_WAIT_MS, &code) && code == 0;
        }
        break;
      default:
        ran = false;
    }
  }
  if (ran && !stop.empty()) {
    ran = FinishStoppedRun(setup, stopped);
  } else if (!stop.empty()) {
    // The setup may have ended by the stop while the driver still waited for a window.
    *stopped = EndedByStop(setup);
    ran = *stopped;
  }
  DisarmSetup();
  return ran;
}

const char* OriginOf(ChangeCase c) {
  switch (c) {
    case CASE_UNINSTALL: return "uninstall";
    case CASE_RESTORE: return "restore";
    default: return "accept";
  }
}

// The installation folder and its parents below the drive, and both group folders:
// which exist.
std::string FolderPresence(const std::string& folder) {
  std::string out;
  std::string level = folder;
  while (level.size() > 3) {
    out += level + (FolderExists(level) ? ": present\n" : ": absent\n");
    size_t slash = level.find_last_of('\\');
    if (slash == std::string::npos || slash < 3) break;
    level = level.substr(0, slash);
  }
  out += CommonGroupFolder() + (FolderExists(CommonGroupFolder()) ? ": present\n" : ": absent\n");
  out += UserGroupFolder() + (FolderExists(UserGroupFolder()) ? ": present\n" : ": absent\n");
  return out;
}

struct CaseState {
  MachineState machine;
  std::string folders;
};

CaseState CaptureCase(const std::string& folder) { return {CaptureMachine(folder), FolderPresence(folder)}; }

// Empty when `actual` is `expected`: files by content, shortcuts by target, values by
// type and data, the same folders and keys, and no journal object anywhere.
std::string CompareStates(const CaseState& expected, const CaseState& actual, const std::string& folder) {
  std::string out = CompareMachines(expected.machine, actual.machine, false);
  if (expected.folders != actual.folders) out += "folders:\n" + actual.folders + "instead of\n" + expected.folders;
  std::string marks = JournalLeftovers(folder);
  if (!marks.empty()) out += "journal objects left:\n" + marks;
  return out;
}

// The references of MakeReference with their folder presence.
struct FullReference {
  CaseState prior, complete, uninstalled;
  // The uninstall case only, the two states a completed installation after a cut-off
  // uninstall may rightly leave:
  //   completeAfterUninstall    once the marker went, the next run finds no
  //                             installation and offers the default folder (the driver's
  //                             user has no administrator rights), where it installs;
  //   completeAfterEntryRemoved while the marker is still there, the installation is
  //                             recognised and installed again in its folder, but the
  //                             entry went with the values that only the earlier entry
  //                             held ("EstimatedSize"): the installation writes its own.
  CaseState completeAfterUninstall;
  CaseState completeAfterEntryRemoved;
  // The first installation only: the clean machine with the empty folder chain that
  // the Install click makes (see FolderChainOfTheInstallClick).
  CaseState folderChainOnly;
};
FullReference FullReferenceFor(ChangeCase c, const std::string& folder);

}  // namespace

std::string CaseFolder(ChangeCase c) { return c == CASE_FIRST ? DefaultFirstFolder() : PRIOR_FOLDER; }

const char* CaseName(ChangeCase c) {
  switch (c) {
    case CASE_OVER_PRIOR: return "install over a prior one";
    case CASE_FIRST: return "first install";
    case CASE_UNINSTALL: return "uninstall";
    case CASE_RESTORE: return "restore";
    case CASE_OVER_PER_USER_PRIOR: return "install over a per-user one";
    default: return "?";
  }
}

const char* RestartName(Restart r) {
  switch (r) {
    case RESTART_STOP_AT_ONCE: return "stop at once";
    case RESTART_STOP_AFTER_SHORTCUTS: return "stop after shortcuts";
    case RESTART_COMPLETE: return "complete";
    case RESTART_UNINSTALL: return "uninstall";
    default: return "?";
  }
}

bool UseChangesSetup() {
  const char* target = std::getenv("TARGET_DIR");
  if (target == nullptr) return false;
  std::string path = HostToWindowsPath(std::string(target) + "/tests/seam/QuillmarkAtlasSetupChanges.exe");
  if (!FileExists(path)) return false;
  SetVariable("SETUP_EXE", path);
  return true;
}

bool StopCaseAt(ChangeCase c, unsigned n, std::vector<std::string>* log) {
  log->clear();
  if (!PrepareCase(c)) return false;
  bool stopped = false;
  bool ran = RunOperation(c, std::string(OriginOf(c)) + ":" + std::to_string(n), &stopped);
  *log = ReadLog();
  return ran && stopped;
}

std::vector<std::string> CountCaseChanges(ChangeCase c) {
  if (!PrepareCase(c)) return {};
  bool stopped = false;
  if (!RunOperation(c, "", &stopped)) {
    std::vector<std::string> log = ReadLog();
    ADD_FAILURE() << "the " << CaseName(c) << " did not run to its end; " << log.size() << " changes logged, the last "
                  << (log.empty() ? "(none)" : log.back());
    return {};
  }
  std::vector<std::string> all = ReadLog();
  std::vector<std::string> mine;
  const std::string origin = std::string(OriginOf(c)) + " ";
  for (const std::string& line : all) {
    if (line.compare(0, origin.size(), origin) == 0) mine.push_back(line);
  }
  return mine;
}

namespace {

FullReference FullReferenceFor(ChangeCase c, const std::string& folder) {
  FullReference reference;
  // The restore case's starting state before the cut-off installation: the prior one.
  ChangeCase start = c == CASE_RESTORE ? CASE_OVER_PRIOR : c;
  if (c == CASE_UNINSTALL) start = CASE_UNINSTALL;
  EXPECT_TRUE(PrepareCase(start));
  reference.prior = CaptureCase(folder);
  EXPECT_TRUE(RunRestart(RESTART_COMPLETE)) << "the reference installation";
  reference.complete = CaptureCase(folder);
  // The uninstalled state: what an uninstall leaves (the settings key stays), of the
  // prior installation, or for a first installation of the completed one.
  if (c != CASE_FIRST) {
    EXPECT_TRUE(PrepareCase(start));
  }
  EXPECT_TRUE(RunRestart(RESTART_UNINSTALL)) << "the reference uninstall";
  reference.uninstalled = CaptureCase(folder);
  if (c == CASE_UNINSTALL) {
    EXPECT_TRUE(RunRestart(RESTART_COMPLETE)) << "the reference installation after the uninstall";
    reference.completeAfterUninstall = CaptureCase(folder);
    EXPECT_TRUE(PrepareCase(start));
    for (HKEY root : ROOTS) RegDeleteKeyA(root, UNINSTALL_KEY);
    EXPECT_TRUE(RunRestart(RESTART_COMPLETE)) << "the reference installation after the entry went";
    reference.completeAfterEntryRemoved = CaptureCase(folder);
  }
  if (c == CASE_FIRST) {
    EXPECT_TRUE(PrepareCase(start));
    EXPECT_TRUE(CreateFolderChain(folder));
    reference.folderChainOnly = CaptureCase(folder);
    EXPECT_TRUE(PrepareCase(start));
  }
  return reference;
}

std::map<int, FullReference> References;

// The one named exception of the matrix. The Install click makes the installation
// folder's chain before the agreement is shown (the files-in-use test and the
// agreement need the folder); counting starts at Accept. A first installation ended
// between the click and its first change has nothing else on the machine: no journal
// object, no value, so nothing marks the chain as the setup's, and a later run that
// does not install finds no installation to remove. The chain stays, empty. It is
// what a run ended while the agreement is open leaves too. A later run that installs
// there and is stopped removes only the levels it made itself, and it made none: to it
// the chain is a user's empty folders, which a restore keeps. Accepted, and counted
// apart, only for a first installation's uninstall and stop restarts and only when the
// stop itself left nothing but the chain.
constexpr char FOLDER_CHAIN_RULE[] = "the empty folder chain of the Install click";

bool FolderChainOfTheInstallClick(ChangeCase c, Restart restart, const FullReference& full, const CaseState& afterStop,
                                  const CaseState& actual, const std::string& folder) {
  bool restartKeepsIt =
      restart == RESTART_UNINSTALL || restart == RESTART_STOP_AT_ONCE || restart == RESTART_STOP_AFTER_SHORTCUTS;
  return c == CASE_FIRST && restartKeepsIt && CompareStates(full.folderChainOnly, afterStop, folder).empty() &&
         CompareStates(full.folderChainOnly, actual, folder).empty();
}

// The uninstalled state with, under each root, only the settings values that the stop
// left by their own names (journal markers have other names), each with the data a
// completed installation gives it.
CaseState UninstalledWithTheValuesRecorded(const CaseState& uninstalled, const CaseState& afterStop) {
  CaseState expected = uninstalled;
  for (int i = 0; i < 2; ++i) {
    ValueSnapshot kept;
    for (const auto& value : uninstalled.machine.settings[i]) {
      if (afterStop.machine.settings[i].count(value.first) != 0) kept.insert(value);
    }
    expected.machine.settings[i] = kept;
  }
  return expected;
}

}  // namespace

CaseReference MakeReference(ChangeCase c) {
  const std::string folder = CaseFolder(c);
  FullReference full = FullReferenceFor(c, folder);
  References[c] = full;
  return {full.prior.machine, full.complete.machine, full.uninstalled.machine, folder};
}

std::string RunPoint(ChangeCase c, const CaseReference& reference, unsigned n, Restart restart,
                     std::string* stopLine, std::string* rule) {
  stopLine->clear();
  if (rule != nullptr) rule->clear();
  if (References.find(c) == References.end()) MakeReference(c);
  const FullReference& full = References[c];
  if (!PrepareCase(c)) return "the starting state could not be made";
  bool stopped = false;
  bool ran = RunOperation(c, std::string(OriginOf(c)) + ":" + std::to_string(n), &stopped);
  for (const std::string& line : ReadLog()) {
    if (line.find(" stop ") != std::string::npos) *stopLine = line;
  }
  if (!ran || !stopped) return "the operation did not stop at change " + std::to_string(n);
  // An uninstall cut off is not undone by a run that installs and stops: the restart
  // must leave the machine as the stop left it.
  CaseState afterStop = CaptureCase(reference.folder);
  bool ended = RunRestart(restart);
  CaseState actual = CaptureCase(reference.folder);
  // A stopped restart leaves the prior state, or the new one when the stop came after
  // the installation had completed (its commit was cut off).
  std::string differences;
  switch (restart) {
    case RESTART_STOP_AT_ONCE:
    case RESTART_STOP_AFTER_SHORTCUTS:
      if (c == CASE_UNINSTALL) {
        differences = CompareStates(afterStop, actual, reference.folder);
      } else {
        differences = CompareStates(full.prior, actual, reference.folder);
        if (!differences.empty() && CompareStates(full.complete, actual, reference.folder).empty()) differences.clear();
        if (!differences.empty() && FolderChainOfTheInstallClick(c, restart, full, afterStop, actual, reference.folder)) {
          differences.clear();
          if (rule != nullptr) *rule = FOLDER_CHAIN_RULE;
        }
      }
      break;
    case RESTART_COMPLETE:
      differences = CompareStates(full.complete, actual, reference.folder);
      if (!differences.empty() && c == CASE_UNINSTALL &&
          (CompareStates(full.completeAfterUninstall, actual, reference.folder).empty() ||
           CompareStates(full.completeAfterEntryRemoved, actual, reference.folder).empty()))
        differences.clear();
      break;
    default:
      differences = CompareStates(full.uninstalled, actual, reference.folder);
      // A first installation cut off before it had recorded all of its choices
      // ("Group", then "Folder", then "AllUsers"), then uninstalled, keeps the ones it
      // had written and nothing else of it: the uninstall leaves the recorded settings
      // as it finds them and deletes only the journal's absence markers beside them; it
      // neither drops a written value nor makes up one the run never wrote. Cut off
      // before the first, it leaves the machine exactly as it was before it. Nothing
      // prior is lost: a first installation had none.
      if (!differences.empty() && c == CASE_FIRST &&
          CompareStates(UninstalledWithTheValuesRecorded(full.uninstalled, afterStop), actual, reference.folder)
              .empty()) {
        differences.clear();
      }
      if (!differences.empty() && FolderChainOfTheInstallClick(c, restart, full, afterStop, actual, reference.folder)) {
        differences.clear();
        if (rule != nullptr) *rule = FOLDER_CHAIN_RULE;
      }
      break;
  }
  if (!ended) differences = "the restart did not end with exit code 0\n" + differences;
  return differences;
}

namespace {

// The changes of the case for a matrix run; empty (and a failure added) when none.
std::vector<std::string> CaseChangesForMatrix(ChangeCase c) {
  std::vector<std::string> changes = CountCaseChanges(c);
  if (changes.empty()) ADD_FAILURE() << "no changes counted for the " << CaseName(c);
  return changes;
}

MatrixResult RunMatrixPoints(ChangeCase c, const std::vector<std::string>& changes,
                             const std::vector<unsigned>& points) {
  MatrixResult result;
  result.changes = unsigned(changes.size());
  if (changes.empty()) return result;
  CaseReference reference = MakeReference(c);
  for (unsigned n : points) {
    ++result.points;
    bool exact = true;
    bool byRule = false;
    for (Restart restart : ALL_RESTARTS) {
      std::string stopLine;
      std::string rule;
      std::string differences = RunPoint(c, reference, n, restart, &stopLine, &rule);
      if (!rule.empty()) {
        byRule = true;
        std::printf("changes: %s: before %u (%s), %s: BY RULE (%s)\n", CaseName(c), n, changes[n - 1].c_str(),
                    RestartName(restart), rule.c_str());
      }
      if (differences.empty()) continue;
      exact = false;
      const std::string what = changes[n - 1];
      ADD_FAILURE() << CaseName(c) << ", stopped before change " << n << " (" << what << "), then "
                    << RestartName(restart) << ":\n" << differences;
      std::printf("changes: %s: before %u (%s), %s: DIFFERS\n", CaseName(c), n, what.c_str(), RestartName(restart));
      if (result.firstDiffering.empty())
        result.firstDiffering = std::to_string(n) + " (" + what + "), then " + RestartName(restart) + ":\n" + differences;
    }
    if (!exact) ++result.differing;
    else if (byRule) ++result.byRule;
    else ++result.exact;
    std::fflush(stdout);
  }
  return result;
}

}  // namespace

MatrixResult RunCaseMatrix(ChangeCase c, unsigned first, unsigned stride, unsigned last) {
  std::vector<std::string> changes = CaseChangesForMatrix(c);
  if (last == 0 || last > changes.size()) last = unsigned(changes.size());
  if (stride == 0) stride = 1;
  std::vector<unsigned> points;
  for (unsigned n = first; n <= last; n += stride) points.push_back(n);
  return RunMatrixPoints(c, changes, points);
}

std::vector<unsigned> SampledPoints(unsigned changes, unsigned count) {
  std::vector<unsigned> points;
  if (count == 0) return points;
  for (unsigned part = 0; part < count; ++part) {
    unsigned n = unsigned((uint64_t(2 * part + 1) * changes) / (2 * count)) + 1;
    if (n > changes) continue;
    if (points.empty() || points.back() != n) points.push_back(n);
  }
  return points;
}

MatrixResult RunSampledCaseMatrix(ChangeCase c, unsigned count) {
  std::vector<std::string> changes = CaseChangesForMatrix(c);
  return RunMatrixPoints(c, changes, SampledPoints(unsigned(changes.size()), count));
}

void PrintTableHeader() {
  std::printf("changes: %-26s %8s %7s %7s %8s %10s\n", "case", "changes", "points", "exact", "by rule", "differing");
}

void PrintTableRow(ChangeCase c, const MatrixResult& result) {
  std::printf("changes: %-26s %8u %7u %7u %8u %10u\n", CaseName(c), result.changes, result.points, result.exact,
              result.byRule, result.differing);
  if (!result.firstDiffering.empty())
    std::printf("changes: %s: first differing point: before change %s\n", CaseName(c), result.firstDiffering.c_str());
  std::fflush(stdout);
}

}  // namespace change_matrix
