#pragma once
// The batch settings of a record, from the settings block the link holds:
// the texts the Batch page shows, and a digest of the whole block as shown.

#include "protocol/instrument_settings.h"
#include "records/batch_record.h"

// Empty texts for what the block does not hold; all empty, digest
// included, when it was not read completely.
BatchSettings BatchSettingsOf(const InstrumentSettings& s);
