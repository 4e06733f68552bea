#pragma once
// A week of batch records for the history window's picture, written to
// "Batches.db" in the working folder as the service would write them.

// Records of three instruments, with every way a batch ends: completed,
// stopped, reset, lost with its instrument, and one whose end the polls
// missed; one began before it was first seen.
void StoreBatchHistory();
