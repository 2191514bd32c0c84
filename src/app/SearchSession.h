#pragma once

#include "render/Answer.h"
#include "render/ResultPage.h"
#include "search/SearchEntry.h"
#include "search/SearchState.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vendrix::fetch {
class TSearchDispatcher;
}
namespace vendrix::search {
class TSearchHistory;
}

namespace vendrix::app {

// What the session needs of the window: its controls and its one routine
// that sends a search.
class ISearchForm {
public:
    virtual ~ISearchForm() = default;
    // What the controls hold now: their states and the path to the tree's
    // selected node. The series' origin and page are the session's to add.
    virtual search::TSearchEntry CurrentEntry() const = 0;
    // Puts `entry` into the controls (the search state is the session's business).
    virtual void SetControls(const search::TSearchEntry& entry) = 0;
    // Sends the search the controls describe; `historyIndex` is the history
    // entry it shows again, if any. Calls TSearchSession::Start.
    virtual void DoSearch(std::optional<std::size_t> historyIndex) = 0;
};

// What the page, the status line and the pager show.
struct TScreen {
    enum class EPage { Start, Blank, Html } Page = EPage::Start;
    QString Html; // the page written, for EPage::Html
    QString Status;
    bool LastEnabled = false;
    bool NextEnabled = false;
    bool Failed = false;
    QString Reason; // why it failed, one line fit to show; empty when not known
    // What a failed answer said instead (the platform's code and message, or
    // what came that was no answer of the platform's), lines fit to show.
    QStringList Details;
    // The filters that narrowed a search which found nothing or less than a
    // page, in words; empty otherwise.
    QStringList Filters;
};

// The window's search session, without widgets: sends searches through the
// dispatcher, builds their pages off the UI thread, keeps the back-and-forth
// history, and knows what is on its way and what is shown, so that Escape can
// go back to it. It is the one writer of the shared search state
// (search::SearchState()); the window paints what its signals say.
// Fetches with the options of the process-wide settings. Lives on the UI thread.
class TSearchSession : public QObject {
    Q_OBJECT

public:
    explicit TSearchSession(ISearchForm& form, QObject* parent = nullptr);
    ~TSearchSession() override;

    // A new series from the search button: page 1 of an unknown count.
    void NewSeries();
    // A new series from the category tree: page 1.
    void NewTreeSeries();
    // Puts the search shown (or on its way) back into the controls, whatever
    // they were changed to since, and moves one page in `step`'s direction
    // (-1 or +1). False at the first or last page: the pager's button for that
    // way is turned off (PagerChanged) and nothing is to be sent.
    bool TurnPage(int step);
    // Puts the search shown (or on its way) back into the controls and goes
    // to its page `page`; false, and nothing changed, when there is no such
    // page (no search shown, or `page` outside 1 to ShownPageCount()).
    bool GoToPage(std::int64_t page);
    // The page count of the search shown (or on its way); 0 when not known.
    std::int64_t ShownPageCount() const;

    // Sends the search the controls describe (the form's DoSearch calls it
    // after putting up its loading page); returns the URL asked for.
    std::string Start(std::optional<std::size_t> historyIndex);
    // Back (-1) or forward (+1) through the history, from the search on its
    // way or shown; nothing past either end.
    void GoInHistory(int steps);
    // Sends the search on its way or shown again.
    void Retry();
    // Puts `entry` (a saved search) into the controls and sends it as a new
    // series, as going back in history does: Escape brings the controls and
    // the page shown before back.
    void Run(const search::TSearchEntry& entry);
    // Gives the running search up: the page, status line, pager, search state
    // and controls go back to what they were before it started. Nothing when
    // no search runs.
    void Cancel();

    // `view` shown as the results of the answer in the search state (a page
    // computed on the UI thread; `html` its page when already converted).
    void Show(const render::TResultView& view, const QString* html = nullptr);

    // The answer of the search on its way (a 2xx body and its content type),
    // and its failure with the reason; the dispatcher calls them. A failure
    // from elsewhere (the page renderer gone) is shown as the search's failure.
    virtual void ShowResponse(std::string body, std::string contentType = {});
    void ShowFailure(const std::string& reason);

    bool Searching() const { return FRunning.has_value(); }
    // The search whose results (or failure) are shown; nullopt before any.
    std::optional<search::TSearchEntry> ShownEntry() const;
    const TScreen& Screen() const { return FScreen; }
    // The answer shown, read once for the page and handed on (the desk
    // records, watches and exports from it); null after a failure the fetch
    // gave and before any answer.
    std::shared_ptr<const render::TAnswer> ShownAnswer() const { return FShownAnswer; }
    const search::TSearchHistory& History() const { return *FHistory; }
    bool LastEnabled() const { return FLastEnabled; }
    bool NextEnabled() const { return FNextEnabled; }

signals:
    // The page, status line and pager to show now.
    void ScreenChanged(const vendrix::app::TScreen& screen);
    // Only the pager's buttons change.
    void PagerChanged(bool lastEnabled, bool nextEnabled);
    // A search started (true) or ended, answered, failed or cancelled (false).
    void RunningChanged(bool running);

private:
    // A search as sent, which history entry it shows again, if any, and the
    // controls as they stood before the session changed them for it.
    struct TRun {
        search::TSearchEntry Entry;
        std::optional<std::size_t> HistoryIndex;
        std::optional<search::TSearchEntry> ControlsBefore;
        std::int64_t PageCount = 0; // the series' page count when it was sent
    };
    struct TBuiltPage;
    class TAnswers;

    const TRun* BaseRun() const;
    // The search the controls describe, in the series the search state holds.
    search::TSearchEntry CurrentEntry() const;
    // The search shown (or on its way) back in the controls and the search state.
    void BackToBase();
    void SetControls(const search::TSearchEntry& entry);
    void Ended();
    void PageBuilt(quint64 serial, TBuiltPage& page);
    // Makes `view` the screen and the search state's results, without painting.
    void Record(const render::TResultView& view, const QString* html = nullptr);
    void Paint();

    ISearchForm& FForm;
    std::unique_ptr<TAnswers> FAnswers; // the dispatcher's view of us
    std::unique_ptr<fetch::TSearchDispatcher> FDispatcher;
    std::unique_ptr<search::TSearchHistory> FHistory;
    std::optional<TRun> FRunning;  // the search on its way
    std::optional<TRun> FOnScreen; // the search whose results or failure are shown
    TScreen FScreen;
    std::shared_ptr<const render::TAnswer> FShownAnswer;
    search::TSearchState FScreenState; // the state FScreen belongs to, without its ResponseText
    bool FLastEnabled = false;         // the pager as shown
    bool FNextEnabled = false;
    // The controls before the session last set them, for the run DoSearch starts next.
    std::optional<search::TSearchEntry> FControlsBefore;
    quint64 FPageSerial = 0; // the page being built; a newer search or result drops older ones
};

} // namespace vendrix::app
