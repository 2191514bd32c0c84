/*
 * Holds one process-wide backend starter behind a single mutex that setting, checking and running
 * all take; a start runs with the lock held, so concurrent callers wait until it ends.
 */
#include "fetch/Backend.h"

#include <mutex>

namespace vendrix::fetch {

namespace {

std::mutex& StarterLock() {
    static std::mutex lock;
    return lock;
}

TBackendStarter& Starter() {
    static TBackendStarter starter;
    return starter;
}

} // namespace

void SetBackendStarter(TBackendStarter starter) {
    std::lock_guard lock(StarterLock());
    Starter() = std::move(starter);
}

bool HaveBackendStarter() {
    std::lock_guard lock(StarterLock());
    return static_cast<bool>(Starter());
}

TBackendStart StartBackend() {
    std::lock_guard lock(StarterLock());
    if (!Starter())
        return {false, "no backend to start", {}};
    return Starter()();
}

} // namespace vendrix::fetch
