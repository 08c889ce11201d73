// The start of the windowed program: the custom rules, the single-instance guard, the state
// store, the Telegram worker, the main window, the raise listener and Tk's main loop.
#pragma once

#include "telegram/client.h"

namespace qv {

// Runs the window until it is closed; returns at once when another copy is running (that copy
// has then been asked to come to the front). `make_client` creates the Telegram client.
// Returns the process exit status.
int run_gui(ClientFactory make_client);

}  // namespace qv
