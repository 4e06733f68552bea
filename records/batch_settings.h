#pragma once
// The batch settings a record keeps, taken from the instrument's settings
// block as the Batch page shows them, and a digest of the whole block so
// that two records tell whether anything else differed.

#include "protocol/instrument_settings.h"
#include "records/batch_record.h"

BatchSettings BatchSettingsOf(const InstrumentSettings& settings);
