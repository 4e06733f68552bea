#pragma once
// The batch settings a record keeps, taken from the instrument's settings
// block as the Batch page shows them, and a digest of the whole block so
// that two records tell whether anything else differed.

#include "protocol/instrument_settings.h"
#include "records/batch_record.h"

// Empty texts for what the block does not hold; all empty, digest
// included, when it was not read completely.
BatchSettings BatchSettingsOf(const InstrumentSettings& settings);
