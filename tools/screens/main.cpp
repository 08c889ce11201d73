// qv-screens: opens the window on a scripted Telegram with sample providers, chats, copied
// signals and expert-advisor answers, and writes a PNG picture of every tab and dialog and,
// with --tree, every widget as one JSON line. Every tab is shot at the default size and at the
// smallest size the window allows, for the screen's scaling (names end in the size in pixels:
// _1320x780 and _1100x640 at 100 %). --scale PERCENT draws as on a screen scaled that much.
// Runs under a private Xvfb when no DISPLAY is set.
//
//   qv-screens OUTDIR [--tree FILE] [--scale PERCENT]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_paths.h"
#include "app/remove_tree.h"
#include "app/testing/fake_environment.h"
#include "history/history.h"
#include "parser/custom_format.h"
#include "telegram/testing/fake_telegram.h"
#include "telegram/worker.h"
#include "ui/main_window.h"
#include "ui/provider_dialog.h"
#include "ui/testing/inspect.h"
#include "ui/testing/xvfb.h"
#include "ui/widgets.h"
#include "ui/worker_session.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Boxes are printed instead of shown, so nothing waits for a click.
class QuietDesktop : public qv::Desktop {
 public:
  void info(const std::string&, const std::string& t, const std::string& m) override {
    std::fprintf(stderr, "[%s] %s\n", t.c_str(), m.c_str());
  }
  void error(const std::string&, const std::string& t, const std::string& m) override {
    std::fprintf(stderr, "[%s] error: %s\n", t.c_str(), m.c_str());
  }
  bool ask_yes_no(const std::string&, const std::string&, const std::string&) override {
    return true;
  }
  std::optional<std::string> choose_folder(const std::string&, const std::string&) override {
    return std::nullopt;
  }
  bool open_url(const std::string&) override { return true; }
  double now() override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

qv::Provider provider(const char* id, const char* name, std::int64_t chat, const char* title,
                      const char* symbol, double lots) {
  qv::Provider p;
  p.id = id;
  p.name = name;
  p.chat_ref = std::to_string(chat);
  p.chat_id = chat;
  p.chat_title = title;
  p.default_symbol = symbol;
  p.lots = lots;
  return p;
}

// This process's resident memory in MB (Linux).
double resident_mb() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
  }
  return 0;
}

template <class Pred>
void wait_for(qv::tk::Tk& tk, Pred done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < end) {
    tk.update();
    std::this_thread::sleep_for(10ms);
  }
}

