#pragma once
// The dialog framework: a window built from a dialog template, whose
// controls the program reaches by numeric id, and whose events arrive at
// virtual handlers. Pages and dialogs derive from Dialog and talk to their
// controls only through it.
//
// Show and hide notifications are delivered synchronously by ShowWindow(),
// also while the top-level window is not on screen yet. Posted messages are
// queued events; timers are window timers by id.

#include <QObject>
#include <QPointer>
#include <QAction>
#include <QKeySequence>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dialog_template.h"

class QDialog;
class QButtonGroup;
class QTimer;
class QIcon;
class QPainter;

// The program's own messages, posted to a dialog.
inline constexpr int kWmUser = 0x0400;
inline constexpr int PollTick = kWmUser + 100;
inline constexpr int LinkNotify = kWmUser + 102;

// What a modal run returns when Enter or Escape ends it (DoModal).
inline constexpr int kOkResult = 1;
inline constexpr int kCancelResult = 2;

// How a bind-table entry exchanges its member with its control.
enum class BindKind { Text, Radio, Check, Track };

// What a control reports to its dialog besides focus.
enum class Notify {
  Clicked,           // push button, check box, radio button
  SelectionChanged,  // combo box list selection; tab strip changed
  EditChanged,       // the user changed an edit field or a combo box's edit text
  DropDown,          // a combo box's list is about to open
  CloseUp,           // a combo box's list has closed
};

class Dialog : public QObject {
 public:
  explicit Dialog(const DialogTemplate& dialogTemplate);
  ~Dialog() override;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // --- windows
  // Creates the window (a child of `parent` for child templates) hidden,
  // then runs OnInitDialog. False when the window cannot be created.
  bool Create(QWidget* parent);
  // Creates the window as a modal dialog, runs OnInitDialog, and runs it
  // until EndDialog. Returns the result given to EndDialog, -1 on failure.
  int DoModal(QWidget* parent = nullptr);
  void EndDialog(int result);
  QWidget* Window() const { return window_; }
  bool Exists() const { return window_ != nullptr; }
  int TemplateId() const { return template_.id; }

  // Shows or hides the window; OnShowWindow runs before this returns when
  // the state changes.
  void ShowWindow(bool show);
  bool IsShown() const { return shown_; }
  void EnableWindow(bool enable);
  bool IsEnabled() const;
  void SetCaption(const QString& caption);
  QString Caption() const;
  // Outer rectangle in the parent's coordinates (screen for a top-level).
  QRect WindowRect() const;
  void MoveWindow(const QRect& rect);
  void SetWindowIcon(const QIcon& icon);

  // Dialog units to pixels for this dialog's font.
  QRect DialogUnitsToPixels(int x, int y, int width, int height) const;

  // --- controls by id
  // In debug builds every call below with an id that the template lacks is
  // an assertion failure; release builds ignore it quietly. HasControl asks
  // without asserting.
  bool HasControl(int id) const;
  QWidget* Control(int id) const;
  void SetText(int id, const QString& text);
  QString Text(int id) const;
  void ShowControl(int id, bool show);
  bool IsControlShown(int id) const;
  void EnableControl(int id, bool enable);
  bool IsControlEnabled(int id) const;
  void SetFocus(int id);
  // Id of the control that has the keyboard focus; 0 when none of ours.
  int FocusedId() const;
  // Moves the focus to the next control in tab order.
  void FocusNextControl();
  // Edit fields: select the whole text and scroll the caret into view.
  void SelectAllText(int id);
  void SetTextLimit(int id, int characters);

  // Radio groups, named by their first button: the checked button's index
  // within the group, -1 when none is checked.
  int RadioIndex(int firstId) const;
  void SetRadioIndex(int firstId, int index);
  bool IsChecked(int id) const;
  void SetChecked(int id, bool checked);

  // Combo boxes. A sorted box inserts in alphabetical order (letter case
  // ignored) and returns the index given.
  // Empties the list and the edit text.
  void ComboClear(int id);
  int ComboAdd(int id, const QString& text, int itemData = 0);
  int ComboCount(int id) const;
  QString ComboItemText(int id, int index) const;
  int ComboItemData(int id, int index) const;
  int ComboSelection(int id) const;  // -1 when nothing is selected
  void SetComboSelection(int id, int index);
  // Opens or closes the list; opening notifies DropDown first, as a click
  // does, also while the box is hidden (the list then stays closed).
  void ShowDropDown(int id, bool show);
  bool IsDroppedDown(int id) const;

