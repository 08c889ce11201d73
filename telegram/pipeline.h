// The message pipeline: what happens to one update of a chat being listened to. It builds the
// message key "chat:id" and asks State whether the message was handled (an edit of a handled
// message is logged and dropped); then, for each provider of the chat in list order, it checks
// the sender filter and parses the text with the current custom rules. A refusal is logged
// ("ignored: ..."); the first provider whose parse succeeds hands the signal to the
// SignalCopier, and the outcome goes to the UI queue as log lines and the live row.
// Thread-safety: the worker thread only; the Listener calls it for every update it receives.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "app/provider.h"
#include "copier/copier.h"
#include "copier/state.h"
#include "telegram/client.h"
#include "telegram/custom_rules_store.h"
#include "telegram/ui_queue.h"

namespace qv {

// A provider as listening uses it: its settings and the sender its filter names (none: any
// sender).
struct ListenProvider {
  Provider p;
  std::optional<std::int64_t> sender_id;
};

// What the pipeline works with while one listening session lasts.
struct PipelineContext {
  UiQueue& q;
  State& state;
  SignalCopier& copier;
  CustomRulesStore& rules;
  // The output folder the session writes to and the age limit of its messages, in seconds.
  const std::filesystem::path& out_dir;
  std::int64_t max_age;
  // The wall clock as Unix seconds with the fraction.
  std::function<double()> now;
};

// Runs the pipeline for `ev`, a message of a chat whose providers are `providers`, in list
// order. Never throws: a failure is logged ("Handler error: ...").
void handle_message(const MessageEvent& ev, const std::vector<ListenProvider>& providers,
                    const PipelineContext& ctx) noexcept;

}  // namespace qv