// Saved phrases and one saved format, and copied signals of the days before today.
void write_samples(const qv::AppPaths& paths, qv::CustomRulesStore& rules) {
  qv::CustomRules r;
  r.trigger = {"wrap it up", "all done", "[exec touch /tmp/x]"};
  r.ignore = {"good morning", "chart update", "analysis"};
  const std::string sample = "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270";
  using enum qv::NumberRole;
  const std::vector<qv::NumberRole> roles = {kEntry,      kEntry,      kStopLoss,
                                             kTakeProfit, kTakeProfit, kTakeProfit};
  qv::Json record = qv::Json::object();
  record["name"] = "Gold layout";
  record["provider"] = "Gold Signals Pro";
  record["symbol"] = "XAUUSD";
  record["sample"] = sample;
  record["roles"] = roles;
  record["pattern"] = qv::fmt_build(sample, roles);
  record["created"] = "2025-06-15 09:30";
  r.formats.push_back(qv::custom_format_from_json(record));
  rules.replace(r);

  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const char* names[] = {"Gold Signals Pro", "FX Daily [exec touch /tmp/x]"};
  std::int64_t uid = 0;
  for (int day = 5; day >= 1; --day) {
    for (int i = 0; i < day % 3 + 1; ++i) {
      qv::Signal s;
      s.symbol = i % 2 ? "EURUSD" : "XAUUSD";
      s.side = (day + i) % 2 ? qv::Side::kSell : qv::Side::kBuy;
      s.entry_lo = i % 2 ? 1.085 : 2650 + day;
      s.entry_hi = i % 2 ? 1.085 : 2655 + day;
      s.sl = i % 2 ? 1.09 : 2640;
      s.tps = {i % 2 ? 1.08 : 2670.0, i % 2 ? 0.0 : 2685.0, 0, 0};
      s.lots = i % 2 ? 0.1 : 0.04;
      s.uid = 900 + ++uid;
      qv::LocalDateTime t = qv::local_reading(now - day * 86400.0);
      t.hour = 9 + i;
      t.microsecond = 1;
      qv::history_append(paths.history_path, names[i % 2], s, t);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv-screens OUTDIR [--tree FILE] [--scale PERCENT]\n");
    return 2;
  }
  const fs::path out_dir = argv[1];
  fs::path tree_file;
  int scale_percent = 0;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--tree") tree_file = argv[i + 1];
    if (std::string(argv[i]) == "--scale") scale_percent = std::atoi(argv[i + 1]);
  }
  fs::create_directories(out_dir);
  qv::PrivateDisplay display;

  const fs::path data = fs::temp_directory_path() / ("qv-screens-" + std::to_string(getpid()));
  fs::create_directories(data);
  qv::FakeEnvironment env;
  env.variables["APPDATA"] = data;
  const qv::AppPaths paths = qv::compute_app_paths(env);
  const qv::SecretStore secrets(data / "secret.key");

  qv::Settings cfg = qv::default_config(paths);
  cfg.api_id = "1234567";
  cfg.api_hash = "0123456789abcdef0123456789abcdef";
  cfg.phone = "+15550100";
  cfg.output_dir = qv::path_to_utf8(data / "Common" / "Files");
  cfg.providers = {
      provider("3f9a1c2e", "Gold Signals Pro", -1001111111111, "Gold Signals Pro", "XAUUSD", 0.04),
      provider("b71d04aa", "FX Daily [exec touch /tmp/x]", -1002222222222, "FX Daily {VIP}",
               "EURUSD", 0.1),
      // Right-to-left text with an emoji: each system's Tk shapes and orders it its own way.
      provider("5c0e7d19", "إشارات الذهب", -1004444444444, "إشارات الذهب 🥇", "XAUUSD",
               0.02)};
  qv::save_settings(paths.config_path, cfg, secrets);

  qv::FakeTelegram tg;
  tg.set_authorized(true);
  tg.set_account_name("Ann Trader");
  tg.add_chat({-1001111111111, qv::DialogKind::kChannel, "Gold Signals Pro", "goldsignalspro"});
  tg.add_chat({-1002222222222, qv::DialogKind::kGroup, "FX Daily {VIP}", ""});
  tg.add_chat({-1003333333333, qv::DialogKind::kChannel, "Crypto Calls", "cryptocalls"});
  tg.add_chat({-1004444444444, qv::DialogKind::kChannel, "إشارات الذهب 🥇", ""});
  tg.add_chat({777000, qv::DialogKind::kUser, "Telegram", ""});

  qv::UiQueue q;
  qv::State state(paths.state_path);
  qv::CustomRulesStore rules(paths.custom_path);
  write_samples(paths, rules);
  qv::WorkerOptions options;
  options.history_path = paths.history_path;
  options.default_out_dir = paths.default_common_dir;
  qv::TelegramWorker worker(q, state, rules, tg.factory(), options);
  qv::WorkerSession session(worker);
  QuietDesktop desktop;
  qv::tk::Tk tk({"quorvane", "Quorvane"});
  // A scaled screen: 96 dots per inch times the scale, as Windows' display scaling gives.
  if (scale_percent > 0) tk.call({"tk", "scaling", scale_percent / 100.0 * 96.0 / 72.0});
  qv::MainWindow app(tk, qv::WindowContext{paths, secrets, q, state, session, desktop, &rules});

  // The saved keys connect by themselves; then copying starts.
  wait_for(tk, [&] { return app.signed_in(); });
  app.start_listening();
  wait_for(tk, [&] { return app.listening(); });
  const double now = desktop.now();
  const char* messages[][2] = {
      {"-1001111111111", "XAUUSD BUY 2640 - 2650\nSL 2630\nTP1 2660\nTP2 2670\nTP3 2685"},
      {"-1002222222222", "EURUSD SELL NOW\nSL 1.0950\nTP 1.0850"},
      {"-1001111111111", "GOLD SELL 2702\nSL 2712\nTP 2690\nTP 2680"},
      {"-1001111111111", "Close half now and move SL to entry"},
      {"-1002222222222", "hello everyone, market opens soon"},
  };
  std::int64_t id = 100;
  for (const auto& [chat, text] : messages) {
    qv::MessageEvent ev;
    ev.chat = std::stoll(chat);
    ev.id = ++id;
    ev.date = now - 5;
    ev.sender = ev.chat;
    ev.text = text;
    tg.inject(ev);
  }
  const std::string tree = qv::MainWindow::kSignalTree;
  wait_for(tk, [&] { return tk.text({"llength", tk.call({tree, "children", ""})}) == "4"; });
  // Answers of two terminals for the first signal, one for the second, none for the rest.
  const fs::path bridge = data / "Common" / "Files";
  const auto ack = [&](const char* name, const std::string& body) {
    std::ofstream(bridge / name) << body;
  };
  // As the expert advisor answers: what it opened, and when (0.8 s after the file was there).
  char executed[32];
  std::snprintf(executed, sizeof executed, "%.3f", desktop.now() + 0.8);
  ack("qvack_MT5_Demo-Server_5123456_1.txt",
      "UID=1\nTERMINAL=MT5\nACCOUNT=5123456\nSTATUS=OPENED\nDETAIL=buy 0.03 XAUUSD at 2645.10 "
      "SL 2630.00: #88121 0.01 TP 2660.00, #88122 0.01 TP 2670.00, #88123 0.01 TP 2685.00\n"
      "EXEC_TIME=" +
          std::string(executed) + "\n");
  ack("qvack_MT4_Demo-Server_77001_1.txt",
      "UID=1\nTERMINAL=MT4\nACCOUNT=77001\nSTATUS=OPENED\nDETAIL=buy 0.03 XAUUSD at 2645.30 "
      "SL 2630.00: #4410 0.03 TP 2660.00\nEXEC_TIME=" +
          std::string(executed) + "\n");
  ack("qvack_MT5_Demo-Server_5123456_2.txt",
      "UID=2\nTERMINAL=MT5\nACCOUNT=5123456\nSTATUS=OPENED\nDETAIL=sell 0.10 EURUSD at 1.09120 "
      "SL 1.09500: #88130 0.10 TP 1.08500\nEXEC_TIME=" +
          std::string(executed) + "\n");
  app.live().poll_acks();
  std::cerr << "resident memory while copying: " << resident_mb() << " MB\n";

  // The other tabs as a user leaves them after trying things.
  app.test().parse();
  tk.call({".nb.custom_signals.mid.left.text", "insert", "1.0",
           "XAUUSD SELL 4301-4305\nSL 4312\nTP 4295\nTP 4288\nTP 4270"});
  app.custom_signals().detect();
  app.manual().preview();

  const auto shoot = [&](const std::string& window, const std::string& name) {
    tk.update();
    std::this_thread::sleep_for(100ms);
    tk.update();
    qv::save_window_png(tk, window, out_dir / (name + ".png"));
    std::cout << (out_dir / (name + ".png")).string() << "\n";
  };
  wait_for(tk, [&] { return !app.history_redraw_pending(); });
  // Every tab at the default size, then at the smallest size the window allows.
  const auto& tabs = qv::tab_entries();
  const auto [default_w, default_h] = app.default_size();
  const std::string default_size = std::to_string(default_w) + "x" + std::to_string(default_h);
  const std::vector<std::string> minimum = qv::list_texts(tk.call({"wm", "minsize", "."}));
  for (const std::string& size : {default_size, minimum.at(0) + "x" + minimum.at(1)}) {
    tk.call({"wm", "geometry", ".", size});
    wait_for(
        tk,
        [&] {
          return tk.text({"winfo", "width", "."}) + "x" + tk.text({"winfo", "height", "."}) == size;
        },
        2s);
    for (size_t i = 0; i < tabs.size(); ++i) {
      tk.call({qv::MainWindow::kNotebook, "select", static_cast<int>(i)});
      char prefix[32];
      std::snprintf(prefix, sizeof prefix, "%02zu_", i + 1);
      shoot(".", prefix + std::string(tabs[i].name) + "_" + size);
    }
  }
  tk.call({"wm", "geometry", ".", default_size});
  std::ofstream tree_out;
  if (!tree_file.empty()) {
    tree_out.open(tree_file);
    for (const auto& rec : qv::widget_tree(tk, ".")) tree_out << rec.dump() << "\n";
  }

  // The provider dialog over the providers tab, then the chat picker over it.
  tk.call({qv::MainWindow::kNotebook, "select", 1});
  tk.call({qv::MainWindow::kProviderTree, "selection", "set", "3f9a1c2e"});
  app.providers().edit_provider();
  if (qv::ProviderDialog* d = app.providers().dialog()) {
    shoot(d->path(), "provider_dialog");
    d->pick();
    wait_for(tk, [&] { return d->picker() != nullptr; });
    if (d->picker() != nullptr) {
      tk.set_var(d->picker()->search_var(), "g");
      shoot(d->picker()->path(), "chat_picker");
    }
    if (tree_out.is_open()) {
      for (const auto& rec : qv::widget_tree(tk, d->path())) tree_out << rec.dump() << "\n";
    }
    d->close();
  }
  app.on_close();
  qv::remove_tree(data);
  return 0;
}
