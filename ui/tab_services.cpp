/*
 * Shared services of the tabs: naming an exception's kind with its message, registering callbacks
 * as Tk commands, routing a finished job to its handlers, and saving settings and rules so that a
 * failure is logged rather than thrown.
 */
#include "ui/tab_services.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "app/constants.h"
#include "ui/window_log.h"

namespace qv {

// Catches run from most to least derived: filesystem_error is a system_error, which is a
// runtime_error, so a broader clause placed first would hide the narrower names.
std::string error_kind_and_message(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::filesystem::filesystem_error& e) {
    return std::string("filesystem_error: ") + e.what();
  } catch (const std::system_error& e) {
    return std::string("system_error: ") + e.what();
  } catch (const std::invalid_argument& e) {
    return std::string("invalid_argument: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string Commands::add(std::function<void()> fn) {
  return add([fn = std::move(fn)](const tk::Tk::Args&) { fn(); });
}

// The command object is kept in list_, and its Tcl name is returned for use in -command options
// and bindings.
std::string Commands::add(tk::Tk::Callback fn) {
  list_.push_back(tk_.command(std::move(fn)));
  return list_.back().name();
}

void Jobs::run(const Submit& submit, Ok ok, Err err) {
  submit([this, ok = std::move(ok), err = std::move(err)](const JobHandle& job) {
    // A cancelled job calls neither handler. An error goes to `err` when one is given, else to the
    // error box.
    if (job->cancelled()) return;
    if (std::exception_ptr e = job->error()) {
      if (err) {
        err(e);
      } else {
        show_error(e);
      }
      return;
    }
    if (ok) ok(job->value());
  });
}

void Jobs::show_error(std::exception_ptr error, const ErrorBox& box) {
  const std::string text = session_.friendly_error(error);
  // An empty friendly text shows no box.
  if (!text.empty()) desktop_.error(box.parent, box.title, box.lead + text);
}

void WindowSettings::save() {
  if (locked_) return;
  try {
    save_settings(paths_.config_path, values_, secrets_);
  } catch (const std::exception& e) {
    // Not fatal: the settings stay in memory and the next change tries again.
    log_.write(std::string("Could not save the settings: ") + e.what());
  }
}

const Provider* WindowSettings::provider_named(std::string_view name) const {
  for (const Provider& p : values_.providers) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

bool TabServices::save_rules(CustomRules changed, const MessageLine& line) {
  try {
    rules.replace(std::move(changed));
    return true;
  } catch (const std::exception& e) {
    line.refused(tk, std::string("Could not save the rules: ") + e.what());
    log.write(std::string("Could not save the custom rules: ") + e.what());
    return false;
  }
}

}  // namespace qv
