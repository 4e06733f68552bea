#include "app/startup.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "kessor_version.h"

namespace {

constexpr char kHelp[] =
    "Usage: kessor-usb [--version | --help]\n"
    "Watches and sets Kessor flow-rate instruments on USB serial ports and\n"
    "behind Wavix Wi-Fi relay units, in a window.\n"
    "\n"
    "  --version   Print the version and end.\n"
    "  -h, --help  Print this help and end.\n"
    "\n"
    "Qt's own options (for example -platform offscreen) are taken too. The\n"
    "window needs a display: DISPLAY (X11) or WAYLAND_DISPLAY, or a Qt\n"
    "platform named in QT_QPA_PLATFORM.\n";

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// Messages Qt gives while the platform starts: those before a failure say
// why it failed, so they are held until the outcome is known. Only the
// message handler (a plain function) and the guard reach them.
struct HeldMessage {
  QtMsgType type;
  QString category;
  QString text;
};

struct HeldMessages {
  std::mutex mutex;
  std::vector<HeldMessage> messages;
  QtMessageHandler previous = nullptr;
};

HeldMessages& Held() {
  static HeldMessages held;
  return held;
}

// The first line of the platform's own complaint ("could not connect to
// display :9"), else of Qt's closing fatal message.
std::string Reason(const QString& fatal) {
  QString text = fatal;
  for (const HeldMessage& m : Held().messages) {
    if (m.type == QtWarningMsg && m.category.startsWith("qt.qpa") && !m.text.trimmed().isEmpty()) {
      text = m.text;
      break;
    }
  }
  return text.trimmed().section('\n', 0, 0).toStdString();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  HeldMessages& held = Held();
  std::lock_guard lock(held.mutex);
  if (type == QtFatalMsg) {
    ReportNoDisplay(Reason(message));
    std::_Exit(1);  // before Qt's abort
  }
  held.messages.push_back({type, QString::fromUtf8(context.category ? context.category : ""), message});
}

}  // namespace

std::optional<int> AnswerInfoOption(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("kessor-usb %s\n", kProgramVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
  }
  return std::nullopt;
}

std::optional<std::string> MissingDisplay(int argc, char** argv) {
  if (Named("DISPLAY") || Named("WAYLAND_DISPLAY") || Named("QT_QPA_PLATFORM")) return std::nullopt;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return std::nullopt;
  return "neither DISPLAY nor WAYLAND_DISPLAY is set (and no QT_QPA_PLATFORM)";
}

void ReportNoDisplay(const std::string& why) { std::fprintf(stderr, "kessor-usb: no display: %s\n", why.c_str()); }

PlatformStartGuard::PlatformStartGuard() { Held().previous = qInstallMessageHandler(HoldMessage); }

PlatformStartGuard::~PlatformStartGuard() {
  HeldMessages& held = Held();
  qInstallMessageHandler(held.previous);
  std::vector<HeldMessage> messages;
  {
    std::lock_guard lock(held.mutex);
    messages.swap(held.messages);
  }
  for (const HeldMessage& m : messages) {
    const QByteArray category = m.category.toUtf8();
    const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
    qt_message_output(m.type, context, m.text);
  }
}
