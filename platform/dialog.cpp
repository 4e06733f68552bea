// The dialog framework: windows, show and hide, modal runs, messages,
// timers, the window menu and the routing of keys and close requests.

#include "platform/dialog.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "platform/dialog_widgets.h"

QEvent::Type PostedMessage::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Routes the window's own events to the dialog's handlers.
class DialogEvents : public QObject {
 public:
  explicit DialogEvents(Dialog& dialog) : QObject(&dialog), dialog_(dialog) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != dialog_.window_) return false;
    switch (event->type()) {
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          dialog_.OnOk();
          return true;
        }
        if (key->key() == Qt::Key_Escape) {
          dialog_.OnCancel();
          return true;
        }
        return false;
      }
      case QEvent::Close:
        event->ignore();  // the dialog decides whether it ends
        dialog_.OnClose();
        return true;
      case QEvent::ContextMenu:
        return dialog_.windowMenu_.empty() ? false : (ShowWindowMenu(static_cast<QContextMenuEvent*>(event)), true);
      default:
        if (event->type() == PostedMessage::EventType()) {
          auto* posted = static_cast<PostedMessage*>(event);
          dialog_.OnMessage(posted->message, posted->wParam, posted->lParam);
          return true;
        }
        return false;
    }
  }

 private:
  // The chosen item runs its command through its own trigger.
  void ShowWindowMenu(QContextMenuEvent* event) {
    QMenu menu(dialog_.window_);
    for (QAction* item : dialog_.windowMenu_) {
      if (item) menu.addAction(item);
    }
    menu.exec(event->globalPos());
  }

  Dialog& dialog_;
};

Dialog::Dialog(const DialogTemplate& dialogTemplate) : template_(dialogTemplate) {}

Dialog::~Dialog() { delete window_.data(); }

bool Dialog::Create(QWidget* parent) {
  if (window_) return false;
  auto* window = new QWidget(parent);
  window->hide();
  if (!Build(window)) {
    delete window;
    return false;
  }
  window->installEventFilter(new DialogEvents(*this));
  OnInitDialog();
  return true;
}

int Dialog::DoModal(QWidget* parent) {
  if (window_) return -1;
  Qt::WindowFlags frame = (template_.styles & style::kNoFrame)
                              ? Qt::FramelessWindowHint
                              : Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  auto* dialog = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | frame);
  if (!Build(dialog)) {
    delete dialog;
    return -1;
  }
  modal_ = dialog;
  dialog->installEventFilter(new DialogEvents(*this));
  OnInitDialog();
  dialog->setFixedSize(dialog->size());
  shown_ = true;
  int result = dialog->exec();
  shown_ = false;
  modal_ = nullptr;
  delete dialog;
  windowMenu_.clear();
  controls_.clear();
  order_.clear();
  groups_.clear();
  return result;
}

void Dialog::EndDialog(int result) {
  if (modal_) modal_->done(result);
}

void Dialog::OnOk() {
  if (modal_) EndDialog(kOkResult);
}

void Dialog::OnCancel() {
  if (modal_) EndDialog(kCancelResult);
}

void Dialog::ShowWindow(bool show) {
  if (!window_ || shown_ == show) return;
  shown_ = show;
  window_->setVisible(show);
  OnShowWindow(show);
}

void Dialog::EnableWindow(bool enable) {
  if (window_) window_->setEnabled(enable);
}

bool Dialog::IsEnabled() const { return window_ && window_->isEnabled(); }

void Dialog::SetCaption(const QString& caption) {
  if (window_) window_->setWindowTitle(caption);
}

QString Dialog::Caption() const { return window_ ? window_->windowTitle() : QString(); }

QRect Dialog::WindowRect() const { return window_ ? window_->frameGeometry() : QRect(); }

void Dialog::MoveWindow(const QRect& rect) {
  if (window_) window_->setGeometry(rect);
}

void Dialog::SetWindowIcon(const QIcon& icon) {
  if (window_) window_->setWindowIcon(icon);
}

void Dialog::PostMessage(int message, intptr_t wParam, intptr_t lParam) {
  if (window_) QCoreApplication::postEvent(window_, new PostedMessage(message, wParam, lParam));
}

void Dialog::SetTimer(int timerId, int milliseconds) {
  QTimer*& timer = timers_[timerId];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, timerId] { OnTimer(timerId); });
  }
  timer->start(milliseconds);
}

void Dialog::KillTimer(int timerId) {
  auto it = timers_.find(timerId);
  if (it != timers_.end()) it->second->stop();
}

bool Dialog::TimerRunning(int timerId) const {
  auto it = timers_.find(timerId);
  return it != timers_.end() && it->second->isActive();
}

void Dialog::AppendWindowMenuItem(int commandId, const QString& text, const QKeySequence& keys) {
  if (!window_) return;
  if (windowMenu_.empty()) {  // the separator before our items
    auto* separator = new QAction(window_);
    separator->setSeparator(true);
    windowMenu_.push_back(separator);
  }
  auto* item = new QAction(text, window_);
  item->setShortcut(keys);
  item->setShortcutVisibleInContextMenu(true);
  // On the window itself, so that the keys work while the menu is closed.
  window_->addAction(item);
  QObject::connect(item, &QAction::triggered, this, [this, commandId] { OnWindowMenuCommand(commandId); });
  windowMenu_.push_back(item);
}

void Dialog::NotifyControl(int id, Notify code) {
  if (code == Notify::Clicked && id == kOkButton) return OnOk();
  if (code == Notify::Clicked && id == kCancelButton) return OnCancel();
  OnCommand(id, code);
}
