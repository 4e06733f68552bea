#include "link/worker_reports.h"

void RaiseWorkerReport(InstrumentLink& link, WorkerReport cause) {
  unsigned before = link.WorkerReports.fetch_or(cause);
  if ((before & cause) == 0 && link.WorkerReported) link.WorkerReported();
}

unsigned TakeWorkerReports(InstrumentLink& link) {
  unsigned fresh = link.WorkerReports.load() & ~link.ShownWorkerReports;
  link.ShownWorkerReports |= fresh;
  return fresh;
}
