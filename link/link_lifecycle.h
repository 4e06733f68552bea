#pragma once
// The end of the link's life at program exit.

// Closing frame to a connected serial instrument, the network worker told to
// stop and awaited, the port closed, the link freed and TheLink cleared.
void ShutDownLink();
