// Typing a folder that holds an installation's marker: two seconds after the last
// change the setup asks whether to recognise it; Yes shows the installed state, No
// leaves the typed text and its selection as they were. A folder with only the
// marker's journal object (an installation cut off) is asked about too and shown
// partially installed. A folder without either brings no question.
#include <gtest/gtest.h>

#include "driver.h"
#include "install/item_table.h"
#include "setup_dialog.h"

using namespace setup_dialog;

namespace {

constexpr const char PRIOR_CAPTION[] = "The Installation Folder value might correspond to a prior installation";
constexpr const char PRIOR_TEXT[] = "Do you want this recognized as an existing installation location?";
constexpr const char EXISTING_FOLDER[] = "C:\\Existing Atlas";
constexpr const char TYPED_FOLDER[] = "C:/Existing Atlas/";  // normalised: EXISTING_FOLDER
constexpr DWORD QUESTION_WAIT_MS = 2000 + WAIT_MS;           // the check runs 2 s after the last change

// Makes a folder that looks like a completed installation: it holds the marker.
void MakeFolderWithMarker() {
  CreateDirectoryA(EXISTING_FOLDER, nullptr);
  std::string marker = std::string(EXISTING_FOLDER) + "\\" + INSTALL_MARKER_NAME;
  HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << marker;
  DWORD written = 0;
  WriteFile(file, INSTALL_MARKER_CONTENT, DWORD(strlen(INSTALL_MARKER_CONTENT)), &written, nullptr);
  CloseHandle(file);
}

// Makes a folder that an installation was cut off in before it wrote its marker: it
// holds only the marker's absence marker.
void MakeFolderWithTheMarkersAbsenceMarker() {
  CreateDirectoryA(EXISTING_FOLDER, nullptr);
  DeleteFileA((std::string(EXISTING_FOLDER) + "\\" + INSTALL_MARKER_NAME).c_str());  // an earlier test's
  std::string marker = std::string(EXISTING_FOLDER) + "\\Qa[Atlas-2013]done!txt";
  HANDLE file = CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file) << marker;
  CloseHandle(file);
}

HWND OpenPanel(SetupSession& setup) {
  HWND dialog = setup.Start(SETUP_CAPTION);
  if (!dialog) return nullptr;
  if (!WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions >>"; })) return nullptr;
  Click(dialog, OPTIONS);
  if (!WaitUntil([&] { return ControlText(dialog, OPTIONS) == "O&ptions <<"; })) return nullptr;
  return dialog;
}

void CloseSetup(SetupSession& setup, HWND dialog) {
  ASSERT_TRUE(PostMessageA(dialog, WM_CLOSE, 0, 0));
  DWORD code = 1234;
  ASSERT_TRUE(WaitForExit(setup.Process(), WAIT_MS, &code)) << "the setup did not end on WM_CLOSE";
  EXPECT_EQ(0u, code);
}

}  // namespace

TEST(PriorInstallation, YesShowsTheFolderAsInstalled) {
  MakeFolderWithMarker();
  SetupSession setup;
  HWND dialog = OpenPanel(setup);
  ASSERT_NE(nullptr, dialog);
  HWND folder = GetDlgItem(dialog, FOLDER_FIELD);
  ASSERT_TRUE(TypeText(folder, TYPED_FOLDER));

  HWND box = WaitForMessageBox(setup.Pid(), PRIOR_CAPTION, QUESTION_WAIT_MS);
  ASSERT_NE(nullptr, box) << "no question for a folder holding the marker";
  EXPECT_EQ(PRIOR_TEXT, MessageBoxText(box));
  ASSERT_NE(nullptr, GetDlgItem(box, IDYES));
  ASSERT_NE(nullptr, GetDlgItem(box, IDNO));
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDYES), BM_CLICK, 0, 0));

  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, STATUS) == "Installed"; }))
      << "status reads " << ControlText(dialog, STATUS);
  EXPECT_EQ(EXISTING_FOLDER, ControlText(dialog, FOLDER_FIELD));
  EXPECT_EQ("", ControlText(dialog, GROUP_FIELD));
  EXPECT_EQ("&Open", ControlText(dialog, EXIT));
  EXPECT_EQ("Re&install", ControlText(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));
  // The group and folder of an existing installation cannot be changed.
  for (int id : {GROUP_FIELD, FOLDER_FIELD, BROWSE, RESET})
    EXPECT_FALSE(ControlEnabled(dialog, id)) << "control " << id << " enabled";
  EXPECT_TRUE(WaitUntil([&] { return FocusOf(dialog) == GetDlgItem(dialog, INSTALL); }))
      << "the focus is not on Install";
  CloseSetup(setup, dialog);
}

