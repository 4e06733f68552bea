#pragma once
// The X server as an operator meets it: pointer clicks and key presses sent
// by xdotool, window names as the window manager would read them, and
// pictures of a window taken by ImageMagick's import. Nothing here reaches
// into the program; everything goes through the X server.
//
// The X server tells nobody when a window appears or disappears, so those
// waits ask it again every kPollMs until their deadline.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

inline constexpr int kToolTimeoutMs = 20000;  // one xdotool or import run on a loaded machine
inline constexpr int kWindowTimeoutMs = 30000;
inline constexpr int kPollMs = 100;

class XDisplay {
 public:
  // A visible top-level window of process `pid` whose name is exactly
  // `name`; waits for it. Empty when none appeared in time.
  QString WaitForWindow(qint64 pid, const QString& name, int timeoutMs = kWindowTimeoutMs);
  // Waits until process `pid` shows no window of that name.
  bool WaitWindowGone(qint64 pid, const QString& name, int timeoutMs = kWindowTimeoutMs);
  // The visible windows of `pid` other than `except`: an open list's popup.
  bool WaitForOtherWindow(qint64 pid, const QString& except, int timeoutMs = kWindowTimeoutMs);
  QString WindowName(const QString& window);

  // A left click at `at` in the window's own coordinates.
  bool Click(const QString& window, QPoint at);
  // Key presses in xdotool's names ("Escape", "ctrl+a", "ctrl+shift+w"), to
  // whichever window has the X server's focus.
  bool Keys(const QStringList& keys);
  bool Type(const QString& text);

  // The window as it is drawn now; null when it cannot be taken.
  QImage Grab(const QString& window);

  // Asks the X server again every kPollMs until the condition holds or the
  // time is up.
  bool PollUntil(const std::function<bool()>& holds, int timeoutMs);

 private:
  std::optional<QByteArray> Run(const QString& program, const QStringList& arguments,
                                int timeoutMs = kToolTimeoutMs);
  QStringList VisibleWindows(qint64 pid, const QString& namePattern);
};

// Whether a rectangle of a picture holds text: a pixel clearly darker than
// the field's background inside its frame.
bool ShowsText(const QImage& picture, const QRect& field);
// The part of a picture inside a field's frame.
QImage Inside(const QImage& picture, const QRect& field);
