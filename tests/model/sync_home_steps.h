#pragma once
// One home of the sync convergence tests, doing what a person and the app do there: the steps of
// kitlist-sync-home (see sync_home.cpp), on the data folder and sync folder in force. The store is
// opened first; nothing is closed afterwards.
#include <string>
#include <vector>

// What the steps printed; false with a message in `out` when one failed.
bool runHomeSteps(const std::vector<std::string>& steps, std::string& out);
