// The edit-field table of the main dialog: one row per input field (the Start Menu
// group and the installation folder), with its length limit, the function that stores
// its text, its change handler and its hint. The dialog procedure walks it; the hint line and drag and drop
// read their rows.
#pragma once
#include <windows.h>
#include <cstdint>

// One row per input field, looked up by the field's control id.
enum EditFieldFlags : uint16_t {
  FIELD_EDIT = 0,   // a plain edit control
  FIELD_COMBO = 1,  // a combo box: CB_LIMITTEXT, and its edit part is subclassed
};
struct EditFieldSpec {
  int id;                                  // control id of the field
  uint16_t (*limit)();                     // characters; the buffer holds limit + 1 bytes
  uint16_t flags;                          // EditFieldFlags
  void (*store)(const char* text, uint32_t length);  // into GroupText or FolderText
  void (*validator)(WPARAM, LPARAM);       // called after each notification of the field
  const char* hint;                        // the field's hint line text
};
constexpr int EDIT_FIELD_COUNT = 2;
// The folder row's limit is Process.FolderCapacity - 1 once start-up has computed it.
extern const EditFieldSpec EditFieldTable[EDIT_FIELD_COUNT];
// The row of a field id, or null.
const EditFieldSpec* FindEditField(int id);
