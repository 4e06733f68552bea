#pragma once
// The beginning and the end of the session's working life.

#include "link/instrument_link.h"
#include "store/relay_access.h"
#include "store/wifi_settings.h"

// At the Connection page's first showing: back to the creation state (no
// port, serial mode, not busy, every unit slot free) with the network
// settings and the relay access applied; with NetworkEnabled 1 the network
// worker is started.
void CreateLink(InstrumentLink& link, const NetworkSettings& settings, const RelayAccess& access = {});

// At program exit: the closing frame to a connected serial instrument, the
// network worker told to stop and awaited, the port closed. Nothing is sent
// afterwards.
void ShutDownLink(InstrumentLink& link);
