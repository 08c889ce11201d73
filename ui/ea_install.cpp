/*
 * Finds terminal data folders on this computer and copies the bundled expert advisor into each
 * one. terminal_roots goes from each Common Files folder up to the root that holds it.
 * data_folders lists every child of those roots that has an MQL5 or MQL4 folder, newest first.
 * install_expert_advisor writes the bundle into each Experts folder, and install_report turns the
 * results and the roots into the text the user reads.
 */
#include "ui/ea_install.h"

#include <algorithm>
#include <system_error>

#include "app/atomic_file.h"
#include "app/environment.h"

namespace qv {

namespace fs = std::filesystem;

std::vector<fs::path> terminal_roots(const std::vector<fs::path>& common_files_folders) {
  std::vector<fs::path> roots;
  for (const fs::path& files : common_files_folders) {
    // ...\MetaQuotes\Terminal\Common\Files
    const fs::path common = files.lexically_normal().parent_path();
    // Only a folder whose parent is named Common counts, so an empty path or an output folder
    // elsewhere is skipped.
    if (files.empty() || common.filename() != "Common") continue;
    const fs::path root = common.parent_path();
    // Roots are kept in first-seen order without repeats, so two Common Files folders under one
    // root give one entry.
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  return roots;
}

namespace {

struct DataFolder {
  fs::path experts;
  std::string platform;
  fs::file_time_type used;
};

std::vector<DataFolder> data_folders(const std::vector<fs::path>& roots) {
  std::vector<DataFolder> found;
  for (const fs::path& root : roots) {
    std::error_code ec;
    // An unreadable or missing root yields no entries: the error code ends the loop instead of
    // throwing.
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      std::error_code dec;
      if (!it->is_directory(dec)) continue;
      for (const char* mql : {"MQL5", "MQL4"}) {
        const fs::path folder = it->path() / mql;
        if (!fs::is_directory(folder, dec)) continue;
        // If the write time cannot be read, the entry gets a default-constructed time instead, and
        // it is still listed.
        const auto used = fs::last_write_time(folder, dec);
        found.push_back({folder / "Experts", mql == std::string("MQL5") ? "MT5" : "MT4",
                         dec ? fs::file_time_type{} : used});
      }
    }
  }
  std::sort(found.begin(), found.end(),
            [](const DataFolder& a, const DataFolder& b) { return a.used > b.used; });
  return found;
}

}  // namespace

std::vector<EaInstallation> install_expert_advisor(const std::vector<fs::path>& roots) {
  std::vector<EaInstallation> done;
  for (const DataFolder& folder : data_folders(roots)) {
    EaInstallation result{folder.experts, folder.platform, ""};
    // An MT5 folder skips bundle files ending in .mq4, and an MT4 folder skips those ending in
    // .mq5; all other files go to both.
    const std::string other_shell = folder.platform == "MT5" ? ".mq4" : ".mq5";
    // One failing file stops the writing for this folder only: files already written stay, and the
    // next folder is still tried.
    try {
      for (const EaFile& file : ea_bundle()) {
        const std::string path = file.path;
        if (path.ends_with(other_shell)) continue;
        const fs::path target = folder.experts / utf8_to_path(path);
        // Bundle paths can hold a subfolder, such as "QV_Receiver/common.mqh", so that folder is
        // created first.
        fs::create_directories(target.parent_path());
        // An error returned means only the flush failed: the file is in place.
        write_file_atomically(target, file.text, {.sync = false});
      }
    } catch (const std::exception& e) {
      result.error = e.what();
    }
    done.push_back(std::move(result));
  }
  return done;
}

std::string install_report(const std::vector<EaInstallation>& done,
                           const std::vector<fs::path>& roots) {
  if (done.empty()) {
    std::string text =
        "No MetaTrader terminal was found. Start MetaTrader 4 or 5 once on this computer (under "
        "Wine on Linux), then try again. Looked in:";
    for (const fs::path& root : roots) text += "\n" + path_to_utf8(root);
    if (roots.empty()) text += "\n(no MetaQuotes folder: set the Common Files folder above)";
    return text;
  }
  // Successes and failures are gathered apart so each group appears under one heading, for example
  // one MT5 success above one MT4 failure.
  std::string ok, failed;
  for (const EaInstallation& i : done) {
    const std::string line = "\n" + i.platform + ": " + path_to_utf8(i.experts);
    if (i.error.empty()) {
      ok += line;
    } else {
      failed += line + " (" + i.error + ")";
    }
  }
  std::string text;
  if (!ok.empty()) text += "QV_Receiver_EA is in the Experts folder of:" + ok + "\n\n";
  if (!failed.empty()) text += "Could not write to:" + failed + "\n\n";
  if (!ok.empty()) {
    text +=
        "Next, in each terminal: press F4 to open MetaEditor, open Experts > QV_Receiver_EA and "
        "press Compile (F7). Back in the terminal, drag QV_Receiver_EA from the Navigator onto "
        "one chart, tick Allow Algo Trading (MT4: Allow live trading) and switch Algo Trading "
        "(MT4: AutoTrading) on in the toolbar. The README's expert advisor section explains "
        "every input.";
  }
  return text;
}

}  // namespace qv
