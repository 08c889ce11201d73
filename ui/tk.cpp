#include "ui/tk.h"

#include <tk.h>

#include <exception>
#include <utility>
#include <vector>

namespace qv::tk {

// ---- text between Tcl and our code ----

namespace {

// Tcl 8.6 keeps text in its own form: a NUL as two bytes and every character beyond U+FFFF
// as a surrogate pair of three bytes each. Both differ from UTF-8 only in bytes >= 0x80 (and
// NUL), so plain ASCII, nearly every word the window passes, crosses unchanged.
bool plain_ascii(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0 || byte >= 0x80) return false;
  }
  return true;
}

// Tcl's own "utf-8" encoding, looked up once; it lives as long as the process.
Tcl_Encoding utf8_encoding() {
  static const Tcl_Encoding encoding = Tcl_GetEncoding(nullptr, "utf-8");
  return encoding;
}

Tcl_Obj* new_text_obj(std::string_view utf8) {
  if (plain_ascii(utf8)) return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
  Tcl_DString internal;
  Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &internal);
  Tcl_Obj* obj = Tcl_NewStringObj(Tcl_DStringValue(&internal), Tcl_DStringLength(&internal));
  Tcl_DStringFree(&internal);
  return obj;
}

}  // namespace

std::string to_utf8(std::string_view tcl_text) {
  if (plain_ascii(tcl_text)) return std::string(tcl_text);
  Tcl_DString external;
  Tcl_UtfToExternalDString(utf8_encoding(), tcl_text.data(), static_cast<int>(tcl_text.size()),
                           &external);
  std::string out(Tcl_DStringValue(&external), static_cast<size_t>(Tcl_DStringLength(&external)));
  Tcl_DStringFree(&external);
  return out;
}

namespace {

std::string obj_text(Tcl_Obj* obj) {
  int length = 0;
  const char* bytes = Tcl_GetStringFromObj(obj, &length);
  return to_utf8(std::string_view(bytes, static_cast<size_t>(length)));
}

std::string result_text(Tcl_Interp* interp) { return obj_text(Tcl_GetObjResult(interp)); }

}  // namespace

// ---- Obj ----

Obj::Obj(std::string_view text) : Obj(new_text_obj(text)) {}

Obj::Obj(Tcl_Obj* raw) : raw_(raw) { Tcl_IncrRefCount(raw_); }

Obj& Obj::operator=(const Obj& other) {
  if (this != &other) {
    Tcl_Obj* old = raw_;
    raw_ = other.raw_;
    Tcl_IncrRefCount(raw_);
    Tcl_DecrRefCount(old);
  }
  return *this;
}

Obj::~Obj() { Tcl_DecrRefCount(raw_); }

Obj Obj::list(std::span<const std::string> items) {
  std::vector<Tcl_Obj*> elements;
  elements.reserve(items.size());
  for (const auto& item : items) {
    elements.push_back(new_text_obj(item));
  }
  // The list takes the only reference to each new element.
  return Obj(Tcl_NewListObj(static_cast<int>(elements.size()), elements.data()));
}

Obj Obj::list(std::initializer_list<Obj> items) {
  Obj out(Tcl_NewListObj(0, nullptr));
  for (const auto& item : items) Tcl_ListObjAppendElement(nullptr, out.raw_, item.get());
  return out;
}

std::string Obj::str() const { return obj_text(raw_); }

// ---- Command ----

Command::Command(Command&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), name_(std::move(other.name_)) {}

Command& Command::operator=(Command&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    name_ = std::move(other.name_);
  }
  return *this;
}

Command::~Command() { release(); }

void Command::release() {
  if (owner_ != nullptr) owner_->forget_command(name_);
  owner_ = nullptr;
}

// ---- Poster ----

struct Poster::Box {
  std::mutex lock;
  bool open = true;
  bool event_queued = false;
  Tcl_ThreadId thread{};
  std::deque<std::function<void()>> pending;
  Tk* owner = nullptr;  // used on the GUI thread only
};

