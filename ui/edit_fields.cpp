// The edit-field table; see ui/edit_fields.h.
#include "ui/edit_fields.h"

#include "install/folder_path.h"
#include "install/install_state.h"
#include "ui/dialog_facts.h"
#include "ui/layout.h"

namespace {

// The folder row's limit until the dialog stores the one start-up computed.
constexpr uint16_t FOLDER_LIMIT_BEFORE_STARTUP = 258;

void ValidateField(WPARAM, LPARAM) { UpdateResetButton(); }

}  // namespace

// Rows: id, limit, flags, store, validator, hint.
EditFieldSpec EditFieldTable[EDIT_FIELD_COUNT] = {
    {ID_GROUP_FIELD, GROUP_LIMIT, FIELD_COMBO, SetGroupText, ValidateField,
     "Accept the suggested default or choose another Windows Start Group name"},
    {ID_FOLDER_FIELD, FOLDER_LIMIT_BEFORE_STARTUP, FIELD_EDIT, SetFolderText, ValidateField,
     "Accept the default or choose an alternative local machine folder"},
};

EditFieldSpec* FindEditField(int id) {
  for (EditFieldSpec& row : EditFieldTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}
