#pragma once

#include <functional>
#include <string>

namespace vendrix::fetch {

// What starting the program's own backend came to.
struct TBackendStart {
    bool Ok = false;       // it listens now
    std::string Error;     // why not, for the log (English)
    std::string UserError; // why not, for the window (Chinese, says what to do)
};

// Starts the backend and returns once it listens or has failed (bounded).
using TBackendStarter = std::function<TBackendStart()>;

// Installed by the program when the router is its built-in default, the
// sandbox platform: a search that finds nobody listening there has it started
// and tries once more. An empty starter removes it.
void SetBackendStarter(TBackendStarter starter);

bool HaveBackendStarter();

// Runs the starter; one at a time, so two searches that both found nobody
// start one backend. Not Ok when no starter is installed.
TBackendStart StartBackend();

} // namespace vendrix::fetch
