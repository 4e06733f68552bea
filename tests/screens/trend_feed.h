#pragma once
// Ten minutes of a simulated instrument's readings for the trend window's
// picture, handed in with their own times: waiting for them would take ten
// minutes.

class TrendWindow;

// An earlier batch that ends, a spell on another tab, a batch with an
// overflowing rate for a while and still running at the end.
void FeedTrendHistory(TrendWindow& trend);
