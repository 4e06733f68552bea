// Controls by id: texts, visibility, focus, radio groups, combo boxes,
// trackbars and tab strips.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSignalBlocker>

#include "platform/dialog.h"
#include "platform/dialog_widgets.h"

// An id that the template lacks is a mistake in the program, not a state
// it can be in: before the window exists or after a modal run, a known id
// simply finds no control.
void Dialog::CheckControlId([[maybe_unused]] int id, [[maybe_unused]] const char* where) const {
#ifndef QT_NO_DEBUG
  for (const ControlTemplate& c : template_.controls) {
    if (c.id == id) return;
  }
  const QByteArray message =
      QStringLiteral("control %1 is not in dialog template %2").arg(id).arg(template_.id).toUtf8();
  Q_ASSERT_X(false, where, message.constData());
#endif
}

template <typename T>
T* Dialog::As(int id) const {
  CheckControlId(id, "Dialog control by id");
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : qobject_cast<T*>(it->second);
}

bool Dialog::HasControl(int id) const { return controls_.count(id) != 0; }

QWidget* Dialog::Control(int id) const {
  CheckControlId(id, "Dialog control by id");
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void Dialog::SetText(int id, const QString& text) {
  if (auto* edit = As<QLineEdit>(id)) {
    edit->setText(text);
  } else if (auto* combo = As<QComboBox>(id)) {
    if (combo->lineEdit()) combo->lineEdit()->setText(text);
  } else if (auto* label = As<QLabel>(id)) {
    label->setText(text);
  } else if (auto* button = As<QAbstractButton>(id)) {
    button->setText(text);
  } else if (auto* box = As<QGroupBox>(id)) {
    box->setTitle(text);
  }
}

QString Dialog::Text(int id) const {
  if (auto* edit = As<QLineEdit>(id)) return edit->text();
  if (auto* combo = As<QComboBox>(id)) return combo->currentText();
  if (auto* label = As<QLabel>(id)) return label->text();
  if (auto* button = As<QAbstractButton>(id)) return button->text();
  if (auto* box = As<QGroupBox>(id)) return box->title();
  return {};
}

void Dialog::ShowControl(int id, bool show) {
  if (QWidget* w = Control(id)) w->setVisible(show);
}

bool Dialog::IsControlShown(int id) const {
  QWidget* w = Control(id);
  return w && !w->isHidden();
}

void Dialog::EnableControl(int id, bool enable) {
  if (QWidget* w = Control(id)) w->setEnabled(enable);
}

bool Dialog::IsControlEnabled(int id) const {
  QWidget* w = Control(id);
  return w && w->isEnabled();
}

void Dialog::SetFocus(int id) {
  if (QWidget* w = Control(id)) w->setFocus(Qt::OtherFocusReason);
}

int Dialog::FocusedId() const {
  QWidget* focus = QApplication::focusWidget();
  for (const auto& [id, widget] : controls_) {
    if (focus && (focus == widget || widget->isAncestorOf(focus))) return id;
  }
  return 0;
}

void Dialog::FocusNextControl() {
  QWidget* focus = QApplication::focusWidget();
  QWidget* next = focus ? focus->nextInFocusChain() : nullptr;
  while (next && next != focus && (!window_->isAncestorOf(next) || !(next->focusPolicy() & Qt::TabFocus) ||
                                   !next->isVisibleTo(window_) || !next->isEnabled())) {
    next = next->nextInFocusChain();
  }
  if (next) next->setFocus(Qt::TabFocusReason);
}

void Dialog::SelectAllText(int id) {
  if (auto* edit = As<QLineEdit>(id)) {
    edit->selectAll();
  } else if (auto* combo = As<QComboBox>(id); combo && combo->lineEdit()) {
    combo->lineEdit()->selectAll();
  }
}

void Dialog::SetTextLimit(int id, int characters) {
  if (auto* edit = As<QLineEdit>(id)) {
    edit->setMaxLength(characters);
  } else if (auto* combo = As<QComboBox>(id); combo && combo->lineEdit()) {
    combo->lineEdit()->setMaxLength(characters);
  }
}

const Dialog::RadioGroup* Dialog::FindGroup(int firstId) const {
  CheckControlId(firstId, "Dialog radio group by id");
  for (const auto& group : groups_) {
    if (group->firstId == firstId) return group.get();
  }
  return nullptr;
}

int Dialog::RadioIndex(int firstId) const {
  const RadioGroup* group = FindGroup(firstId);
  return group ? group->buttons->checkedId() : -1;
}

void Dialog::SetRadioIndex(int firstId, int index) {
  const RadioGroup* group = FindGroup(firstId);
  if (!group) return;
  QAbstractButton* button = group->buttons->button(index);
  if (button) {
    button->setChecked(true);
    return;
  }
  group->buttons->setExclusive(false);  // an exclusive group cannot be emptied
  for (QAbstractButton* b : group->buttons->buttons()) b->setChecked(false);
  group->buttons->setExclusive(true);
}

bool Dialog::IsChecked(int id) const {
  auto* button = As<QAbstractButton>(id);
  return button && button->isChecked();
}

void Dialog::SetChecked(int id, bool checked) {
  if (auto* button = As<QAbstractButton>(id)) button->setChecked(checked);
}

void Dialog::ComboClear(int id) {
  if (auto* combo = As<QComboBox>(id)) {
    combo->clear();
    if (combo->lineEdit()) combo->lineEdit()->clear();  // the edit text goes with the list
  }
}

int Dialog::ComboAdd(int id, const QString& text, int itemData) {
  auto* combo = dynamic_cast<NotifyingCombo*>(Control(id));
  if (!combo) return -1;
  int index = combo->count();
  if (combo->sorted) {
    index = 0;
    while (index < combo->count() && QString::compare(combo->itemText(index), text, Qt::CaseInsensitive) <= 0) ++index;
  }
  QString edit = combo->lineEdit() ? combo->lineEdit()->text() : QString();
  int selected = combo->currentIndex();
  combo->insertItem(index, text, itemData);
  // Adding an entry changes neither the selection nor the edit text.
  combo->setCurrentIndex(selected >= index && selected >= 0 ? selected + 1 : selected);
  if (combo->lineEdit()) combo->lineEdit()->setText(edit);
  return index;
}

int Dialog::ComboCount(int id) const {
  auto* combo = As<QComboBox>(id);
  return combo ? combo->count() : 0;
}

QString Dialog::ComboItemText(int id, int index) const {
  auto* combo = As<QComboBox>(id);
  return combo ? combo->itemText(index) : QString();
}

int Dialog::ComboItemData(int id, int index) const {
  auto* combo = As<QComboBox>(id);
  return combo ? combo->itemData(index).toInt() : 0;
}

int Dialog::ComboSelection(int id) const {
  auto* combo = As<QComboBox>(id);
  return combo ? combo->currentIndex() : -1;
}

void Dialog::SetComboSelection(int id, int index) {
  if (auto* combo = As<QComboBox>(id)) combo->setCurrentIndex(index);
}

void Dialog::ShowDropDown(int id, bool show) {
  if (auto* combo = As<QComboBox>(id)) show ? combo->showPopup() : combo->hidePopup();
}

bool Dialog::IsDroppedDown(int id) const {
  auto* combo = As<QComboBox>(id);
  return combo && combo->view() && combo->view()->isVisible();
}

void Dialog::SetTrackRange(int id, int minimum, int maximum) {
  if (auto* slider = As<QSlider>(id)) {
    QSignalBlocker quiet(slider);
    slider->setRange(minimum, maximum);
  }
}

void Dialog::SetTrackTicks(int id, int frequency) {
  if (auto* slider = As<QSlider>(id)) slider->setTickInterval(frequency);
}

void Dialog::SetTrackPos(int id, int position) {
  if (auto* slider = As<QSlider>(id)) {
    QSignalBlocker quiet(slider);  // the program's own change is not a scroll
    slider->setValue(position);
  }
}

int Dialog::TrackPos(int id) const {
  auto* slider = As<QSlider>(id);
  return slider ? slider->value() : 0;
}

int Dialog::TabInsert(int id, int index, const QString& caption) {
  auto* strip = dynamic_cast<TabStrip*>(Control(id));
  if (!strip) return -1;
  QSignalBlocker quiet(strip->bar());
  return strip->bar()->insertTab(index, caption);
}

int Dialog::TabCount(int id) const {
  auto* strip = dynamic_cast<TabStrip*>(Control(id));
  return strip ? strip->bar()->count() : 0;
}

int Dialog::TabCurrent(int id) const {
  auto* strip = dynamic_cast<TabStrip*>(Control(id));
  return strip ? strip->bar()->currentIndex() : -1;
}

void Dialog::TabSelect(int id, int index) {
  if (auto* strip = dynamic_cast<TabStrip*>(Control(id))) {
    QSignalBlocker quiet(strip->bar());
    strip->bar()->setCurrentIndex(index);
  }
}

QRect Dialog::TabDisplayArea(int id, const QRect& outer) const {
  auto* strip = dynamic_cast<TabStrip*>(Control(id));
  return strip ? strip->DisplayArea(outer) : outer;
}

QRect Dialog::TabOuterForDisplay(int id, const QRect& display) const {
  auto* strip = dynamic_cast<TabStrip*>(Control(id));
  return strip ? strip->OuterFor(display) : display;
}

QRect Dialog::ControlRect(int id) const {
  QWidget* w = Control(id);
  return w ? w->geometry() : QRect();
}

void Dialog::MoveControl(int id, const QRect& rect) {
  if (QWidget* w = Control(id)) w->setGeometry(rect);
}
