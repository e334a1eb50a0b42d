// The change matrix (tests/e2e/test_change_*.cpp): the test variant of the setup
// (tests/seam/change_stop.h) ended just before the N-th change it makes to the machine,
// for every N of four cases, each stop followed by one of four restarts, and the machine
// compared with what it must be afterwards. Built on the fault matrix's helpers
// (driver_matrix.h): the prior installation, the machine snapshot and its comparison.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "driver_matrix.h"

namespace change_matrix {

// What is stopped.
enum ChangeCase {
  CASE_NONE = 0,         // invalid
  CASE_OVER_PRIOR = 1,   // an installation over the prior installation of driver_matrix.h
  CASE_FIRST = 2,        // a first installation on a clean machine, into the default folder
  CASE_UNINSTALL = 3,    // the uninstall of a completed installation over the prior one
  CASE_RESTORE = 4,      // the restore of an installation over the prior one that was cut
                         // off just before its commit: Install, Accept, Stop, Exit
  CASE_OVER_PER_USER_PRIOR = 5,  // CASE_OVER_PRIOR with the settings recorded under
                                 // HKCU only and the current user's scope
};
// What follows each stop, on the machine as the stop left it.
enum Restart {
  RESTART_NONE = 0,              // invalid
  RESTART_STOP_AT_ONCE = 1,      // Install, Accept, Stop at once, Exit
  RESTART_STOP_AFTER_SHORTCUTS = 2,  // the same, Stop once the last shortcut is being made
  RESTART_COMPLETE = 3,          // Install, Accept, completed, Exit
  RESTART_UNINSTALL = 4,         // Uninstall (when the setup offers it), Exit
};
const char* CaseName(ChangeCase c);
const char* RestartName(Restart r);
extern const ChangeCase ALL_CASES[4];
extern const Restart ALL_RESTARTS[4];

// The installation folder of the case: the default one of a first installation, else
// the prior installation's.
std::string CaseFolder(ChangeCase c);

// Makes every setup the driver starts the test variant (TARGET_DIR's
// tests/seam/QuillmarkAtlasSetupChanges.exe). False when it is not there.
bool UseChangesSetup();

// The index (from 1) of the first line of `log` of the operation `what` whose object
// ends in `object`; 0 when there is none.
unsigned FindChange(const std::vector<std::string>& log, const std::string& what, const std::string& object);
// The same for the last such change.
unsigned FindLastChange(const std::vector<std::string>& log, const std::string& what, const std::string& object);

// The case's starting state made afresh and its operation stopped just before change
// `n`; true when the setup ended by that stop. `log` gets the run's log lines.
bool StopCaseAt(ChangeCase c, unsigned n, std::vector<std::string>* log);

// The changes of the case's operation run to its end without a stop, one log line each
// ("ORIGIN N WHAT OBJECT"), on the case's starting state made afresh.
std::vector<std::string> CountCaseChanges(ChangeCase c);

// The states the restarts must leave, made by running them without a stop.
struct CaseReference {
  fault_matrix::MachineState prior;      // the case's starting state before any change
  fault_matrix::MachineState complete;   // after a completed installation
  fault_matrix::MachineState uninstalled;
  std::string folder;                    // the installation folder of the case
};
CaseReference MakeReference(ChangeCase c);

// One point: the starting state made afresh, the operation stopped just before change
// `n`, the restart; empty when the machine is then exactly what it must be, else what
// differs. `stopLine` gets the log line of the change the stop prevented; `rule`, when
// given, the name of the matrix's one named exception when the point is accepted by it
// rather than exact (empty otherwise; see FolderChainOfTheInstallClick).
std::string RunPoint(ChangeCase c, const CaseReference& reference, unsigned n, Restart restart,
                     std::string* stopLine, std::string* rule = nullptr);

// The matrix over the points `first`, `first + stride`, ... up to `last` (0: the case's
// last change) of the case, with every restart: one line per differing point and
// restart and one per point accepted by the named exception, then one table row
// "case, points, exact, by rule, differing" and the first differing point with what
// differs. Adds a failure for every differing point.
struct MatrixResult {
  unsigned changes = 0;  // the case's change count
  unsigned points = 0;   // points tried (each with every restart)
  unsigned exact = 0;    // points exact after every restart
  unsigned byRule = 0;   // points exact but for the named exception after a restart
  unsigned differing = 0;
  std::string firstDiffering;  // "N (restart): the change; what differs"
};
MatrixResult RunCaseMatrix(ChangeCase c, unsigned first, unsigned stride, unsigned last);
// The sample of `count` points spread over a case of `changes` changes: the middle
// change of each of `count` equal parts (fewer when the case has fewer changes).
std::vector<unsigned> SampledPoints(unsigned changes, unsigned count);
// RunCaseMatrix over the sample of `count` points of the case.
MatrixResult RunSampledCaseMatrix(ChangeCase c, unsigned count);
// The table's header and one row.
void PrintTableHeader();
void PrintTableRow(ChangeCase c, const MatrixResult& result);

}  // namespace change_matrix
