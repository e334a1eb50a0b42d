// The edit-field table; see ui/edit_fields.h.
#include "ui/edit_fields.h"

#include "install/folder_path.h"
#include "base/process_values.h"
#include "install/install_state.h"
#include "ui/dialog_facts.h"
#include "ui/layout.h"

namespace {

// The folder row's limit before start-up has computed the folder capacity.
constexpr uint16_t FOLDER_LIMIT_BEFORE_STARTUP = 258;

uint16_t GroupLimit() { return GROUP_LIMIT; }

// The longest folder that leaves room for every installed name, as start-up found it.
uint16_t FolderLimit() {
  if (Process.FolderCapacity == 0) return FOLDER_LIMIT_BEFORE_STARTUP;
  return uint16_t(Process.FolderCapacity - 1);
}

void ValidateField(WPARAM, LPARAM) { UpdateResetButton(); }

}  // namespace

// Rows: id, limit, flags, store, validator, hint.
const EditFieldSpec EditFieldTable[EDIT_FIELD_COUNT] = {
    {ID_GROUP_FIELD, GroupLimit, FIELD_COMBO, SetGroupText, ValidateField,
     "Accept the suggested default or choose another Windows Start Group name"},
    {ID_FOLDER_FIELD, FolderLimit, FIELD_EDIT, SetFolderText, ValidateField,
     "Accept the default or choose an alternative local machine folder"},
};

const EditFieldSpec* FindEditField(int id) {
  for (const EditFieldSpec& row : EditFieldTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}
