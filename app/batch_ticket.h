#pragma once
// A batch's ticket: one page with everything its record holds, for the
// printer or a PDF file.

#include <QString>

#include "records/batch_record.h"

class QPrinter;

// The ticket as a rich-text page; every text from the file is escaped.
QString BatchTicketHtml(const BatchRecord& r);
// Prints the ticket on `printer` (set up by the caller: a printer, or a
// PDF file). False when the printer could not start a page.
bool PrintBatchTicket(const BatchRecord& r, QPrinter& printer);
