// What the program checks in its data folder at start, once it holds the folder and before it
// hands out a number: the next number is raised above every number history.csv holds (a lost
// or older state must not make numbers repeat), and the history rows the state still knows
// are put back where the history lacks them or holds them cut short. Runs on the thread that
// owns the state, before anything is copied.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "copier/state.h"

namespace qv {

struct DataFolderReport {
  // For the log and a message box: a damaged file kept aside, numbers raised or near their end.
  std::vector<std::string> warnings;
  // For the log: history rows put back.
  std::vector<std::string> notes;
};

DataFolderReport check_data_folder(State& state, const std::filesystem::path& history_path);

}  // namespace qv
