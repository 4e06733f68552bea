#include "link/worker_reports.h"

#include <utility>

void RaiseWorkerReport(InstrumentLink& link, WorkerReport cause) {
  unsigned before = link.WorkerReports.fetch_or(cause);
  if ((before & cause) == 0 && link.WorkerReported) link.WorkerReported();
}

unsigned TakeWorkerReports(InstrumentLink& link) {
  unsigned fresh = link.WorkerReports.load() & ~link.ShownWorkerReports;
  link.ShownWorkerReports |= fresh;
  return fresh;
}

void ReportRefusedPeer(InstrumentLink& link, uint32_t peer) {
  bool first;
  {
    std::lock_guard lock(link.RefusedMutex);
    first = link.RefusedPeers.empty();
    link.RefusedPeers.push_back(peer);
  }
  if (first && link.WorkerReported) link.WorkerReported();
}

std::vector<uint32_t> TakeRefusedPeers(InstrumentLink& link) {
  std::lock_guard lock(link.RefusedMutex);
  return std::exchange(link.RefusedPeers, {});
}
