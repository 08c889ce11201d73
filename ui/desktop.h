// What the window asks of the desktop beyond its own widgets: message boxes, the folder
// chooser, the web browser and the clock. Behind one interface so tests answer the questions
// and set the time instead of waiting for a person or for seconds to pass. GUI thread only.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace qv {

namespace tk {
class Tk;
}

class Desktop {
 public:
  virtual ~Desktop() = default;
  // `parent` is the widget path of the window that owns the box.
  virtual void info(const std::string& parent, const std::string& title,
                    const std::string& text) = 0;
  virtual void error(const std::string& parent, const std::string& title,
                     const std::string& text) = 0;
  virtual bool ask_yes_no(const std::string& parent, const std::string& title,
                          const std::string& text) = 0;
  // The chosen folder, or nothing when the user cancelled.
  virtual std::optional<std::string> choose_folder(const std::string& parent,
                                                   const std::string& initial) = 0;
  // Asks where to save a file: the chosen path, or nothing when the user cancelled. One file
  // type, `type_label` with `type_pattern`. The default answers "cancelled".
  virtual std::optional<std::string> choose_save_file(const std::string& parent,
                                                      const std::string& default_ext,
                                                      const std::string& initial_file,
                                                      const std::string& type_label,
                                                      const std::string& type_pattern) {
    (void)parent, (void)default_ext, (void)initial_file, (void)type_label, (void)type_pattern;
    return std::nullopt;
  }
  // Opens `url` in the default browser; false when no browser opener could be started.
  virtual bool open_url(const std::string& url) = 0;
  // The current time as Unix seconds.
  virtual double now() = 0;
};

// The real desktop: Tk's message boxes and folder chooser, the system's browser and clock.
class TkDesktop : public Desktop {
 public:
  explicit TkDesktop(tk::Tk& tk) : tk_(tk) {}
  void info(const std::string& parent, const std::string& title, const std::string& text) override;
  void error(const std::string& parent, const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& parent, const std::string& title,
                  const std::string& text) override;
  std::optional<std::string> choose_folder(const std::string& parent,
                                           const std::string& initial) override;
  std::optional<std::string> choose_save_file(const std::string& parent,
                                              const std::string& default_ext,
                                              const std::string& initial_file,
                                              const std::string& type_label,
                                              const std::string& type_pattern) override;
  bool open_url(const std::string& url) override;
  double now() override;

 private:
  tk::Tk& tk_;
};

// Opens `url` with the platform's opener, the URL as one argument and no shell in between.
// False when the opener could not be started.
bool open_in_browser(const std::string& url);

}  // namespace qv
