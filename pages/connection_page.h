#pragma once
// The Connection page: the instruments found, listed by friendly name; the
// choice of one, made when the page is left; renaming by typing into the
// list; and the serial-number function behind an invisible button. Its first
// showing creates the instrument link.

#include <set>
#include <string>
#include <vector>

#include "link/scan.h"
#include "pages/page_host.h"
#include "pages/polling_page.h"
#include "resources/ids/connection_page_ids.h"

class CConnection : public PollingPage {
 public:
  CConnection(InstrumentLink& link, PageHost& host);

  // What a refresh does when no instrument is current: connect the first
  // listed, connect the one listed when it is alone, or connect none.
  enum class WhenNoneCurrent { ConnectFirst, ConnectOnlyOne, LeaveTheChoice };

  // Rescans and refills the list; connects the first instrument when none
  // is current, unless told to leave the choice to the operator. Returns
  // the number listed.
  int RefreshInstrumentList(WhenNoneCurrent whenNone = WhenNoneCurrent::ConnectFirst);
  // Rescans for a caller that keeps the connection itself (device arrival
  // and removal): the list is rebuilt from what was found, with the chosen
  // instrument still chosen if it is still there. False when the ports
  // could not be listed.
  bool Rescan();

  int selectedItem = -1;  // list position of the chosen instrument
  std::string commandText;  // the last serial-number command built

 protected:
  void OnShowWindow(bool shown) override;
  void OnCommand(int id, Notify code) override;
  void OnMessage(int message, intptr_t wParam, intptr_t lParam) override;
  void OnOk() override {}      // Enter does nothing on this page
  void OnCancel() override {}  // nor does Esc

 private:
  void CommitSelection();
  void OnDropDown();
  void OnLinkNotify();
  void OnPollTick();
  void WriteSerialNumber();
  void WriteSerialNumberTo(int target);
  bool StillConnected(int target, const std::u16string& serial) const;
  bool SendSerialNumber(const QString& serial);
  int ItemData(int position) const;

  PageHost& host_;

  enum class Search {
    Done,
    NoPortList,  // the ports could not be listed
    Abandoned,   // refused (a search runs already) or stopped (the program
                 // closes): everything is left as it is
  };
  // Scans, the host showing that it runs, and tells the operator of each
  // port that cannot be opened.
  Search ScanAndReport();
  void ReportUnopenedPorts(const std::vector<UnopenedPort>& unopened);
  // Puts every DeviceList instrument into the (emptied) list.
  void FillList();
  // Where an instrument is, as the list shows it: "COM3", "unit 2, 192.0.2.2".
  std::string ListedWhere(const DeviceEntry& entry) const;
  void WarnOfDuplicates(const std::u16string& serial, const std::vector<int>& entries);
  // The "Forget" button: the chosen instrument's name record goes, after
  // the operator confirms.
  void ForgetChosen();
  // The DeviceList entry of the chosen list item, looked up by the serial
  // number it was listed with, so that a scan since the list was filled
  // cannot turn it into another instrument; -1 when nothing is chosen or
  // the instrument has gone (the operator is told so).
  int ChosenEntry();
  void SayGone(std::u16string serial);

  // Serial number of each DeviceList entry when the list was last filled,
  // by item datum.
  std::vector<std::u16string> listedSerials_;
  // The instrument the operator had chosen when a rescan found it gone.
  std::u16string vanishedChoice_;
  // The name table has been read, by the first list at start. Relay units
  // that connect before it wait for it: that scan asks them anyway.
  bool namesLoaded_ = false;
  // Ports already reported as not openable, so each is told once a run,
  // and the report waiting to be shown.
  std::set<std::string> reportedPorts_;
  std::u16string pendingReport_;
  // Serial numbers already warned of as reported by several instruments,
  // and the warning waiting to be shown.
  std::set<std::u16string> warnedSerials_;
  std::u16string pendingWarning_;
  // Relay units came or failed since the last rescan they caused.
  bool unitScanDue_ = false;
  // What loading the network settings found, until it is shown.
  std::vector<std::u16string> settingsProblems_;
};

