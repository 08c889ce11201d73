// Saving a table as a CSV file where the user chooses: the save dialog, the atomic write and
// the box that tells how it went. Shared by the history and performance tabs. GUI thread only.
#pragma once

#include <cstddef>
#include <string>

#include "ui/tab_services.h"

namespace qv {

// Asks where to save `text` (`rows` rows), offering `initial_file` in a save dialog for CSV
// files, and writes it there. Cancelling does nothing; a failure to write says why.
void save_csv_export(TabServices& services, const std::string& initial_file,
                     const std::string& text, std::size_t rows);

}  // namespace qv
