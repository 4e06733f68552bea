// The network worker's conditions, shown to the operator on the UI thread.
#include <QString>

#include "app/main_window.h"
#include "link/worker_reports.h"
#include "platform/responder.h"

namespace {

constexpr char16_t kExceptionText[] = u"Exception received";
constexpr char16_t kAcceptText[] = u"Invalid ACCEPT returned";

// The settings file holds one byte per character.
std::u16string RelayHostUnknownText(const std::string& host) {
  return u"The relay unit \"" + QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())).toStdU16String() +
         u"\" could not be found; relay units are greeted on the local network instead.";
}

}  // namespace

void CTavlinkDlg::ShowWorkerReports() {
  unsigned fresh = TakeWorkerReports(link);
  const struct {
    WorkerReport cause;
    std::u16string text;
  } reports[] = {
      {kExceptionReceived, kExceptionText},
      {kAcceptFailed, kAcceptText},
      {kRelayHostUnknown, RelayHostUnknownText(link.RelayHost)},
  };
  for (const auto& report : reports) {
    // A box is modal: the program may have begun closing while it was open.
    if (closing_) return;
    if (fresh & report.cause) CurrentResponder().ShowMessage(report.text);
  }
}
