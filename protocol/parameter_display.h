#pragma once
// What a page shows for a parameter before the operator touches it: the
// instrument's own value, rounded for display at most and never moved to
// another magnitude. A value the page cannot show is the empty text.

#include <string>

#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

// `places`: the decimals a quantity is shown in; outside 0 to 6 (an
// instrument reporting a count the display has not), the value as it is.
std::string ShownParameterText(const SettingsParameter& p, const InstrumentSettings& s, int places);

// The decimals a quantity of the block is shown in: its places parameter,
// or -1 when that is unknown.
int ShownPlaces(const SettingsParameter& p, const InstrumentSettings& s);
