// The message pipeline: key, already handled, sender filter, parse, copy, and what the window
// is told about it.
#include "telegram/pipeline.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "copier/message_text.h"
#include "parser/trade_parser.h"
#include "telegram/friendly_error.h"

namespace qv {

namespace {

// The rejects that the unreadable-letters hint explains: the words a trade needs were not found.
bool hint_worthy(RejectCode code) {
  return code == RejectCode::kNoSide || code == RejectCode::kNoStopLoss ||
         code == RejectCode::kNoTakeProfit;
}

// The providers' names as the log shows them: "A, B".
std::string provider_names(const std::vector<ListenProvider>& providers) {
  std::string out;
  for (size_t i = 0; i < providers.size(); ++i) {
    if (i) out += ", ";
    out += providers[i].p.name;
  }
  return out;
}

void run(const MessageEvent& ev, const std::vector<ListenProvider>& providers,
         const PipelineContext& ctx) {
  const auto log = [&ctx](std::string line) { ctx.q.put(LogItem{std::move(line)}); };
  const std::string key = message_key(ev.chat, ev.id);
  const std::string& text = ev.text;
  // The preview and the letters hint depend on the text alone: made once, and only for the log
  // lines that show them.
  std::optional<std::string> preview_text, hint_text;
  const auto preview = [&]() -> const std::string& {
    if (!preview_text) preview_text = message_preview(text);
    return *preview_text;
  };
  const auto hint = [&]() -> const std::string& {
    if (!hint_text) hint_text = unreadable_hint(text);
    return *hint_text;
  };

  if (ctx.state.is_seen(key)) {
    if (ev.edit) {
      log("[" + provider_names(providers) +
          "] edit of an already-processed message - ignored  |  " + preview());
    }
    return;
  }

  std::shared_ptr<const CustomRules> snapshot = ctx.rules.current();
  for (const ListenProvider& lp : providers) {
    const Provider& p = lp.p;
    if (lp.sender_id && ev.sender != *lp.sender_id) continue;
    ParseResult parsed = parse_signal(text, p, snapshot.get());
    if (!parsed.ok()) {
      std::string extra = hint_worthy(parsed.code) ? hint() : "";
      log("[" + p.name + "] ignored: " + parsed.reason() + extra + "  |  " + preview());
      continue;
    }
    const IncomingMessage msg{ev.chat, ev.id, ev.date, ev.edit, text};
    CopyOutcome out =
        ctx.copier.copy(msg, p.name, *parsed.sig, ctx.out_dir, ctx.max_age, ctx.now());
    if (out.row) out.row->times.written = ctx.now();
    for (std::string& note : out.notes) log(std::move(note));
    if (out.status != CopyStatus::kCopied) {
      log(std::move(out.line));
    } else if (out.row && out.row->sig.is_trade()) {
      ctx.q.put(SignalItem{std::move(*out.row)});
      log(std::move(out.line));
    } else {
      log(std::move(out.line));
      if (out.row) ctx.q.put(SignalItem{std::move(*out.row)});
    }
    for (std::string& line : out.after) log(std::move(line));
    return;
  }
}

}  // namespace

void handle_message(const MessageEvent& ev, const std::vector<ListenProvider>& providers,
                    const PipelineContext& ctx) noexcept {
  try {
    run(ev, providers, ctx);
  } catch (const std::exception& e) {
    try {
      ctx.q.put(LogItem{"Handler error: " + error_text(e)});
    } catch (...) {
    }
  } catch (...) {
    try {
      ctx.q.put(LogItem{"Handler error: unknown error"});
    } catch (...) {
    }
  }
}

}  // namespace qv
