// How a failure becomes text: `friendly_error` gives the sentence the window shows the user
// for a failed job (the one place where a Telegram error code turns into words), `error_text`
// the kind and message the log records. Pure and thread-safe.
#pragma once

#include <exception>
#include <string>

namespace qv {

// The text the user sees for a job's failure; "" when the failure is not to be shown.
std::string friendly_error(std::exception_ptr e);

// The error's kind (its type name without namespaces) + ": " + its message.
std::string error_text(const std::exception& e);

}  // namespace qv
