// The thin layer between the window and Tcl/Tk: one interpreter with Tk loaded, widget
// commands run as lists of Tcl_Obj values with Tcl_EvalObjv (never as script text, so outside
// text is always data), C++ callbacks registered as Tcl commands, timers, and a thread-safe
// post onto the GUI thread through Tcl's event queue. Everything but Poster::post runs on the
// thread that created the Tk object.
#pragma once

#include <tcl.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::tk {

// Text from Tcl's internal form (a NUL as two bytes, characters beyond U+FFFF as surrogate
// pairs) to UTF-8. Obj::str, callback words and variables already come back through it; the
// other way, every text given to Obj is read as UTF-8 and converted to Tcl's form.
std::string to_utf8(std::string_view tcl_text);

// A Tcl or Tk call that failed; what() is the interpreter's result text.
class TkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One counted reference to a Tcl_Obj. Built from text, numbers or a list of texts, so a
// widget command reads like the Tcl it stands for while every piece stays one word. Text goes
// in and comes out as UTF-8; the conversion to and from Tcl's own form happens here only.
class Obj {
 public:
  Obj() : Obj(Tcl_NewObj()) {}
  Obj(const char* text) : Obj(std::string_view(text)) {}
  Obj(std::string_view text);
  Obj(const std::string& text) : Obj(std::string_view(text)) {}
  Obj(int value) : Obj(Tcl_NewWideIntObj(value)) {}
  Obj(long value) : Obj(Tcl_NewWideIntObj(value)) {}
  Obj(long long value) : Obj(Tcl_NewWideIntObj(value)) {}
  Obj(double value) : Obj(Tcl_NewDoubleObj(value)) {}
  // A Tcl list of the texts, each one element whatever characters it holds.
  static Obj list(std::span<const std::string> items);
  static Obj list(std::initializer_list<Obj> items);
  // Takes a new reference to `raw`.
  explicit Obj(Tcl_Obj* raw);
  Obj(const Obj& other) : Obj(other.raw_) {}
  Obj& operator=(const Obj& other);
  ~Obj();

  Tcl_Obj* get() const { return raw_; }
  std::string str() const;

 private:
  Tcl_Obj* raw_;
};

class Tk;

// A Tcl command that calls a C++ function; removed from the interpreter when destroyed.
class Command {
 public:
  Command() = default;
  Command(Command&& other) noexcept;
  Command& operator=(Command&& other) noexcept;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  const std::string& name() const { return name_; }

 private:
  friend class Tk;
  Command(Tk* owner, std::string name) : owner_(owner), name_(std::move(name)) {}
  void release();
  Tk* owner_ = nullptr;
  std::string name_;
};

// Hands functions to the GUI thread from any thread. Posts after the Tk object is gone are
// dropped. Cheap to copy.
class Poster {
 public:
  void post(std::function<void()> fn) const;

  struct Box;  // the queue shared with the GUI thread (internal)

 private:
  friend class Tk;
  std::shared_ptr<Box> box_;
};

// How the main window presents itself to the desktop: its name and its class (what window
// lists and task bars group and label it by). Empty: Tk's defaults.
struct TkOptions {
  std::string name;
  std::string window_class;
};

class Tk {
 public:
  using Args = std::vector<std::string>;
  using Callback = std::function<void(const Args& args)>;
  using ErrorSink = std::function<void(const std::string& what)>;

  // Creates the interpreter and loads Tk on the current thread, without Tk's `send` command.
  // Throws TkError when Tk cannot start (no display).
  explicit Tk(const TkOptions& options = {});
  Tk(const Tk&) = delete;
  Tk& operator=(const Tk&) = delete;
  ~Tk();

  Tcl_Interp* interp() const { return interp_.get(); }

  // Runs one command given word by word; returns its result. Throws TkError on failure.
  Obj call(std::initializer_list<Obj> words) { return call(std::span<const Obj>(words)); }
  Obj call(const std::vector<Obj>& words) { return call(std::span<const Obj>(words)); }
  Obj call(std::span<const Obj> words);
  std::string text(std::initializer_list<Obj> words) { return call(words).str(); }
  // Like call, but a failure is swallowed; returns whether it worked.
  bool try_call(std::initializer_list<Obj> words) noexcept;

  // Registers `fn` as a Tcl command (a fresh name); the command passes its words after the
  // name to `fn`. An exception from `fn` goes to the error sink and the command succeeds.
  Command command(Callback fn);
  // The same for a function that takes no words.
  Command command(std::function<void()> fn);

  // Runs `fn` once after `delay`; the returned id can cancel it.
  std::uint64_t after(std::chrono::milliseconds delay, std::function<void()> fn);
  void cancel(std::uint64_t id);

  // Global Tcl variables used as widget text variables.
  void set_var(const std::string& name, std::string_view value);
  std::string get_var(const std::string& name) const;

  Poster poster() const;

  // Where exceptions of callbacks and background Tcl errors are reported.
  void set_error_sink(ErrorSink sink) { error_sink_ = std::move(sink); }
  void report(const std::string& what) noexcept;

  // Handles every pending event without waiting (tests and the start-up paint).
  void update();
  // Handles one event, waiting for it; false when nothing is left to wait for.
  bool do_one_event();
  // Whether the main window still exists.
  bool main_window_exists() const;

 private:
  friend class Command;
  struct InterpDeleter {
    void operator()(Tcl_Interp* interp) const;
  };
  struct Timer;

  void forget_command(const std::string& name);
  static int run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);
  static void run_timer(ClientData data);

  std::unique_ptr<Tcl_Interp, InterpDeleter> interp_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::unique_ptr<Callback>> commands_;
  std::map<std::uint64_t, std::unique_ptr<Timer>> timers_;
  Poster poster_;
  ErrorSink error_sink_;
  Command bgerror_;
};

}  // namespace qv::tk