namespace {

// The event Tcl queues for us: Tcl frees it with ckfree after handling it, so it is plain
// data allocated with ckalloc and points at the post box.
struct PostEvent {
  Tcl_Event header;
  void* box;
};

}  // namespace

static int handle_post_event(Tcl_Event* event, int /*flags*/) {
  auto* box = static_cast<Poster::Box*>(reinterpret_cast<PostEvent*>(event)->box);
  std::deque<std::function<void()>> work;
  {
    std::lock_guard guard(box->lock);
    box->event_queued = false;
    work.swap(box->pending);
  }
  for (auto& fn : work) {
    try {
      fn();
    } catch (const std::exception& e) {
      box->owner->report(e.what());
    } catch (...) {
      box->owner->report("unknown error");
    }
  }
  return 1;
}

void Poster::post(std::function<void()> fn) const {
  if (!box_) return;
  std::lock_guard guard(box_->lock);
  if (!box_->open) return;
  box_->pending.push_back(std::move(fn));
  if (box_->event_queued) return;
  // Ownership of the event passes to Tcl's queue, which frees it with ckfree.
  auto* event = reinterpret_cast<PostEvent*>(ckalloc(sizeof(PostEvent)));
  event->header.proc = handle_post_event;
  event->header.nextPtr = nullptr;
  event->box = box_.get();
  Tcl_ThreadQueueEvent(box_->thread, &event->header, TCL_QUEUE_TAIL);
  Tcl_ThreadAlert(box_->thread);
  box_->event_queued = true;
}

// ---- Tk ----

struct Tk::Timer {
  Tk* owner;
  std::uint64_t id;
  std::function<void()> fn;
  Tcl_TimerToken token = nullptr;
};

void Tk::InterpDeleter::operator()(Tcl_Interp* interp) const {
  if (!Tcl_InterpDeleted(interp)) Tcl_DeleteInterp(interp);
}

Tk::Tk(const TkOptions& options) {
  static const bool found = [] {
    Tcl_FindExecutable(nullptr);
    return true;
  }();
  (void)found;
  interp_.reset(Tcl_CreateInterp());
  if (Tcl_Init(interp()) != TCL_OK) throw TkError(result_text(interp()));
  // Tk reads the main window's name and class from argv when it starts; later they are fixed.
  std::vector<std::string> argv;
  if (!options.name.empty()) argv.insert(argv.end(), {"-name", options.name});
  if (!options.window_class.empty()) argv.insert(argv.end(), {"-class", options.window_class});
  Tcl_SetVar2Ex(interp(), "argv", nullptr, Obj::list(argv).get(), TCL_GLOBAL_ONLY);
  Tcl_SetVar2Ex(interp(), "argc", nullptr, Obj(static_cast<int>(argv.size())).get(),
                TCL_GLOBAL_ONLY);
  if (Tk_Init(interp()) != TCL_OK) throw TkError(result_text(interp()));
  // `send` lets any client of the X display run Tcl in this process. Deleting the command also
  // takes the interpreter off the display's list, so requests from outside find nobody.
  if (!text({"info", "commands", "send"}).empty()) call({"rename", "send", ""});
  poster_.box_ = std::make_shared<Poster::Box>();
  poster_.box_->thread = Tcl_GetCurrentThread();
  poster_.box_->owner = this;
  // Errors of scripts Tk runs in the background (bindings, idle callbacks) go to the sink
  // instead of a dialog box.
  bgerror_ = command([this](const Args& args) { report(args.empty() ? "" : args[0]); });
  call({"interp", "bgerror", "", bgerror_.name()});
}

Tk::~Tk() {
  {
    std::lock_guard guard(poster_.box_->lock);
    poster_.box_->open = false;
  }
  Tcl_DeleteEvents(
      [](Tcl_Event* event, ClientData box) {
        return event->proc == handle_post_event && reinterpret_cast<PostEvent*>(event)->box == box
                   ? 1
                   : 0;
      },
      poster_.box_.get());
  for (auto& [id, timer] : timers_) Tcl_DeleteTimerHandler(timer->token);
  timers_.clear();
  bgerror_ = Command();
  // Widgets go first so that no binding runs into a half-deleted interpreter.
  try_call({"destroy", "."});
  interp_.reset();
}

