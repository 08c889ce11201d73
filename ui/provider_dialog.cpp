/*
 * Edits one signal provider in a modal top-level window and hands the result to a callback. open
 * makes the dialog inside a shared_ptr, so the worker replies in lookup and pick can hold weak
 * pointers and drop their results once the dialog is gone or closed. Each field is a Tk variable
 * named from a per-dialog number; save reads them back, checks them and only then closes and calls
 * on_save. A chat is linked by a numeric id typed in the chat field, by a look-up through the
 * worker, or through a ChatPicker window listing the user's chats, whose choice comes back through
 * set_chat.
 */
#include "ui/provider_dialog.h"

#include <cstdio>
#include <random>

#include "app/text.h"
#include "parser/number_format.h"
#include "telegram/chat_ref.h"
#include "telegram/errors.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace qv {

namespace {

// Grows with each dialog made and is never reset, so dialogs open at once use distinct window
// paths and variable names.
int next_dialog_number = 1;

// Eight hex digits from one random draw, e.g. 0x1a2b gives "00001a2b"; the buffer holds the eight
// digits and the terminator.
std::string new_provider_id() {
  std::random_device rd;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(rd()));
  return buf;
}

// The chat id when the chat field holds a numeric id, which needs no look-up; else nothing.
std::optional<std::int64_t> typed_chat_id(const std::string& ref) {
  try {
    const ChatRef parsed = parse_chat_ref(ref);
    // An id of 0 counts as no id, matching chat_id 0 meaning "not linked"; a username or link also
    // gives nothing here.
    if (const auto* id = std::get_if<std::int64_t>(&parsed); id != nullptr && *id != 0) return *id;
  } catch (const UserError&) {
    // Empty, or a private invite link: nothing to link by itself.
  }
  return std::nullopt;
}

}  // namespace

std::shared_ptr<ProviderDialog> ProviderDialog::open(TabServices& services,
                                                     std::optional<Provider> provider,
                                                     OnSave on_save, SignedIn signed_in) {
  // The shared_ptr owns the dialog before any button can run lookup or pick, whose weak_from_this
  // needs an owner.
  std::shared_ptr<ProviderDialog> dialog(
      new ProviderDialog(services, std::move(provider), std::move(on_save), std::move(signed_in)));
  dialog->build();
  return dialog;
}

ProviderDialog::ProviderDialog(TabServices& services, std::optional<Provider> provider,
                               OnSave on_save, SignedIn signed_in)
    : services_(services),
      on_save_(std::move(on_save)),
      signed_in_(std::move(signed_in)),
      p_(provider.value_or(Provider{})) {
  // A new provider, or one passed without an id, gets a fresh id here; an edited provider keeps
  // its own.
  if (p_.id.empty()) p_.id = new_provider_id();
  // E.g. the third dialog uses ".provider3", "qv_pd3_resolved", "qv_pd3_skip" and
  // "qv_pd3_enabled".
  const std::string n = std::to_string(next_dialog_number++);
  path_ = ".provider" + n;
  resolved_ = "qv_pd" + n + "_resolved";
  v_skip_ = "qv_pd" + n + "_skip";
  v_en_ = "qv_pd" + n + "_enabled";
}

ProviderDialog::~ProviderDialog() {
  // The picker goes first: its close sets the grab back on path_, which must still exist at that
  // point.
  picker_.reset();
  if (open_) services_.tk.try_call({"destroy", path_});
}

std::string ProviderDialog::command(std::function<void()> fn) {
  // Each command handle is kept in commands_ with the dialog; its name is what the widget option
  // or window protocol invokes.
  commands_.push_back(services_.tk.command(std::move(fn)));
  return commands_.back().name();
}

