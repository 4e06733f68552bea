#pragma once
// One poll as the Run page makes it: the readings request, then the
// reading stream. watch and the service poll with it.

#include "link/instrument_link.h"
#include "protocol/reading_set.h"

// False when the send or the stream failed; `readings` is then left as it
// was. Readings the instrument leaves out keep their last text.
bool PollReadings(InstrumentLink& link, ReadingSet& readings);
