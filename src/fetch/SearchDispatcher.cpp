/*
 * Runs each search on its own TSearch thread and hands only the newest search's result to the
 * view. A serial number marks each Start, and completions whose serial is no longer the newest are
 * dropped. All the state lives in a TState that the completions share, so a worker may still end
 * safely after the dispatcher is gone.
 */
#include "fetch/SearchDispatcher.h"

#include "fetch/Logging.h"
#include "fetch/Search.h"

#include "search/Settings.h"

#include <QPointer>

namespace vendrix::fetch {

THttpOptions OptionsFromSettings() {
    THttpOptions options;
    options.CaFile = search::Settings().CaFile;
    options.Proxy = search::Settings().Proxy;
    return options;
}

// Touched only from the UI thread: Start, Cancel and the completions, which TSearch queues back to
// the thread that created it.
struct TSearchDispatcher::TState {
    ISearchView* View = nullptr; // null once the dispatcher is gone
    THttpOptions Options;
    std::uint64_t Newest = 0;
    int Running = 0;
    QPointer<TSearch> Current; // the newest search while it runs
};

TSearchDispatcher::TSearchDispatcher(ISearchView& view, THttpOptions options)
    : FState(std::make_shared<TState>()) {
    FState->View = &view;
    FState->Options = options;
}

TSearchDispatcher::~TSearchDispatcher() {
    FState->View = nullptr;
}

void TSearchDispatcher::Start(const std::string& url, const std::string& query) {
    // Each Start gets the next serial; its completion compares the serial with Newest to know
    // whether it was overtaken.
    const std::uint64_t serial = ++FState->Newest;
    ++FState->Running;
    qCDebug(lcFetch).noquote() << "GET"
                               << QString::fromStdString(
                                      search::EscapeControls(WithoutSign(url + query)));
    // The overtaken search would only be dropped: free its thread and socket now.
    if (FState->Current)
        FState->Current->Abort();
    // The TSearch deletes itself after its completion runs, and the QPointer then turns null.
    FState->Current = new TSearch(
        url, query,
        [state = FState, serial](TFetchResult&& result) {
            // Counted down for every search, dropped ones included, so that Running() matches the
            // searches still alive.
            --state->Running;
            if (state->View == nullptr || serial != state->Newest) {
                qCDebug(lcFetch) << "overtaken search ended";
                return;
            }
            if (result.Ok) {
                state->View->ShowResponse(std::move(result.Body), std::move(result.ContentType));
            } else {
                qCWarning(lcFetch).noquote()
                    << "search failed:"
                    << QString::fromStdString(search::EscapeControls(result.Error));
                state->View->ShowFailure(result.UserError);
            }
        },
        FState->Options);
}

void TSearchDispatcher::Cancel() {
    if (!FState->Current)
        return;
    // Newest now matches no running serial, so the cancelled search's completion is dropped.
    ++FState->Newest; // no search is the newest now: what still ends is dropped
    FState->Current->Abort();
    // Clearing Current keeps a later Start from aborting the cancelled search again.
    FState->Current = nullptr;
    qCDebug(lcFetch) << "search cancelled";
}

int TSearchDispatcher::Running() const {
    return FState->Running;
}

} // namespace vendrix::fetch
