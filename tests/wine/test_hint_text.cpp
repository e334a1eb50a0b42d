// HintText: the hint of each control other than the input fields, from the dialog's
// state (installed or not, steps running, open offered, options panel collapsed).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "install/install_state.h"
#include "sequence/sequence_state.h"
#include "ui/hint_line.h"
#include "ui/main_dialog.h"

namespace {

// A single table test over HintText, in which each row names a dialog state, a control id and the
// exact text expected. The state reaches the function by two routes: Enter writes three of its
// members to the shared Flags, while collapsed is passed as an argument. So Enter has to run
// before each HintText call.
struct State {
  uint16_t installed, running;
  uint8_t open;
  bool collapsed;
};

// Overwrites all three flags on each call, so a row takes nothing over from the one before it.
void Enter(const State& state) {
  Flags.PublicationInstalled = state.installed;
  Flags.InstallRunning = state.running;
  Flags.OpenOffered = state.open;
}

TEST(HintText, EveryRowOfTheTableInItsState) {
  // Members are in the order installed, running, open, collapsed. ID_EXIT shows why the
  // combinations matter: {0, 1, 0} gives the Stop hint, {1, 0, 1} the Open hint, and {1, 0, 0}
  // falls back to the Exit hint.
  const State idle = {0, 0, 0, true};
  const State installed = {1, 0, 1, false};
  const State running = {0, 1, 0, true};
  const State installedNoOpen = {1, 0, 0, true};
  struct Row {
    const char* name;
    State state;
    int id;
    const char* hint;
  };
  const Row rows[] = {
      {"Install", idle, ID_INSTALL,
       "Install will copy this publication to your system, after above information is entered"},
      {"Reinstall", installed, ID_INSTALL,
       "Reinstall repeats the copying of this publication to your system, using above information"},
      {"Stop", running, ID_EXIT, "Stop interrupts installation"},
      {"Open", installed, ID_EXIT, "Open proceeds to use the publication"},
      {"Exit", idle, ID_EXIT, "Exit leaves this installer now"},
      {"Exit when installed without Open", installedNoOpen, ID_EXIT, "Exit leaves this installer now"},
      {"Browse", idle, ID_BROWSE, "Explore and choose a destination from the existing folders"},
      {"Reset", installed, ID_RESET,
       "Resets the Start Menu and Installation Folder settings to their default values"},
      {"Uninstall", idle, ID_UNINSTALL, "Uninstall removes the publication from your system"},
      {"Admin", running, ID_ADMIN,
       "Recommencing as a user with Administrator group membership enabled can facilitate sharing this product "
       "among all users"},
      {"Options collapsed", idle, ID_OPTIONS, "Specify Installation Folder or Start Menu Group"},
      {"Options expanded", installed, ID_OPTIONS, "Hide Options"},
      {"the status line", idle, ID_STATUS, ""},
      {"the hint line", installed, ID_HINT, ""},
      {"a field (its hint is in the edit-field table)", idle, ID_FOLDER_FIELD, ""},
  };
  for (const Row& row : rows) {
    Enter(row.state);
    EXPECT_EQ(std::string(row.hint), HintText(row.id, row.state.collapsed)) << row.name;
  }
  // Flags outlives the test, so its three members go back to zero for whatever runs next in this
  // process.
  Enter(State{0, 0, 0, false});
}

}  // namespace
