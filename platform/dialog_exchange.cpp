// Member/control data exchange from a dialog's bind table.

#include "platform/dialog.h"
#include "platform/dialog_widgets.h"

void Dialog::BindText(int id, QString* member) { bindings_.push_back({Binding::Text, id, member}); }
void Dialog::BindRadio(int firstId, int* member) { bindings_.push_back({Binding::Radio, firstId, member}); }
void Dialog::BindCheck(int id, int* member) { bindings_.push_back({Binding::Check, id, member}); }
void Dialog::BindTrack(int id, int* member) { bindings_.push_back({Binding::Track, id, member}); }

void Dialog::MembersToControls() {
  for (const Binding& b : bindings_) {
    switch (b.kind) {
      case Binding::Text: SetText(b.id, *static_cast<QString*>(b.member)); break;
      case Binding::Radio: SetRadioIndex(b.id, *static_cast<int*>(b.member)); break;
      case Binding::Check: SetChecked(b.id, *static_cast<int*>(b.member) != 0); break;
      case Binding::Track: SetTrackPos(b.id, *static_cast<int*>(b.member)); break;
    }
  }
}

void Dialog::ControlsToMembers() {
  for (const Binding& b : bindings_) {
    switch (b.kind) {
      case Binding::Text: *static_cast<QString*>(b.member) = Text(b.id); break;
      case Binding::Radio: *static_cast<int*>(b.member) = RadioIndex(b.id); break;
      case Binding::Check: *static_cast<int*>(b.member) = IsChecked(b.id) ? 1 : 0; break;
      case Binding::Track: *static_cast<int*>(b.member) = TrackPos(b.id); break;
    }
  }
}