void ProviderDialog::build() {
  auto& t = services_.tk;
  t.call({"toplevel", path_});
  t.call({"wm", "title", path_, "Signal provider"});
  t.call({"wm", "resizable", path_, 0, 0});
  // Transient to the main window; the grab set at the end of build makes it modal.
  t.call({"wm", "transient", path_, "."});
  t.call({"wm", "protocol", path_, "WM_DELETE_WINDOW", command([this] { close(); })});
  const std::string f = path_ + ".f";
  t.call({"ttk::frame", f, "-padding", 12});
  t.call({"pack", f, "-fill", "both", "-expand", 1});

  // Numbers are shown through real_text so that save can read them back with typed_real.
  const std::map<std::string, std::string> initial = {
      {"name", p_.name},
      {"chat_ref", p_.chat_ref},
      {"sender_filter", p_.sender_filter},
      {"default_symbol", p_.default_symbol},
      {"lots", real_text(p_.lots)},
      {"price_offset", real_text(p_.price_offset)},
      {"max_sl_pct", real_text(p_.max_sl_pct)},
      {"require_words", p_.require_words},
      {"ignore_words", p_.ignore_words},
  };
  const auto entry_row = [&](int row, const char* label, const std::string& key, int width,
                             const char* hint) {
    // E.g. ".provider3" and "name" give "qv_pd_provider3_name"; v_ maps each key to its variable
    // for save, lookup and set_chat.
    const std::string var = "qv_pd_" + path_.substr(1) + "_" + key;
    v_[key] = var;
    // initial.at throws for a key not listed above, so every entry_row key needs its starting
    // value there.
    t.set_var(var, initial.at(key));
    t.call({"ttk::label", f + ".l_" + key, "-text", label});
    // A gap after the longest label, so that it never runs into its field.
    t.call({"grid", f + ".l_" + key, "-row", row, "-column", 0, "-sticky", "w", "-pady", 3, "-padx",
            tk::Obj::list({0, 8})});
    t.call({"ttk::entry", f + ".e_" + key, "-textvariable", var, "-width", width});
    t.call({"grid", f + ".e_" + key, "-row", row, "-column", 1, "-sticky", "w", "-pady", 3});
    if (hint != nullptr) {
      t.call({"ttk::label", f + ".h_" + key, "-text", hint, "-foreground", style::kHint});
      t.call({"grid", f + ".h_" + key, "-row", row, "-column", 2, "-sticky", "w", "-padx", 6});
    }
  };
  entry_row(0, "Provider name", "name", 34, "any name you like");
  entry_row(1, "Telegram channel / group / user", "chat_ref", 34, nullptr);
  const std::string buttons = f + ".chatbtns";
  t.call({"ttk::frame", buttons});
  t.call({"ttk::button", buttons + ".lookup", "-text", "Look up", "-command",
          command([this] { lookup(); })});
  t.call({"ttk::button", buttons + ".pick", "-text", "Pick from my chats", "-command",
          command([this] { pick(); })});
  t.call({"pack", buttons + ".lookup", "-side", "left"});
  t.call({"pack", buttons + ".pick", "-side", "left", "-padx", tk::Obj::list({4, 0})});
  // The chat buttons take column 2 of the chat row, where other rows put their hint; the chat hint
  // goes under the field in row 2 instead.
  t.call({"grid", buttons, "-row", 1, "-column", 2, "-sticky", "w", "-padx", 6});
  t.call({"ttk::label", f + ".h_chat", "-text",
          "@username, a t.me/... link (or telegram.me/...), or a numeric ID", "-foreground",
          style::kHint});
  t.call({"grid", f + ".h_chat", "-row", 2, "-column", 1, "-sticky", "w"});
  t.call(
      {"ttk::label", f + ".resolved", "-textvariable", resolved_, "-foreground", style::kMessage});
  t.call({"grid", f + ".resolved", "-row", 3, "-column", 0, "-columnspan", 3, "-sticky", "w",
          "-pady", tk::Obj::list({2, 8})});
  t.call({"ttk::separator", f + ".sep", "-orient", "horizontal"});
  t.call(
      {"grid", f + ".sep", "-row", 4, "-column", 0, "-columnspan", 3, "-sticky", "ew", "-pady", 6});
  entry_row(5, "Only messages from (optional)", "sender_filter", 34,
            "for groups: @username of the signal sender");
  entry_row(6, "Default symbol", "default_symbol", 14, "used when the message doesn't name one");
  entry_row(7, "Lot size (info only)", "lots", 14,
            "the EA's own Lot size input is what gets opened");
  entry_row(8, "Price offset", "price_offset", 14,
            "added to every level (broker price difference)");
  entry_row(9, "Max SL distance %", "max_sl_pct", 14, "typo guard, 0 = off");
  entry_row(10, "Must contain words", "require_words", 34, "comma separated, e.g. SIGNAL");
  entry_row(11, "Ignore if contains", "ignore_words", 34,
            "comma separated, e.g. CLOSED, HIT, RESULT");
  // The checkbuttons keep Tk's default "1"/"0" values, which save compares against.
  t.set_var(v_skip_, p_.skip_optional_tp ? "1" : "0");
  t.set_var(v_en_, p_.enabled ? "1" : "0");
  t.call({"ttk::checkbutton", f + ".skip", "-text", "Ignore take profits marked \"optional\"",
          "-variable", v_skip_});
  t.call({"grid", f + ".skip", "-row", 12, "-column", 1, "-sticky", "w", "-pady", 3});
  t.call({"ttk::checkbutton", f + ".enabled", "-text", "Enabled", "-variable", v_en_});
  t.call({"grid", f + ".enabled", "-row", 13, "-column", 1, "-sticky", "w"});
  const std::string row = f + ".buttons";
  t.call({"ttk::frame", row});
  t.call({"grid", row, "-row", 14, "-column", 0, "-columnspan", 3, "-sticky", "e", "-pady",
          tk::Obj::list({12, 0})});
  t.call({"ttk::button", row + ".save", "-text", "Save", "-command", command([this] { save(); })});
  t.call({"ttk::button", row + ".cancel", "-text", "Cancel", "-command",
          command([this] { close(); })});
  t.call({"pack", row + ".save", "-side", "right"});
  t.call({"pack", row + ".cancel", "-side", "right", "-padx", 6});

  show_resolved();
  // The grab is set last, once every widget exists.
  t.try_call({"grab", "set", path_});
}