// The same question for a folder that holds only the marker's journal object; Yes
// shows the installation as partially installed: Uninstall offered, no Open.
TEST(PriorInstallation, YesShowsACutOffInstallationAsPartiallyInstalled) {
  MakeFolderWithTheMarkersAbsenceMarker();
  SetupSession setup;
  HWND dialog = OpenPanel(setup);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), TYPED_FOLDER));

  HWND box = WaitForMessageBox(setup.Pid(), PRIOR_CAPTION, QUESTION_WAIT_MS);
  ASSERT_NE(nullptr, box) << "no question for a folder holding the marker's absence marker";
  EXPECT_EQ(PRIOR_TEXT, MessageBoxText(box));
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDYES), BM_CLICK, 0, 0));

  EXPECT_TRUE(WaitUntil([&] { return ControlText(dialog, STATUS) == "Partially Installed"; }))
      << "status reads " << ControlText(dialog, STATUS);
  EXPECT_EQ(EXISTING_FOLDER, ControlText(dialog, FOLDER_FIELD));
  EXPECT_EQ("E&xit", ControlText(dialog, EXIT));
  EXPECT_EQ("&Install", ControlText(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, INSTALL));
  EXPECT_TRUE(ControlEnabled(dialog, UNINSTALL));
  CloseSetup(setup, dialog);
}

TEST(PriorInstallation, NoLeavesTheTypedTextAndItsSelection) {
  MakeFolderWithMarker();
  SetupSession setup;
  HWND dialog = OpenPanel(setup);
  ASSERT_NE(nullptr, dialog);
  HWND folder = GetDlgItem(dialog, FOLDER_FIELD);
  ASSERT_TRUE(TypeText(folder, TYPED_FOLDER));
  ASSERT_TRUE(PostMessageA(folder, EM_SETSEL, 3, 8));
  ASSERT_TRUE(WaitUntil([&] { return SendMessageA(folder, EM_GETSEL, 0, 0) == MAKELONG(3, 8); }));

  HWND box = WaitForMessageBox(setup.Pid(), PRIOR_CAPTION, QUESTION_WAIT_MS);
  ASSERT_NE(nullptr, box) << "no question for a folder holding the marker";
  ASSERT_TRUE(PostMessageA(GetDlgItem(box, IDNO), BM_CLICK, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));

  EXPECT_EQ(TYPED_FOLDER, ControlText(dialog, FOLDER_FIELD));
  EXPECT_TRUE(WaitUntil([&] { return SendMessageA(folder, EM_GETSEL, 0, 0) == MAKELONG(3, 8); }))
      << "selection is " << LOWORD(SendMessageA(folder, EM_GETSEL, 0, 0)) << ".."
      << HIWORD(SendMessageA(folder, EM_GETSEL, 0, 0));
  EXPECT_EQ("Not Installed", ControlText(dialog, STATUS));
  EXPECT_EQ(DEFAULT_GROUP, ControlText(dialog, GROUP_FIELD));
  EXPECT_EQ("E&xit", ControlText(dialog, EXIT));
  CloseSetup(setup, dialog);
}

// Waiting for something not to happen takes the whole delay: one case only.
TEST(PriorInstallation, FolderWithoutMarkerBringsNoQuestion) {
  SetupSession setup;
  HWND dialog = OpenPanel(setup);
  ASSERT_NE(nullptr, dialog);
  ASSERT_TRUE(TypeText(GetDlgItem(dialog, FOLDER_FIELD), "C:\\No Atlas Here"));
  EXPECT_EQ(nullptr, WaitForMessageBox(setup.Pid(), PRIOR_CAPTION, 2000 + 1500))
      << "a question for a folder without the marker";
  EXPECT_EQ("Not Installed", ControlText(dialog, STATUS));
  CloseSetup(setup, dialog);
}
