/*
 * Drives the X server by running an xdotool or import process for each request and reading its
 * exit status and output. Run is the one path to those tools: a failed start, a timeout, a crash
 * or a nonzero exit gives nullopt, which its callers turn into false, an empty list, an empty
 * string or a null image. The waits repeat window queries through PollUntil, while ShowsText looks
 * only at a picture already taken.
 */
#include "tests/e2e/x_display.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <chrono>
#include <thread>

namespace {

// Text is drawn dark on a light field; anti-aliased edges are lighter.
constexpr int kTextDarkness = 128;
// The frame and the margin inside an edit field or label.
constexpr int kFrameInset = 3;

}  // namespace

bool XDisplay::PollUntil(const std::function<bool()>& holds, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  // The condition is tested before the deadline, so it runs at least once even with a timeout of
  // 0. The deadline is not looked at while the condition runs, so a slow one can overrun it.
  for (;;) {
    if (holds()) return true;
    if (deadline.hasExpired()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
}

std::optional<QByteArray> XDisplay::Run(const QString& program, const QStringList& arguments, int timeoutMs) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(timeoutMs)) return std::nullopt;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    // Collects the killed process before the QProcess is destroyed. Each wait has the full timeout
    // to itself, so a run can last longer than timeoutMs.
    process.waitForFinished(timeoutMs);
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// xdotool ends with status 1 when it finds no window: an empty list.
QStringList XDisplay::VisibleWindows(qint64 pid, const QString& namePattern) {
  QStringList arguments{"search", "--onlyvisible", "--pid", QString::number(pid)};
  if (!namePattern.isEmpty()) arguments << "--name" << namePattern;
  std::optional<QByteArray> out = Run("xdotool", arguments);
  if (!out) return {};
  return QString::fromUtf8(*out).split('\n', Qt::SkipEmptyParts);
}

QString XDisplay::WindowName(const QString& window) {
  std::optional<QByteArray> out = Run("xdotool", {"getwindowname", window});
  // Only the one newline that ends the output is cut, so spaces that belong to the name still
  // count in comparisons.
  return out ? QString::fromUtf8(*out).chopped(out->endsWith('\n') ? 1 : 0) : QString();
}

QString XDisplay::WaitForWindow(qint64 pid, const QString& name, int timeoutMs) {
  QString found;
  PollUntil(
      [&] {
        // Names are compared here and not by xdotool, whose --name takes a pattern and would also
        // match a longer name containing this one.
        for (const QString& window : VisibleWindows(pid, {})) {
          if (WindowName(window) == name) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeoutMs);
  return found;
}

bool XDisplay::WaitWindowGone(qint64 pid, const QString& name, int timeoutMs) {
  return PollUntil(
      [&] {
        for (const QString& window : VisibleWindows(pid, {})) {
          if (WindowName(window) == name) return false;
        }
        // A process with no visible windows left counts as gone too.
        return true;
      },
      timeoutMs);
}

bool XDisplay::WaitForOtherWindow(qint64 pid, const QString& except, int timeoutMs) {
  return PollUntil(
      [&] {
        QStringList windows = VisibleWindows(pid, {});
        // Ids are compared as text, so `except` must be written as xdotool prints it, which is how
        // WaitForWindow returns it.
        windows.removeAll(except);
        return !windows.isEmpty();
      },
      timeoutMs);
}

bool XDisplay::Click(const QString& window, QPoint at) {
  return Run("xdotool", {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                         "click", "1"})
      .has_value();
}

bool XDisplay::Keys(const QStringList& keys) { return Run("xdotool", QStringList{"key"} + keys).has_value(); }

// The "--" ends xdotool's options, so a text such as "-5" is typed and not taken for an option.
bool XDisplay::Type(const QString& text) { return Run("xdotool", {"type", "--", text}).has_value(); }

QImage XDisplay::Grab(const QString& window) {
  std::optional<QByteArray> png = Run("import", {"-window", window, "png:-"});
  return png ? QImage::fromData(*png, "PNG") : QImage();
}

QImage Inside(const QImage& picture, const QRect& field) {
  // A 40 by 20 field at (10, 10) leaves 34 by 14 at (13, 13), so a dark frame is not mistaken for
  // text.
  return picture.copy(field.adjusted(kFrameInset, kFrameInset, -kFrameInset, -kFrameInset));
}

bool ShowsText(const QImage& picture, const QRect& field) {
  QImage inside = Inside(picture, field);
  // A failed Grab gives a null picture, whose copy is null as well: it counts as showing no text.
  if (inside.isNull()) return false;
  for (int y = 0; y < inside.height(); ++y) {
    for (int x = 0; x < inside.width(); ++x) {
      if (qGray(inside.pixel(x, y)) < kTextDarkness) return true;
    }
  }
  return false;
}
