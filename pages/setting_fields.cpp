#include "pages/setting_fields.h"

#include "pages/setting_names.h"
#include "pages/typed_number.h"
#include "platform/responder.h"
#include "protocol/number_text.h"
#include "protocol/parameter_display.h"
#include "protocol/typed_entry.h"
#include "protocol/value_field.h"
#include "resources/strings.h"

namespace {

TypedEntry Enter(const SettingsParameter& p, const std::string& typed, int places) {
  switch (p.rule) {
    case EntryRule::kQuantity: return EnterQuantity(typed, places);
    case EntryRule::kFactor: return EnterFactor(typed);
    case EntryRule::kScaling: return EnterDigitalScaling(typed);
    case EntryRule::kPlaceCount: return EnterPlaceCount(typed);
    case EntryRule::kWaitTime: return EnterWaitTime(typed);
    case EntryRule::kIndex: break;
  }
  return {};
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void SettingFields::Add(int control, uint8_t code, Kind kind) {
  const SettingsParameter* p = FindSettingsParameter(code);
  if (!p) return;
  Entry e{};
  e.control = control;
  e.p = p;
  e.kind = kind;
  entries_.push_back(e);
}

void SettingFields::AddText(int control, uint8_t code) { Add(control, code, Kind::kText); }
void SettingFields::AddChoice(int control, uint8_t code) { Add(control, code, Kind::kChoice); }
void SettingFields::AddList(int control, uint8_t code) { Add(control, code, Kind::kList); }

SettingFields::Entry* SettingFields::Find(int control) {
  for (Entry& e : entries_)
    if (e.control == control) return &e;
  return nullptr;
}

int SettingFields::Chosen(const Entry& e) const {
  return e.kind == Kind::kList ? page_.ComboSelection(e.control) : page_.RadioIndex(e.control);
}

void SettingFields::Show(const InstrumentSettings& s) {
  for (Entry& e : entries_) {
    e.active = IsPresent(*e.p, s);
    if (!e.active) continue;
    if (e.kind == Kind::kText) {
      e.shown = e.accepted = Q(ShownParameterText(*e.p, s, ShownPlaces(*e.p, s)));
      page_.SetText(e.control, e.shown);
      continue;
    }
    e.shownIndex = HoldsKnownValue(*e.p, s) ? s.*(e.p->digit) : -1;
    if (e.kind == Kind::kList) page_.SetComboSelection(e.control, e.shownIndex);
    else page_.SetRadioIndex(e.control, e.shownIndex);
  }
}

void SettingFields::Clear() {
  for (Entry& e : entries_) {
    e = Entry{.control = e.control, .p = e.p, .kind = e.kind};
    if (e.kind == Kind::kText) page_.SetText(e.control, QString());
    else if (e.kind == Kind::kList) page_.SetComboSelection(e.control, -1);
    else page_.SetRadioIndex(e.control, -1);
  }
}

int SettingFields::PlacesFor(const SettingsParameter& p, const InstrumentSettings& s) const {
  for (const Entry& e : entries_) {
    if (e.kind != Kind::kText || e.p->code != p.placesCode || !e.active) continue;
    const TypedEntry count = EnterPlaceCount(e.accepted.toStdString());
    if (count.accepted) return ReadInteger(count.text);
  }
  return ShownPlaces(p, s);
}

bool SettingFields::Check(Entry& e, const InstrumentSettings& s) {
  const QString text = page_.Text(e.control);
  if (!e.active || text == e.accepted) return true;
  const std::string typed = TypedNumber(text);
  const TypedEntry entry = Enter(*e.p, typed, PlacesFor(*e.p, s));
  if (!entry.accepted) {
    page_.SetText(e.control, e.accepted);
    CurrentResponder().ShowMessage(
        FormatMessage(kValueDoesNotFitString, SettingName(e.p->code), text.toStdU16String(), Q(entry.largest).toStdU16String()));
    return false;
  }
  e.accepted = Q(entry.text);
  page_.SetText(e.control, e.accepted);
  if (e.p->rule == EntryRule::kPlaceCount) PlacesChanged(e, s);
  return true;
}

// Untouched quantities are shown again in the new places, still as the
// instrument holds them; typed ones are checked again in them.
void SettingFields::PlacesChanged(const Entry& places, const InstrumentSettings& s) {
  const int count = ReadInteger(places.accepted.toStdString());
  for (Entry& e : entries_) {
    if (!e.active || e.kind != Kind::kText || e.p->placesCode != places.p->code) continue;
    if (page_.Text(e.control) == e.shown) {
      e.shown = e.accepted = Q(ShownParameterText(*e.p, s, count));
      page_.SetText(e.control, e.shown);
      continue;
    }
    const TypedEntry entry = EnterQuantity(TypedNumber(page_.Text(e.control)), count);
    if (!entry.accepted) continue;  // refused when it is checked itself
    e.accepted = Q(entry.text);
    page_.SetText(e.control, e.accepted);
  }
}

// A list's typed text picks the entry it names; any other text gives way to
// the entry chosen.
void SettingFields::MatchListText(Entry& e) {
  const QString typed = page_.Text(e.control).simplified().remove(' ');
  int match = -1;
  for (int i = 0; i < page_.ComboCount(e.control); ++i) {
    if (page_.ComboItemText(e.control, i).remove(' ').compare(typed, Qt::CaseInsensitive) == 0) match = i;
  }
  const int chosen = match >= 0 ? match : page_.ComboSelection(e.control);
  page_.SetComboSelection(e.control, chosen);
  page_.SetText(e.control, chosen >= 0 ? page_.ComboItemText(e.control, chosen) : QString());
}

void SettingFields::Normalise(int control, const InstrumentSettings& s) {
  Entry* e = Find(control);
  if (!e || !e->active) return;
  if (e->kind == Kind::kList) return MatchListText(*e);
  if (e->kind == Kind::kText) Check(*e, s);
}

bool SettingFields::CheckAll(const InstrumentSettings& s) {
  for (Entry& e : entries_) {
    if (!e.active) continue;
    if (e.kind == Kind::kList) MatchListText(e);
    if (e.kind == Kind::kText && !Check(e, s)) return false;
  }
  return true;
}

bool SettingFields::Edited() const {
  for (const Entry& e : entries_) {
    if (!e.active) continue;
    if (e.kind == Kind::kText ? page_.Text(e.control) != e.shown : Chosen(e) >= 0 && Chosen(e) != e.shownIndex)
      return true;
  }
  return false;
}

InstrumentSettings SettingFields::WithEdits(const InstrumentSettings& s) const {
  InstrumentSettings w = s;
  for (const Entry& e : entries_) {
    if (!e.active) continue;
    const SettingsParameter& p = *e.p;
    if (e.kind != Kind::kText) {
      const int chosen = Chosen(e);
      if (chosen >= 0 && chosen != e.shownIndex) w.*(p.digit) = static_cast<uint8_t>(chosen);
      continue;
    }
    const QString text = page_.Text(e.control);
    if (text == e.shown || text != e.accepted) continue;
    const std::string typed = text.toStdString();
    if (p.digit) w.*(p.digit) = static_cast<uint8_t>(ReadInteger(typed));
    else if (p.rule == EntryRule::kQuantity) EncodeText((w.*(p.value)).data(), typed);
    else EncodeNumber((w.*(p.value)).data(), typed);
  }
  return w;
}
