/*
 * Lets the user pick a .csv destination and writes the text there in one atomic step. It reports
 * success with the row count, or failure with the system error's message. A cancelled dialog
 * returns with nothing written.
 */
#include "ui/csv_export.h"

#include <system_error>

#include "app/atomic_file.h"
#include "app/constants.h"

namespace qv {

void save_csv_export(TabServices& services, const std::string& initial_file,
                     const std::string& text, std::size_t rows) {
  Desktop& desk = services.desktop;
  const auto path = desk.choose_save_file(".", ".csv", initial_file, "CSV files", "*.csv");
  // No path means the dialog was cancelled.
  if (!path) return;
  try {
    write_file_atomically(utf8_to_path(*path), text);
  } catch (const std::system_error& e) {
    desk.error(".", std::string(kAppName), "Could not save file:\n" + e.code().message());
    return;
  }
  desk.info(".", std::string(kAppName), "Exported " + std::to_string(rows) + " rows to\n" + *path);
}

}  // namespace qv
