// The add/edit dialog of one provider: its fields, linking it to a Telegram chat by looking up
// what the user typed or by picking from the account's chats (ChatPicker), and the checks
// before it is handed to its owner to save. Modal over the main window; GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/provider.h"
#include "telegram/job.h"
#include "ui/tab_services.h"
#include "ui/tk.h"

namespace qv {

class ChatPicker {
 public:
  using OnPick = std::function<void(std::int64_t id, const std::string& name)>;
  // Opens the picker over the window `master`.
  ChatPicker(tk::Tk& tk, const std::string& master, std::vector<Dialog> dialogs, OnPick on_pick);
  ~ChatPicker();
  ChatPicker(const ChatPicker&) = delete;
  ChatPicker& operator=(const ChatPicker&) = delete;

  void fill();
  void pick();
  void close();
  bool open() const { return open_; }

  const std::string& path() const { return path_; }
  const std::string& search_var() const { return q_; }
  std::string tree() const { return path_ + ".tree"; }

 private:
  tk::Tk& tk_;
  std::string master_;
  std::string path_;
  std::string trace_;
  std::string q_;
  std::vector<Dialog> dialogs_;
  OnPick on_pick_;
  std::vector<tk::Command> commands_;
  bool open_ = true;
};

class ProviderDialog : public std::enable_shared_from_this<ProviderDialog> {
 public:
  // Receives the checked provider when the user saves it.
  using OnSave = std::function<void(const Provider&)>;
  // Whether a Telegram account is signed in, asked when the dialog would look something up.
  using SignedIn = std::function<bool()>;
  // Opens the dialog for `provider`, or for a new one. It needs Telegram only to look up a
  // username or link and to list the account's chats; a numeric chat id links without it.
  static std::shared_ptr<ProviderDialog> open(TabServices& services,
                                              std::optional<Provider> provider, OnSave on_save,
                                              SignedIn signed_in);
  ~ProviderDialog();
  ProviderDialog(const ProviderDialog&) = delete;
  ProviderDialog& operator=(const ProviderDialog&) = delete;

  void lookup();
  void pick();
  void save();
  void close();
  void show_resolved();
  void set_chat(std::int64_t id, const std::string& title);

  bool is_open() const { return open_; }
  const std::string& path() const { return path_; }
  const Provider& working_copy() const { return p_; }
  // The text variable of a record key's entry field ("name", "lots", ...).
  const std::string& field_var(const std::string& key) const { return v_.at(key); }
  const std::string& resolved_var() const { return resolved_; }
  const std::string& enabled_var() const { return v_en_; }
  ChatPicker* picker() { return picker_.get(); }

 private:
  ProviderDialog(TabServices& services, std::optional<Provider> provider, OnSave on_save,
                 SignedIn signed_in);
  void build();
  std::string command(std::function<void()> fn);
  // True after telling the user (in a box titled `title`) that `what` needs a sign-in.
  bool refuse_signed_out(const char* title, const std::string& what);

  TabServices& services_;
  OnSave on_save_;
  SignedIn signed_in_;
  Provider p_;
  std::map<std::string, std::string> v_;
  std::string resolved_;
  std::string v_skip_;
  std::string v_en_;
  std::string path_;
  std::vector<tk::Command> commands_;
  std::unique_ptr<ChatPicker> picker_;
  bool open_ = true;
};

}  // namespace qv
