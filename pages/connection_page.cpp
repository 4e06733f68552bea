#include "pages/connection_page.h"

#include "link/instrument_link.h"
#include "resources/dialog_templates.h"
#include "store/wifi_settings.h"

void CreateLink() {
  auto* link = new InstrumentLink();
  LoadWifiSettings(*link);
  TheLink = link;
  // The network worker joins here once it exists.
}

CConnection::CConnection() : PollingPage(*FindDialogTemplate(kConnectionPage), kPagePollMs) {}

void CConnection::OnShowWindow(bool shown) {
  if (!shown) {
    if (TheLink && TheLink->NetworkEnabled) StopPolling();
    return;
  }
  if (!TheLink) CreateLink();
  TheLink->BusyLong = 0;
  TheLink->BusyPoll = 0;
  if (TheLink->NetworkEnabled) StartPolling();
}
