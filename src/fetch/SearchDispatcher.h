#pragma once

#include "fetch/Http.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vendrix::fetch {

// Implemented by the main window.
class ISearchView {
public:
    virtual ~ISearchView() = default;
    // A 2xx body, non-empty, UTF-8, and its content type (a page that is no
    // answer of the platform's is told by it).
    virtual void ShowResponse(std::string body, std::string contentType) = 0;
    // The failure state; `reason` says why and what to do, in Chinese, e.g.
    // "无法连接到 127.0.0.1:8930：连接被拒绝。…".
    virtual void ShowFailure(const std::string& reason) = 0;
};

// The fetch options of the process-wide settings (ca_file, proxy).
THttpOptions OptionsFromSettings();

// Starts one TSearch per search and hands only the newest search's completion
// to the view; a search overtaken by a later Start has its connection closed
// at once and is dropped when it ends.
// Logs in vendrix.fetch: each request URL (debug, without its signature) and
// why the newest search failed (warning, the technical English reason).
// Must be used from one thread with an event loop (the UI thread).
class TSearchDispatcher {
public:
    explicit TSearchDispatcher(ISearchView& view, THttpOptions options = OptionsFromSettings());
    ~TSearchDispatcher();
    TSearchDispatcher(const TSearchDispatcher&) = delete;
    TSearchDispatcher& operator=(const TSearchDispatcher&) = delete;

    // GETs `url` immediately followed by `query`.
    void Start(const std::string& url, const std::string& query);

    // Gives the newest search up: its connection is closed and its answer,
    // should one still come, is dropped. Nothing when no search runs.
    void Cancel();

    // Searches started and not yet completed, overtaken ones included.
    int Running() const;

private:
    struct TState;
    std::shared_ptr<TState> FState; // shared with running workers, which may outlive us
};

} // namespace vendrix::fetch
