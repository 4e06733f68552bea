// Member/control data exchange from a dialog's bind table.

#include "platform/dialog.h"
#include "platform/dialog_widgets.h"

void Dialog::BindText(int id, QString* member) {
  CheckControlId(id, "Dialog::BindText");
  bindings_.push_back({BindKind::Text, id, member});
}

void Dialog::BindRadio(int firstId, int* member) {
  CheckControlId(firstId, "Dialog::BindRadio");
  bindings_.push_back({BindKind::Radio, firstId, member});
}

void Dialog::BindCheck(int id, int* member) {
  CheckControlId(id, "Dialog::BindCheck");
  bindings_.push_back({BindKind::Check, id, member});
}

void Dialog::BindTrack(int id, int* member) {
  CheckControlId(id, "Dialog::BindTrack");
  bindings_.push_back({BindKind::Track, id, member});
}

std::vector<std::pair<int, BindKind>> Dialog::Bindings() const {
  std::vector<std::pair<int, BindKind>> table;
  for (const Binding& b : bindings_) table.emplace_back(b.id, b.kind);
  return table;
}

void Dialog::MembersToControls() {
  for (const Binding& b : bindings_) {
    switch (b.kind) {
      case BindKind::Text: SetText(b.id, *static_cast<QString*>(b.member)); break;
      case BindKind::Radio: SetRadioIndex(b.id, *static_cast<int*>(b.member)); break;
      case BindKind::Check: SetChecked(b.id, *static_cast<int*>(b.member) != 0); break;
      case BindKind::Track: SetTrackPos(b.id, *static_cast<int*>(b.member)); break;
    }
  }
}

void Dialog::ControlsToMembers() {
  for (const Binding& b : bindings_) {
    switch (b.kind) {
      case BindKind::Text: *static_cast<QString*>(b.member) = Text(b.id); break;
      case BindKind::Radio: *static_cast<int*>(b.member) = RadioIndex(b.id); break;
      case BindKind::Check: *static_cast<int*>(b.member) = IsChecked(b.id) ? 1 : 0; break;
      case BindKind::Track: *static_cast<int*>(b.member) = TrackPos(b.id); break;
    }
  }
}