// Three states: chat_id 0 is unlinked; e.g. id -1001 with no title shows "✔ (ID -1001) - ...";
// with a title, the title and id.
void ProviderDialog::show_resolved() {
  const std::string id = std::to_string(p_.chat_id);
  if (p_.chat_id == 0) {
    services_.set_var(resolved_, "Not linked to a Telegram chat yet");
  } else if (p_.chat_title.empty()) {
    // Linked by its id alone, without Telegram.
    services_.set_var(resolved_,
                      "\u2714 (ID " + id + ") - the chat's title is filled in at the next look-up");
  } else {
    services_.set_var(resolved_, "\u2714 " + p_.chat_title + "   (ID " + id + ")");
  }
}

bool ProviderDialog::refuse_signed_out(const char* title, const std::string& what) {
  // A missing signed_in callback counts as signed out.
  if (signed_in_ && signed_in_()) return false;
  services_.desktop.error(path_, title, "Sign in to Telegram first (tab 1) to " + what + ".");
  return true;
}

void ProviderDialog::set_chat(std::int64_t id, const std::string& title) {
  p_.chat_id = id;
  p_.chat_title = title;
  // Only empty fields are filled, so a typed chat reference or name is never overwritten; the name
  // takes at most 30 code points of the title.
  if (trimmed(services_.var(v_.at("chat_ref"))).empty())
    services_.set_var(v_.at("chat_ref"), std::to_string(id));
  if (trimmed(services_.var(v_.at("name"))).empty())
    services_.set_var(v_.at("name"), code_point_prefix(title, 30));
  show_resolved();
}

void ProviderDialog::lookup() {
  const std::string ref = services_.var(v_.at("chat_ref"));
  const bool signed_in = signed_in_ && signed_in_();
  // Signed out, a numeric id links at once; the known title is kept only when the id is the one
  // already linked. Signed in, even a numeric id goes to the worker, which also brings the title.
  if (const auto id = typed_chat_id(ref); id && !signed_in) {
    // A numeric id names the chat by itself; Telegram only adds its title.
    set_chat(*id, *id == p_.chat_id ? p_.chat_title : "");
    return;
  }
  if (refuse_signed_out("Look up", "look up a username or link")) return;
  services_.set_var(resolved_, "Looking up ...");
  // The job can finish after the dialog was closed or destroyed; the callbacks below then do
  // nothing.
  std::weak_ptr<ProviderDialog> self = weak_from_this();
  Session& w = services_.worker;
  services_.jobs.run([&w, ref](OnDone done) { return w.resolve(ref, std::move(done)); },
                     [self](const JobValue& value) {
                       auto d = self.lock();
                       if (!d || !d->open_) return;
                       if (const auto* chat = std::get_if<ResolvedChat>(&value))
                         d->set_chat(chat->id, chat->name);
                     },
                     [self](std::exception_ptr e) {
                       auto d = self.lock();
                       if (!d || !d->open_) return;
                       // On failure the link line goes back to the current link before the error
                       // is shown over the dialog.
                       d->show_resolved();
                       d->services_.jobs.show_error(e, {d->path_, "Look up", ""});
                     });
}