  // Trackbars.
  void SetTrackRange(int id, int minimum, int maximum);
  void SetTrackTicks(int id, int frequency);
  void SetTrackPos(int id, int position);
  int TrackPos(int id) const;

  // Tab strips.
  int TabInsert(int id, int index, const QString& caption);  // -1 on failure
  int TabCount(int id) const;
  int TabCurrent(int id) const;
  void TabSelect(int id, int index);  // no notification, as a program's own change
  // The display area inside the strip's outer rectangle, and the outer
  // rectangle that has a given display area (parent's coordinates).
  QRect TabDisplayArea(int id, const QRect& outer) const;
  QRect TabOuterForDisplay(int id, const QRect& display) const;
  QRect ControlRect(int id) const;  // in the dialog window's coordinates
  void MoveControl(int id, const QRect& rect);

  // --- member/control data exchange from the bind table
  void BindText(int id, QString* member);
  void BindRadio(int firstId, int* member);
  void BindCheck(int id, int* member);
  void BindTrack(int id, int* member);
  // The bind table as control id and kind, in the order bound.
  std::vector<std::pair<int, BindKind>> Bindings() const;
  void MembersToControls();
  void ControlsToMembers();

  // --- messages and timers
  void PostMessage(int message, intptr_t wParam = 0, intptr_t lParam = 0);
  void SetTimer(int timerId, int milliseconds);
  void KillTimer(int timerId);
  bool TimerRunning(int timerId) const;

  // --- the window menu (a context menu where the window manager has none)
  // An item with keys shows them and runs its command from the keyboard
  // while the menu is closed too. Items are appended once the window exists.
  void AppendWindowMenuItem(int commandId, const QString& text, const QKeySequence& keys = {});
  // Runs a window-menu command as if the user chose it.
  void WindowMenuCommand(int commandId) { OnWindowMenuCommand(commandId); }

  // Icons for icon controls, by resource id.
  static void SetIconProvider(std::function<QIcon(int iconId)> provider);

 protected:
  virtual void OnInitDialog() {}
  virtual void OnShowWindow(bool /*shown*/) {}
  virtual void OnCommand(int /*id*/, Notify /*code*/) {}
  virtual void OnFocus(int /*id*/, bool /*gained*/) {}
  virtual void OnTimer(int /*timerId*/) {}
  virtual void OnMessage(int /*message*/, intptr_t /*wParam*/, intptr_t /*lParam*/) {}
  // Enter (the default command) and Escape (the cancel command). A modal
  // dialog ends with 1 and 2; a child page does nothing.
  virtual void OnOk();
  virtual void OnCancel();
  // The close box; by default the cancel command.
  virtual void OnClose() { OnCancel(); }
  virtual void OnScroll(int /*id*/, int /*position*/) {}
  // A tab strip is about to change at the user's request; false refuses.
  virtual bool OnTabChanging(int /*id*/) { return true; }
  virtual void OnWindowMenuCommand(int /*commandId*/) {}
  // Paints an owner-drawn button; painting nothing leaves it invisible.
  virtual void OnDrawItem(int /*id*/, QPainter& /*painter*/, const QRect& /*rect*/) {}

 private:
  friend class DialogEvents;
  friend class ControlEvents;
  struct RadioGroup;
  struct Binding;

  bool Build(QWidget* window);
  // The OK and Cancel buttons run the dialog's OK and Cancel operations,
  // as Enter and Escape do; every other control's notification is a command.
  void NotifyControl(int id, Notify code);
  const RadioGroup* FindGroup(int firstId) const;
  // Asserts, in debug builds, that the template has a control with this id.
  void CheckControlId(int id, const char* where) const;
  template <typename T>
  T* As(int id) const;

  const DialogTemplate& template_;
  QPointer<QWidget> window_;
  QDialog* modal_ = nullptr;
  bool shown_ = false;
  double baseX_ = 0;
  double baseY_ = 0;
  std::map<int, QWidget*> controls_;
  std::vector<int> order_;  // control ids in template order
  std::vector<std::unique_ptr<RadioGroup>> groups_;
  std::vector<Binding> bindings_;
  std::map<int, QTimer*> timers_;
  // The window menu's items, children of the window; the first is a separator.
  std::vector<QPointer<QAction>> windowMenu_;
};
