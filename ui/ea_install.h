// Putting QV_Receiver_EA into the MetaTrader terminals of this computer: every terminal data
// folder (MetaQuotes\Terminal\<id> with an MQL5 or MQL4 folder) below the given roots gets
// the shell for its platform and the QV_Receiver include folder in its Experts folder. The
// files travel inside the program (ea_bundle, generated from ea/ at build time).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct EaFile {
  const char* path;  // below ea/: "QV_Receiver_EA.mq5", "QV_Receiver/common.mqh", ...
  std::string_view text;
};

// The expert advisor's files as the program carries them.
std::span<const EaFile> ea_bundle();

// The MetaQuotes\Terminal folders to look in: the one holding each of the Common Files
// folders given (the default one and the configured output folder), without repeats.
std::vector<std::filesystem::path> terminal_roots(
    const std::vector<std::filesystem::path>& common_files_folders);

struct EaInstallation {
  std::filesystem::path experts;  // the Experts folder written to
  std::string platform;           // "MT5" or "MT4"
  std::string error;              // empty when the files are in place
};

// Writes the expert advisor into the Experts folder of every terminal data folder below
// `roots` (each file written whole, then moved into place), newest terminals first. Folders
// that cannot be written are reported in `error`, never thrown.
std::vector<EaInstallation> install_expert_advisor(const std::vector<std::filesystem::path>& roots);

// What the user reads after an installation: where it went and what to do next.
std::string install_report(const std::vector<EaInstallation>& done,
                           const std::vector<std::filesystem::path>& roots);

}  // namespace qv