void ProviderDialog::pick() {
  if (refuse_signed_out("My chats", "list your chats")) return;
  services_.set_var(resolved_, "Loading your chats ...");
  std::weak_ptr<ProviderDialog> self = weak_from_this();
  Session& w = services_.worker;
  services_.jobs.run([&w](OnDone done) { return w.list_dialogs(std::move(done)); },
                     [self](const JobValue& value) {
                       auto d = self.lock();
                       if (!d || !d->open_) return;
                       d->show_resolved();
                       std::vector<Dialog> dialogs;
                       // A result of any other type opens the picker with an empty list.
                       if (const auto* list = std::get_if<std::vector<Dialog>>(&value))
                         dialogs = *list;
                       d->picker_.reset();  // a picker still open gives way to the fresh list
                       d->picker_ = std::make_unique<ChatPicker>(
                           d->services_.tk, d->path_, std::move(dialogs),
                           [self](std::int64_t id, const std::string& name) {
                             if (auto dd = self.lock(); dd && dd->open_) dd->set_chat(id, name);
                           });
                     },
                     [self](std::exception_ptr e) {
                       auto d = self.lock();
                       if (!d || !d->open_) return;
                       d->show_resolved();
                       d->services_.jobs.show_error(e, {d->path_, "My chats", ""});
                     });
}

void ProviderDialog::save() {
  // Every text field is trimmed; the default symbol is also upper-cased.
  const auto text = [this](const char* key) {
    return std::string(trimmed(services_.var(v_.at(key))));
  };
  Provider out = p_;
  out.name = text("name");
  out.chat_ref = text("chat_ref");
  out.sender_filter = text("sender_filter");
  out.default_symbol = ascii_upper(text("default_symbol"));
  out.require_words = text("require_words");
  out.ignore_words = text("ignore_words");
  const auto error = [this](const char* message) {
    services_.desktop.error(path_, "Provider", message);
  };
  const auto lots = typed_real(text("lots"));
  // An empty offset or max SL % means 0; lots has no such default.
  const auto offset =
      text("price_offset").empty() ? std::optional(0.0) : typed_real(text("price_offset"));
  const auto max_sl =
      text("max_sl_pct").empty() ? std::optional(0.0) : typed_real(text("max_sl_pct"));
  // Checks run in order: numbers, name, chat link, lots above 0; the first failure shows one error
  // and leaves the dialog open with p_ unchanged.
  if (!lots || !offset || !max_sl) {
    error("Lot size, price offset and max SL % must be numbers.");
    return;
  }
  out.lots = *lots;
  out.price_offset = *offset;
  out.max_sl_pct = *max_sl;
  if (out.name.empty()) {
    error("Give the provider a name.");
    return;
  }
  // A numeric id typed in the chat field links the provider to that chat, with or without a
  // look-up; a title looked up for another chat does not belong to it.
  if (const auto id = typed_chat_id(out.chat_ref); id && *id != out.chat_id) {
    out.chat_id = *id;
    out.chat_title.clear();
  }
  if (out.chat_id == 0) {
    error("Link the provider to a Telegram chat (Look up or Pick from my chats).");
    return;
  }
  // E.g. lots "0" passes the number check but stops here.
  if (!(out.lots > 0)) {
    error("Lot size must be above 0.");
    return;
  }
  out.skip_optional_tp = services_.var(v_skip_) == "1";
  out.enabled = services_.var(v_en_) == "1";
  // p_ takes the saved values before the window closes and on_save_ runs.
  p_ = out;
  close();
  on_save_(out);
}

void ProviderDialog::close() {
  // Cancel, the window's close button, save and the destructor all end here; a second call does
  // nothing.
  if (!open_) return;
  open_ = false;
  picker_.reset();
  services_.tk.try_call({"grab", "release", path_});
  services_.tk.try_call({"destroy", path_});
}

// ---- ChatPicker ----

