// qv-ea-sim: a stand-in for the expert advisor, for trying the bridge without a terminal. It
// watches an output folder, checks every signal file against the file contract, answers each
// with an acknowledgement file (written under a temporary name, then renamed) and deletes the
// signal file. Contract violations go to stderr; with --once the exit code tells whether any
// file broke the contract.
#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "app/atomic_file.h"
#include "app/constants.h"
#include "bridge/signal_contract.h"
#include "bridge/signal_file.h"

namespace fs = std::filesystem;

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_stop_signal(int) { g_stop = 1; }

constexpr std::string_view kUsage =
    "usage: qv-ea-sim [options] FOLDER\n"
    "  --terminal NAME     terminal named in acknowledgements (default MT5)\n"
    "  --account ID        account named in acknowledgements (default 1000001)\n"
    "  --delay-ms N        answer each signal N ms after it was first seen (default 0)\n"
    "  --never-answer      check signals but never answer or delete them\n"
    "  --malformed[=KIND]  answer with a broken acknowledgement: no-uid (default), empty-uid,\n"
    "                      garbage\n"
    "  --once              handle the signals present now and exit; exit code 1 when any\n"
    "                      file broke the contract\n"
    "  --poll-ms N         folder scan interval (default 200)\n";

struct Options {
  fs::path folder;
  std::string terminal = "MT5";
  std::string account = "1000001";
  int delay_ms = 0;
  int poll_ms = 200;
  bool never_answer = false;
  std::optional<std::string> malformed;
  bool once = false;
};

std::optional<int> parse_ms(std::string_view text) {
  auto n = qv::parse_canonical_integer(text);
  if (!n || *n < 0 || *n > 3'600'000) return std::nullopt;
  return static_cast<int>(*n);
}

// Returns the options, or an error text.
std::variant<Options, std::string> parse_args(const std::vector<std::string>& args) {
  Options o;
  bool have_folder = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      if (auto eq = arg.find('='); eq != std::string::npos) {
        inline_value = arg.substr(eq + 1);
        arg.resize(eq);
      }
    }
    auto value = [&]() -> std::optional<std::string> {
      if (inline_value) return inline_value;
      if (i + 1 < args.size()) return args[++i];
      return std::nullopt;
    };
    if (arg == "--terminal" || arg == "--account") {
      auto v = value();
      if (!v) return arg + " needs a value";
      (arg == "--terminal" ? o.terminal : o.account) = *v;
    } else if (arg == "--delay-ms" || arg == "--poll-ms") {
      auto v = value();
      auto ms = v ? parse_ms(*v) : std::nullopt;
      if (!ms) return arg + " needs a number of milliseconds";
      (arg == "--delay-ms" ? o.delay_ms : o.poll_ms) = *ms;
    } else if (arg == "--never-answer") {
      o.never_answer = true;
    } else if (arg == "--once") {
      o.once = true;
    } else if (arg == "--malformed") {
      o.malformed = inline_value.value_or("no-uid");
      if (*o.malformed != "no-uid" && *o.malformed != "empty-uid" && *o.malformed != "garbage") {
        return "unknown --malformed kind: " + *o.malformed;
      }
    } else if (arg == "--help" || arg == "-h") {
      return std::string();
    } else if (arg.starts_with("-") && arg != "-") {
      return "unknown option: " + arg;
    } else if (!have_folder) {
      o.folder = args[i];
      have_folder = true;
    } else {
      return "more than one folder given";
    }
  }
  if (!have_folder) return "no folder given";
  if (o.poll_ms < 10) o.poll_ms = 10;
  return o;
}

// The terminal name ends up in a file name: letters, digits, "-" and "_" only.
std::string file_safe(std::string_view s) {
  std::string out;
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
      out += c;
    }
  }
  return out.empty() ? "MT" : out;
}

std::optional<std::int64_t> uid_from_name(const std::string& name) {
  if (!name.starts_with(qv::FILE_PREFIX) || !name.ends_with(".txt")) return std::nullopt;
  const std::string_view digits = std::string_view(name).substr(
      qv::FILE_PREFIX.size(), name.size() - qv::FILE_PREFIX.size() - 4);
  auto n = qv::parse_canonical_integer(digits);
  if (n && *n < 1) return std::nullopt;
  return n;
}

class Simulator {
 public:
  explicit Simulator(Options o) : o_(std::move(o)), terminal_(file_safe(o_.terminal)) {}

