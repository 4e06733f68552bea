#pragma once
// The controls of a settings page that show the instrument's parameters,
// and what the operator did to them since the instrument's values were put
// there.
//
// A parameter the operator did not touch keeps its bytes: the page writes
// back exactly what it read, never what its display made of it. A typed
// value is checked when its field loses the focus and again at Apply; one
// its field cannot hold is refused with a message and the field returns to
// its previous text. A digit the instrument reports outside the page's
// range shows as nothing chosen, and stays as it is unless the operator
// chooses a value.

#include <QString>
#include <cstdint>
#include <vector>

#include "platform/dialog.h"
#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

class SettingFields {
 public:
  explicit SettingFields(Dialog& page) : page_(page) {}

  // An edit field holding a value, a decimal-places count or a wait time.
  void AddText(int control, uint8_t code);
  // A radio group (by its first button) or a list, by the index chosen.
  void AddChoice(int control, uint8_t code);
  void AddList(int control, uint8_t code);

  // The block's values on the controls, remembered as the instrument's.
  void Show(const InstrumentSettings& s);
  // Every field empty and nothing chosen: no instrument's values.
  void Clear();
  // The field lost the focus: its typed text checked and shown in the
  // field's form, or refused. Ids of other controls are ignored.
  void Normalise(int control, const InstrumentSettings& s);
  // Every field checked as at a loss of focus; false when one was refused
  // (the operator has been told).
  bool CheckAll(const InstrumentSettings& s);
  // Whether the operator changed anything since Show.
  bool Edited() const;
  // The block with the operator's changes stored; everything else as it was.
  InstrumentSettings WithEdits(const InstrumentSettings& s) const;

 private:
  enum class Kind { kText, kChoice, kList };
  struct Entry {
    int control;
    const SettingsParameter* p;
    Kind kind;
    bool active = false;  // the instrument has the parameter
    QString shown{};      // text: as the instrument's value was shown
    QString accepted{};   // text: the last text checked and taken
    int shownIndex = -1;  // choice, list: -1 when nothing was chosen
  };
  void Add(int control, uint8_t code, Kind kind);
  Entry* Find(int control);
  int Chosen(const Entry& e) const;
  // The decimals a quantity is entered in: its places field as it stands
  // now, else what the instrument reports, else -1.
  int PlacesFor(const SettingsParameter& p, const InstrumentSettings& s) const;
  bool Check(Entry& e, const InstrumentSettings& s);
  void MatchListText(Entry& e);
  // A places count was taken: the quantities shown in it follow.
  void PlacesChanged(const Entry& places, const InstrumentSettings& s);

  Dialog& page_;
  std::vector<Entry> entries_;
};