ChatPicker::ChatPicker(tk::Tk& tk, const std::string& master, std::vector<Dialog> dialogs,
                       OnPick on_pick)
    : tk_(tk),
      master_(master),
      path_(master + ".picker"),
      dialogs_(std::move(dialogs)),
      on_pick_(std::move(on_pick)) {
  auto& t = tk_;
  // E.g. master ".provider3" gives "qv_picker_provider3", one search variable per dialog.
  q_ = "qv_picker_" + master.substr(1);
  const auto cmd = [this, &t](std::function<void()> fn) {
    commands_.push_back(t.command(std::move(fn)));
    return commands_.back().name();
  };
  t.call({"toplevel", path_});
  t.call({"wm", "title", path_, "Pick from my chats"});
  t.call({"wm", "geometry", path_,
          std::to_string(scaled(t, 620)) + "x" + std::to_string(scaled(t, 460))});
  t.call({"wm", "transient", path_, master});
  t.call({"wm", "protocol", path_, "WM_DELETE_WINDOW", cmd([this] { close(); })});
  const std::string top = path_ + ".top";
  t.call({"ttk::frame", top, "-padding", 8});
  t.call({"pack", top, "-fill", "x"});
  t.call({"ttk::label", top + ".l", "-text", "Search:"});
  t.call({"pack", top + ".l", "-side", "left"});
  t.set_var(q_, "");
  t.call({"ttk::entry", top + ".q", "-textvariable", q_});
  t.call({"pack", top + ".q", "-side", "left", "-fill", "x", "-expand", 1, "-padx", 6});
  t.try_call({"focus", top + ".q"});
  // A trace on the search text refills the list on every change.
  trace_ = cmd([this] { fill(); });
  t.call({"trace", "add", "variable", q_, "write", trace_});

  const std::string tr = tree();
  t.call({"ttk::treeview", tr, "-columns", tk::Obj::list({"kind", "name", "username", "id"}),
          "-show", "headings"});
  set_tree_columns(t, tr,
                   {{"kind", "Kind", 70},
                    {"name", "Name", 260},
                    {"username", "Username", 130},
                    {"id", "Id", 140}},
                   false);
  t.call({"pack", tr, "-fill", "both", "-expand", 1, "-padx", 8});
  t.call({"bind", tr, "<Double-1>", cmd([this] { pick(); })});
  const std::string bottom = path_ + ".bottom";
  t.call({"ttk::frame", bottom, "-padding", 8});
  t.call({"pack", bottom, "-fill", "x"});
  t.call({"ttk::button", bottom + ".use", "-text", "Use selected", "-command",
          cmd([this] { pick(); })});
  t.call(
      {"ttk::button", bottom + ".cancel", "-text", "Cancel", "-command", cmd([this] { close(); })});
  t.call({"pack", bottom + ".use", "-side", "right"});
  t.call({"pack", bottom + ".cancel", "-side", "right", "-padx", 6});
  fill();
  t.try_call({"grab", "set", path_});
}

ChatPicker::~ChatPicker() { close(); }

void ChatPicker::fill() {
  if (!open_) return;
  auto& t = tk_;
  // The query is trimmed and lower-cased, then matched in the lower-cased name, the lower-cased
  // username or the id's digits; e.g. "gold" matches "Gold Signals", "-100" matches id -1001.
  std::string q(trimmed(t.get_var(q_)));
  // Lower-casing covers ASCII; other letters are compared as typed.
  for (auto& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  clear_tree(t, tree());
  for (size_t i = 0; i < dialogs_.size(); ++i) {
    const Dialog& d = dialogs_[i];
    const std::string id = std::to_string(d.id);
    if (!q.empty() && lower(d.name).find(q) == std::string::npos &&
        lower(d.username).find(q) == std::string::npos && id.find(q) == std::string::npos) {
      continue;
    }
    // Item ids "d<i>" are positions in dialogs_, so a selection maps back to its chat however the
    // search filtered the rows.
    t.call({tree(), "insert", "", "end", "-id", "d" + std::to_string(i), "-values",
            tk::Obj::list({std::string(to_text(d.kind)), d.name,
                           d.username.empty() ? "" : "@" + d.username, id})});
  }
}

void ChatPicker::pick() {
  if (!open_) return;
  const std::vector<std::string> selection = list_texts(tk_.call({tree(), "selection"}));
  if (selection.empty()) return;
  // Drops the "d" to get the position; at() throws if it is out of range.
  const size_t index = std::stoul(selection.front().substr(1));
  const Dialog chosen = dialogs_.at(index);
  // The callback and the chosen chat are local copies, which do not depend on this picker staying
  // alive while the callback runs.
  OnPick on_pick = on_pick_;
  close();
  on_pick(chosen.id, chosen.name);
}

void ChatPicker::close() {
  if (!open_) return;
  open_ = false;
  auto& t = tk_;
  // With the trace removed, later writes to q_ no longer call fill.
  t.try_call({"trace", "remove", "variable", q_, "write", trace_});
  t.try_call({"grab", "release", path_});
  t.try_call({"destroy", path_});
  // The provider dialog underneath is modal again.
  t.try_call({"grab", "set", master_});
}

}  // namespace qv