  // One scan of the folder; answers every signal whose delay has passed.
  void scan(bool wait_for_delay) {
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(o_.folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.starts_with(qv::FILE_PREFIX) && name.ends_with(".txt") && it->is_regular_file(ec)) {
        found.push_back(it->path());
      }
    }
    const auto now = std::chrono::steady_clock::now();
    for (const fs::path& path : found) {
      const std::string name = path.filename().string();
      if (handled_.count(name)) continue;
      auto [first_seen, inserted] = seen_at_.emplace(name, now);
      const auto due = first_seen->second + std::chrono::milliseconds(o_.delay_ms);
      if (now < due) {
        if (!wait_for_delay) continue;
        std::this_thread::sleep_until(due);
      }
      handle(path);
    }
  }

  int violations() const { return violations_; }

 private:
  void handle(const fs::path& path) {
    const std::string name = path.filename().string();
    std::ifstream in(path, std::ios::binary);
    if (!in) return;  // taken away meanwhile; nothing to answer
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    const auto name_uid = uid_from_name(name);
    if (!name_uid) {
      std::cerr << name << ": file name does not carry a signal number\n";
      ++violations_;
    }
    const qv::SignalFileCheck check = qv::check_signal_file(text, name_uid);
    for (const std::string& problem : check.problems) std::cerr << name << ": " << problem << "\n";
    if (!check.ok()) ++violations_;

    auto value = [&](const char* key) {
      auto it = check.values.find(key);
      return it == check.values.end() ? std::string("?") : it->second;
    };
    const std::string status = check.ok() ? "OK" : "REJECTED";
    std::cout << fmt::format("{}: {} {} {} -> {}\n", name, value("ACTION"), value("SYMBOL"),
                             value("DIR"), o_.never_answer ? "(not answered)" : status)
              << std::flush;
    handled_.emplace(name);
    if (o_.never_answer) return;

    const std::optional<std::int64_t> uid = check.uid ? check.uid : name_uid;
    if (!uid) {
      std::cerr << name << ": no signal number to answer; deleted without an answer\n";
    } else {
      const std::string detail =
          check.ok() ? fmt::format("simulated {} {}", value("ACTION"), value("SYMBOL"))
                     : qv::bridge_text(check.problems.front());
      write_ack(*uid, status, detail);
    }
    std::error_code ec;
    fs::remove(path, ec);
  }

  void write_ack(std::int64_t uid, const std::string& status, const std::string& detail) {
    std::string body;
    if (!o_.malformed) {
      body = fmt::format("UID={}\r\nTERMINAL={}\r\nACCOUNT={}\r\nSTATUS={}\r\nDETAIL={}\r\n", uid,
                         qv::bridge_text(o_.terminal), qv::bridge_text(o_.account), status, detail);
    } else if (*o_.malformed == "empty-uid") {
      body =
          fmt::format("UID=\r\nTERMINAL={}\r\nSTATUS={}\r\n", qv::bridge_text(o_.terminal), status);
    } else if (*o_.malformed == "no-uid") {
      body = fmt::format("TERMINAL={}\r\nSTATUS={}\r\nno key on this line\r\n",
                         qv::bridge_text(o_.terminal), status);
    } else {
      std::uniform_int_distribution<int> byte(0, 255);
      for (int i = 0; i < 512; ++i) {
        char c = static_cast<char>(byte(rng_));
        body += c == '=' ? '\0' : c;  // no "=", so no key can come out of it
      }
    }
    const fs::path final_path =
        o_.folder / fmt::format("{}{}_{}.txt", qv::ACK_PREFIX, terminal_, uid);
    fs::path temp = final_path;
    temp.replace_extension(".tmp");
    try {
      qv::write_file_atomically(final_path, body, temp, {.sync = false});
    } catch (const std::exception& e) {
      std::cerr << "cannot write acknowledgement: " << e.what() << "\n";
    }
  }

  Options o_;
  std::string terminal_;
  std::map<std::string, std::chrono::steady_clock::time_point> seen_at_;
  std::set<std::string> handled_;
  int violations_ = 0;
  std::mt19937 rng_{std::random_device{}()};
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parse_args(args);
  if (auto* error = std::get_if<std::string>(&parsed)) {
    if (error->empty()) {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "qv-ea-sim: " << *error << "\n" << kUsage;
    return 2;
  }
  Options options = std::get<Options>(parsed);
  const bool once = options.once;
  const int poll_ms = options.poll_ms;
  Simulator sim(std::move(options));
  if (once) {
    sim.scan(/*wait_for_delay=*/true);
    return sim.violations() > 0 ? 1 : 0;
  }
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
  while (!g_stop) {
    sim.scan(/*wait_for_delay=*/false);
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return sim.violations() > 0 ? 1 : 0;
}
