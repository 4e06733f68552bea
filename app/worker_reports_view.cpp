// The network worker's conditions, shown to the operator on the UI thread.
#include <QString>
#include <vector>

#include "app/main_window.h"
#include "link/worker_reports.h"
#include "platform/relay_sockets.h"
#include "platform/responder.h"
#include "store/relay_access.h"

namespace {

constexpr char16_t kExceptionText[] = u"Exception received";
constexpr char16_t kAcceptText[] = u"Invalid ACCEPT returned";

// The settings file holds one byte per character.
std::u16string RelayHostUnknownText(const std::string& host) {
  return u"The relay unit \"" + QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())).toStdU16String() +
         u"\" could not be found; relay units are greeted on the local network instead.";
}

std::u16string Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())).toStdU16String();
}

std::u16string RelayAccessText(const RelayAccess& access) {
  std::u16string text = u"Some lines of " + Latin1(kRelayAccessFile) + u" were ignored:";
  for (const std::string& problem : access.problems) text += u"\n" + Latin1(problem);
  return text;
}

// All the addresses refused since the last box, in one box.
std::u16string RefusedText(const std::vector<uint32_t>& peers) {
  std::u16string list;
  for (uint32_t peer : peers) list += (list.empty() ? u"" : u", ") + Latin1(AddressText(peer));
  return u"Relay connections were refused from " + list +
         u": these addresses are not on this computer's networks. To accept relay units from another network, "
         u"allow their addresses in " + Latin1(kRelayAccessFile) + u" (see the README, \"Relay units on other networks\").";
}

}  // namespace

void CTavlinkDlg::ShowWorkerReports() {
  if (showingWorkerReports_) return;  // the open box's loop shows these next
  showingWorkerReports_ = true;
  ShowWorkerReportsInTurn();
  showingWorkerReports_ = false;
}

// Until nothing new is left: what comes while a box is open is shown after
// it.
void CTavlinkDlg::ShowWorkerReportsInTurn() {
  for (;;) {
    // A box is modal: the program may have begun closing while it was open.
    if (closing_) return;
    std::vector<uint32_t> refused = TakeRefusedPeers(link);
    unsigned fresh = TakeWorkerReports(link);
    if (refused.empty() && fresh == 0) return;
    if (!refused.empty()) CurrentResponder().ShowMessage(RefusedText(refused));
    const struct {
      WorkerReport cause;
      std::u16string text;
    } reports[] = {
        {kExceptionReceived, kExceptionText},
        {kAcceptFailed, kAcceptText},
        {kRelayHostUnknown, RelayHostUnknownText(link.RelayHost)},
        {kRelayAccessProblems, RelayAccessText(link.Access)},
    };
    for (const auto& report : reports) {
      if (closing_) return;
      if (fresh & report.cause) CurrentResponder().ShowMessage(report.text);
    }
  }
}
