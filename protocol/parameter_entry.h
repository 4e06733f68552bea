#pragma once
// A parameter's text, as a page shows it, back into the settings block the
// way the page would send it.

#include <string_view>

#include "protocol/instrument_settings.h"
#include "protocol/settings_parameters.h"

// Stores the text with the parameter's rule. False, leaving the block as it
// was, when the text is not a value the page would send as it stands: not a
// number (a whole number for digits and flags), beyond the page's choices,
// or changed by the page's rule (too large for the display, more decimals
// than its places give). A quantity takes the decimal places the block holds
// now, so store the places first.
bool StoreParameterText(const SettingsParameter& p, std::string_view text, InstrumentSettings& s);