Obj Tk::call(std::span<const Obj> words) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(words.size());
  for (const auto& w : words) raw.push_back(w.get());
  if (Tcl_EvalObjv(interp(), static_cast<int>(raw.size()), raw.data(), TCL_EVAL_GLOBAL) != TCL_OK) {
    throw TkError(result_text(interp()));
  }
  return Obj(Tcl_GetObjResult(interp()));
}

bool Tk::try_call(std::initializer_list<Obj> words) noexcept {
  try {
    call(words);
    return true;
  } catch (...) {
    return false;
  }
}

int Tk::run_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  auto* self = static_cast<Tk*>(data);
  const std::string name = Tcl_GetString(objv[0]);
  auto found = self->commands_.find(name);
  if (found == self->commands_.end()) return TCL_OK;
  // A copy: the callback may destroy the Command that owns it (a dialog closing itself).
  Callback fn = *found->second;
  Args args;
  for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
  try {
    fn(args);
  } catch (const std::exception& e) {
    self->report(e.what());
  } catch (...) {
    self->report("unknown error");
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

Command Tk::command(std::function<void()> fn) {
  return command([fn = std::move(fn)](const Args&) { fn(); });
}

Command Tk::command(Callback fn) {
  std::string name = "qv_cmd_" + std::to_string(next_id_++);
  commands_.emplace(name, std::make_unique<Callback>(std::move(fn)));
  Tcl_CreateObjCommand(interp(), name.c_str(), &Tk::run_command, this, nullptr);
  return Command(this, std::move(name));
}

void Tk::forget_command(const std::string& name) {
  if (interp_ && !Tcl_InterpDeleted(interp())) Tcl_DeleteCommand(interp(), name.c_str());
  commands_.erase(name);
}

void Tk::run_timer(ClientData data) {
  auto* timer = static_cast<Timer*>(data);
  Tk* self = timer->owner;
  std::function<void()> fn = std::move(timer->fn);
  self->timers_.erase(timer->id);  // the timer has fired; its handler is gone
  try {
    fn();
  } catch (const std::exception& e) {
    self->report(e.what());
  } catch (...) {
    self->report("unknown error");
  }
}

std::uint64_t Tk::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  const std::uint64_t id = next_id_++;
  auto timer = std::make_unique<Timer>(Timer{this, id, std::move(fn)});
  timer->token =
      Tcl_CreateTimerHandler(static_cast<int>(delay.count()), &Tk::run_timer, timer.get());
  timers_.emplace(id, std::move(timer));
  return id;
}

void Tk::cancel(std::uint64_t id) {
  auto found = timers_.find(id);
  if (found == timers_.end()) return;
  Tcl_DeleteTimerHandler(found->second->token);
  timers_.erase(found);
}

void Tk::set_var(const std::string& name, std::string_view value) {
  Tcl_SetVar2Ex(interp(), name.c_str(), nullptr, Obj(value).get(), TCL_GLOBAL_ONLY);
}

std::string Tk::get_var(const std::string& name) const {
  Tcl_Obj* value = Tcl_GetVar2Ex(interp(), name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return value == nullptr ? std::string() : Obj(value).str();
}

Poster Tk::poster() const { return poster_; }

void Tk::report(const std::string& what) noexcept {
  if (!error_sink_) return;
  try {
    error_sink_(what);
  } catch (...) {
    // The sink failing too has nowhere left to go; Tcl must not see a C++ exception.
  }
}

void Tk::update() {
  while (Tcl_DoOneEvent(TCL_DONT_WAIT | TCL_ALL_EVENTS) != 0) {
  }
}

bool Tk::do_one_event() {
  if (!main_window_exists()) return false;
  Tcl_DoOneEvent(TCL_ALL_EVENTS);
  return true;
}

bool Tk::main_window_exists() const { return interp_ && Tk_MainWindow(interp()) != nullptr; }

}  // namespace qv::tk
