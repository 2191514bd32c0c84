#include "app/SearchSession.h"

#include "app/Filters.h"
#include "app/Logging.h"
#include "app/QtText.h"
#include "fetch/SearchDispatcher.h"
#include "render/OutsideText.h"
#include "search/Mapping.h"
#include "search/Query.h"
#include "search/SearchHistory.h"
#include "search/Settings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

namespace vendrix::app {

// A page built off the UI thread, with the answer it was built from.
struct TSearchSession::TBuiltPage {
    render::TResultView View;
    QString Html;
    std::string Body;
    std::shared_ptr<const render::TAnswer> Answer;
};

namespace {

// The hand-over of a built page from the pool thread, under a lock of its
// own so that thread checkers see the order too.
template <typename TPage> struct TPageHandOver {
    std::mutex Lock;
    std::optional<TPage> Page;
};

// An answer that is a refusal or no answer at all, in the log as it came.
void LogRefusal(const render::TAnswer& answer, std::string_view body) {
    if (answer.Kind == render::TAnswer::EKind::PlatformError)
        qCWarning(lcApp, "the platform refused the search: %s",
                  search::PlatformErrorLogLine(answer.Error).c_str());
    else if (answer.Kind == render::TAnswer::EKind::NotJson)
        qCWarning(lcApp, "the answer is not the platform's: %s",
                  search::NotPlatformAnswerLogLine(answer.ContentType, body).c_str());
}

} // namespace

// Hands the dispatcher's answers to the session.
class TSearchSession::TAnswers : public fetch::ISearchView {
public:
    explicit TAnswers(TSearchSession& session) : FSession(session) {}
    void ShowResponse(std::string body, std::string contentType) override {
        FSession.ShowResponse(std::move(body), std::move(contentType));
    }
    void ShowFailure(const std::string& reason) override { FSession.ShowFailure(reason); }

private:
    TSearchSession& FSession;
};

TSearchSession::TSearchSession(ISearchForm& form, QObject* parent)
    : QObject(parent), FForm(form), FAnswers(std::make_unique<TAnswers>(*this)),
      FDispatcher(std::make_unique<fetch::TSearchDispatcher>(*FAnswers)),
      FHistory(std::make_unique<search::TSearchHistory>()) {
    // Paging starts at the first page; that is also what Escape goes back to
    // before anything was shown.
    auto& state = search::SearchState();
    state.PageNo = 1;
    FScreenState = state;
    FScreenState.ResponseText.clear();
}

TSearchSession::~TSearchSession() = default;

void TSearchSession::NewSeries() {
    auto& state = search::SearchState();
    state.FromTree = false;
    state.PageCount = 0;
    state.PageNo = 1;
}

void TSearchSession::NewTreeSeries() {
    auto& state = search::SearchState();
    state.FromTree = true;
    state.PageNo = 1;
}

const TSearchSession::TRun* TSearchSession::BaseRun() const {
    if (FRunning)
        return &*FRunning;
    return FOnScreen ? &*FOnScreen : nullptr;
}

search::TSearchEntry TSearchSession::CurrentEntry() const {
    search::TSearchEntry entry = FForm.CurrentEntry();
    const auto& state = search::SearchState();
    entry.FromTree = state.FromTree;
    entry.PageNo = state.PageNo;
    // The tree's selection is part of the search only where it is sent.
    if (!entry.FromTree && entry.Controls.ClassIndex != 1) {
        entry.Controls.SelectedCid = 0;
        entry.TreePath.clear();
    }
    return entry;
}

void TSearchSession::SetControls(const search::TSearchEntry& entry) {
    // What the user had in the controls comes back if the search is cancelled;
    // within a chain of such searches, what they had before the first.
    if (!FControlsBefore)
        FControlsBefore =
            FRunning && FRunning->ControlsBefore ? FRunning->ControlsBefore : CurrentEntry();
    FForm.SetControls(entry);
    search::SearchState().FromTree = entry.FromTree;
}

void TSearchSession::BackToBase() {
    auto& state = search::SearchState();
    if (const TRun* base = BaseRun()) {
        SetControls(base->Entry);
        // A search refused by the window's checks since has put the state at
        // page 1 of none: the pages turned are the base search's.
        state.PageNo = base->Entry.PageNo;
        state.PageCount = ShownPageCount();
    }
}

std::int64_t TSearchSession::ShownPageCount() const {
    if (FRunning)
        return FRunning->PageCount;
    return FOnScreen ? FScreenState.PageCount : 0;
}

bool TSearchSession::TurnPage(int step) {
    // The pager turns the pages of the search shown (or on its way), whatever
    // the controls were changed to since.
    BackToBase();
    auto& state = search::SearchState();
    if (step < 0 ? state.PageNo == 1 : state.PageNo == state.PageCount) {
        FControlsBefore.reset(); // nothing is sent
        (step < 0 ? FLastEnabled : FNextEnabled) = false;
        emit PagerChanged(FLastEnabled, FNextEnabled);
        return false;
    }
    state.PageNo += step < 0 ? -1 : 1;
    return true;
}

bool TSearchSession::GoToPage(std::int64_t page) {
    if (!BaseRun() || page < 1 || page > ShownPageCount())
        return false;
    BackToBase();
    search::SearchState().PageNo = static_cast<int>(page);
    return true;
}

std::string TSearchSession::Start(std::optional<std::size_t> historyIndex) {
    ++FPageSerial; // a page still being built for an older search is not shown
    FRunning = TRun{CurrentEntry(), historyIndex, std::move(FControlsBefore),
                    search::SearchState().PageCount};
    FControlsBefore.reset();
    emit RunningChanged(true);
    search::ApplyMapping(FRunning->Entry.Controls, search::SearchState());
    const std::string& router = search::Settings().Router;
    const std::string query = search::BuildQuery();
    FDispatcher->Start(router, query);
    qCDebug(lcApp, "search handed to the fetch worker");
    return router + query;
}

void TSearchSession::GoInHistory(int steps) {
    if (FHistory->Size() == 0)
        return;
    std::size_t from = FHistory->Index();
    if (const TRun* base = BaseRun(); base && base->HistoryIndex)
        from = *base->HistoryIndex;
    else if (base && steps < 0 && !(FHistory->At(from) == base->Entry))
        ++from; // a search not in the history: back reaches the entry shown before it first
    const auto to = FHistory->Step(from, steps);
    qCDebug(lcApp, "history: %d step(s) from entry %zu of %zu", steps, from, FHistory->Size());
    if (!to)
        return;
    const search::TSearchEntry entry = FHistory->At(*to);
    SetControls(entry);
    search::SearchState().PageNo = entry.PageNo;
    FForm.DoSearch(*to);
}

void TSearchSession::Retry() {
    const TRun* base = BaseRun();
    if (!base)
        return;
    const TRun run = *base;
    SetControls(run.Entry);
    search::SearchState().PageNo = run.Entry.PageNo;
    FForm.DoSearch(run.HistoryIndex);
}

void TSearchSession::Run(const search::TSearchEntry& entry) {
    SetControls(entry);
    auto& state = search::SearchState();
    state.PageNo = entry.PageNo;
    state.PageCount = 0; // a series of its own: its page count is not known yet
    FForm.DoSearch(std::nullopt);
}

std::optional<search::TSearchEntry> TSearchSession::ShownEntry() const {
    if (!FOnScreen)
        return std::nullopt;
    return FOnScreen->Entry;
}

void TSearchSession::Cancel() {
    if (!FRunning)
        return;
    FDispatcher->Cancel();
    ++FPageSerial; // an answer already in hand is not shown either
    const std::optional<search::TSearchEntry> controls = std::move(FRunning->ControlsBefore);
    FRunning.reset();
    Ended();
    qCDebug(lcApp, "search cancelled");
    // Back to what was shown before the search started, the controls included
    // where this session changed them (back, forward, retry, the pager).
    if (controls)
        FForm.SetControls(*controls);
    auto& state = search::SearchState();
    std::string body = std::move(state.ResponseText);
    state = FScreenState;
    state.ResponseText = std::move(body);
    Paint();
}

void TSearchSession::Ended() {
    emit RunningChanged(FRunning.has_value());
}

void TSearchSession::ShowResponse(std::string body, std::string contentType) {
    // Reading an answer of megabytes and building its page takes far longer
    // than a frame: a pool thread does it and the UI thread puts it in place.
    qCDebug(lcApp, "answer in, %zu bytes", body.size());
    const auto& state = search::SearchState();
    const auto& settings = search::Settings();
    const quint64 serial = ++FPageSerial;
    QPointer<TSearchSession> self(this);
    QThreadPool::globalInstance()->start(
        [self, serial, body = std::move(body), contentType = std::move(contentType),
         pageSize = state.PageSize, pageNo = state.PageNo, site = settings.ItemSite,
         pics = settings.PicHost]() mutable {
            TBuiltPage page;
            try {
                // Read once: the page, the status line and the desk all take this.
                auto answer = std::make_shared<render::TAnswer>(render::ReadAnswer(body));
                answer->ContentType = std::move(contentType);
                LogRefusal(*answer, body);
                page.View =
                    render::ComputeResults(*answer, pageSize, pageNo, false, site, pics, false);
                page.Answer = std::move(answer);
            } catch (const std::exception& e) {
                page.View = render::FailureView(render::StatusLineText(e.what()));
            }
            page.Html = Q(page.View.Html);
            page.View.Html = {};
            page.Body = std::move(body);
            auto handOver = std::make_shared<TPageHandOver<TBuiltPage>>();
            {
                std::lock_guard lock(handOver->Lock);
                handOver->Page = std::move(page);
            }
            QMetaObject::invokeMethod(
                qApp,
                [self, serial, handOver] {
                    std::optional<TBuiltPage> built;
                    {
                        std::lock_guard lock(handOver->Lock);
                        built = std::move(handOver->Page);
                    }
                    if (self && built)
                        self->PageBuilt(serial, *built);
                },
                Qt::QueuedConnection);
        });
}

void TSearchSession::PageBuilt(quint64 serial, TBuiltPage& page) {
    if (serial != FPageSerial)
        return; // a newer search or result came first
    search::SearchState().ResponseText = std::move(page.Body);
    FShownAnswer = std::move(page.Answer);
    if (FRunning) {
        // Results shown: the search joins the back-and-forth history, or marks
        // its entry there. The platform's refusal is no page to come back to.
        const auto index = FRunning->HistoryIndex;
        if (page.View.Failed)
            ;
        else if (index && *index < FHistory->Size() && FHistory->At(*index) == FRunning->Entry)
            FHistory->MarkShown(*index);
        else
            FHistory->Shown(FRunning->Entry);
        if (!page.View.Failed)
            FRunning->HistoryIndex = FHistory->Index();
        FOnScreen = std::move(FRunning);
        FRunning.reset();
        Ended();
    }
    // The pager's current states count as they are now, not as they were.
    render::ResolvePager(page.View, search::SearchState().PageNo, FLastEnabled, FNextEnabled);
    Show(page.View, &page.Html);
}

void TSearchSession::ShowFailure(const std::string& reason) {
    ++FPageSerial;
    search::SearchState().ResponseText.clear();
    FShownAnswer.reset();
    if (FRunning) {
        FOnScreen = std::move(FRunning); // what F5 sends again
        FRunning.reset();
        Ended();
    }
    // The status line keeps its fixed text; the reason is a pointer away.
    Record(render::FailureView());
    FScreen.Reason = render::OutsideLine(reason);
    Paint();
}

void TSearchSession::Show(const render::TResultView& view, const QString* html) {
    Record(view, html);
    Paint();
}

void TSearchSession::Record(const render::TResultView& view, const QString* html) {
    auto& state = search::SearchState();
    if (!view.Failed) {
        state.TotalResults = view.TotalResults;
        // "Nothing found" leaves the page count as it was.
        if (!view.Blank)
            state.PageCount = view.PageCount;
    }
    FScreen.Status = Q(view.Status);
    FScreen.LastEnabled = view.LastEnabled;
    FScreen.NextEnabled = view.NextEnabled;
    FScreen.Failed = view.Failed;
    FScreen.Reason.clear();
    FScreen.Details.clear();
    for (const std::string& line : view.Details)
        FScreen.Details << Q(line);
    FScreen.Filters.clear();
    if (!view.Failed && FOnScreen) {
        bool counted = false;
        const qlonglong total = Q(view.TotalResults).toLongLong(&counted);
        if (view.Blank || (counted && total < state.PageSize))
            FScreen.Filters = NarrowingFilters(FOnScreen->Entry.Controls);
    }
    // The state this screen belongs to, for a cancelled search to go back to;
    // the answer's text stays where it is.
    std::string body = std::move(state.ResponseText);
    FScreenState = state;
    state.ResponseText = std::move(body);
    if (view.Blank) {
        FScreen.Page = TScreen::EPage::Blank;
        FScreen.Html.clear();
    } else {
        FScreen.Page = TScreen::EPage::Html;
        FScreen.Html = html ? *html : Q(view.Html);
    }
    qCDebug(lcApp, "result state set");
}

void TSearchSession::Paint() {
    FLastEnabled = FScreen.LastEnabled;
    FNextEnabled = FScreen.NextEnabled;
    emit ScreenChanged(FScreen);
}

} // namespace vendrix::app
