#pragma once
// The Run page: live batch status, target, count, rate and total count,
// polled every 100 ms; the batch buttons; and the batch-target editor.
// Readings that stop coming are greyed and the status line says since when;
// with no instrument the page offers nothing.

#include <QString>
#include <QTime>
#include <chrono>
#include <cstdint>
#include <string>

#include "pages/page_host.h"
#include "pages/polling_page.h"
#include "pages/readings_observer.h"
#include "protocol/reading_set.h"
#include "resources/ids/run_page_ids.h"

class RunDialog : public PollingPage {
 public:
  RunDialog(InstrumentLink& link, PageHost& host);

  // The reading texts shown in the five reading fields.
  QString statusText;        // kRunStatusEdit
  QString batchTargetText;   // kRunBatchTargetEdit
  QString batchCountText;    // kRunBatchCountEdit
  QString rateText;          // kRunRateEdit
  QString totalCountText;    // kRunTotalCountEdit

  // The batch-target editor is open.
  bool editingTarget = false;

  // Told of every poll from now on; nullptr: nobody. Not owned.
  void SetReadingsObserver(ReadingsObserver* observer) { observer_ = observer; }

  // An instrument has been connected: a page shown without one starts now
  // as if it had just been shown.
  void InstrumentConnected();

 protected:
  void OnShowWindow(bool shown) override;
  void OnMessage(int message, intptr_t wParam, intptr_t lParam) override;
  void OnCommand(int id, Notify code) override;
  void OnFocus(int id, bool gained) override;
  void OnOk() override;        // Enter: the focus goes to "Start"
  void OnCancel() override {}  // Escape: the page never closes itself

 private:
  void Poll();
  void ShowReadings(const ReadingSet& readings);
  void SendCommand(uint8_t command);
  void SelectReading(int reading);
  void EditBatchTarget();
  void OpenEditor();
  // Writes the typed target; false, with the operator told why, when it
  // was refused or did not go through.
  void WriteBatchTarget(const std::string& canonical);
  // The typed target checked in the instrument's batch decimal places:
  // the text to write, or empty after telling the operator why not.
  std::string CheckedTarget();
  void CloseEditor();
  bool HasInstrument() const;

  // No instrument: empty readings, nothing to click.
  void ShowNothingConnected();
  void EnableActions(bool enable);
  // A poll brought a complete reading set, or did not.
  void ReadingTaken();
  void NoReading();
  // The five reading fields greyed while their values are not current.
  void GreyReadings(bool grey);
  void EnableReadingFields(bool enable);
  std::u16string NoReadingNotice() const;

  // The editor's text when it opened: only a changed text is written.
  QString targetOpenedWith_;
  // Name index of the instrument the settings were last read for here.
  int settingsReadFor_ = -1;
  ReadingsObserver* observer_ = nullptr;
  PageHost& host_;
  // When the last good reading came (and from which instrument), and when
  // the page was last shown: readings count as stopped a second after the
  // later of the two.
  std::chrono::steady_clock::time_point lastReading_{};
  std::chrono::steady_clock::time_point shownAt_{};
  QTime lastReadingAt_;
  int readingFrom_ = -1;
  bool stale_ = false;
};
