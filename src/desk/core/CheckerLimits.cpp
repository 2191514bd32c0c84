// The checker's keeping to the platform's limits: calls counted, bans heard,
// kept and read back, and the words the desk shows of them.
#include "desk/core/Checker.h"

#include "desk/core/Item.h"
#include "desk/core/Logging.h"
#include "fetch/Search.h"
#include "fetch/SearchDispatcher.h"
#include "search/Query.h"
#include "search/Settings.h"

#include <QDateTime>
#include <QPointer>

namespace vendrix::desk {

void TChecker::CountCall(bool background) {
    FBudget.Count(Now(), Mono(), background);
    emit LimitsChanged();
    // The store's count is every window's: take it back once counted there.
    const std::int64_t day = FBudget.Day();
    // The local budget was counted first, so pacing sees the call at once. The store's writer then
    // adds it to the count every window shares, and the reply runs on this thread.
    FWriter->Ask<int>([day](TStore& store) { return store.CountCall(day); },
                      [this, day](int calls, const std::optional<TStoreError>& error) {
                          if (error) {
                              // On a store error only the local count stands, and the call is not
                              // counted in the store again.
                              qCWarning(lcDesk, "call not counted in the store: %s", error->what());
                              return;
                          }
                          // Counted here meanwhile too: the larger count holds.
                          if (FBudget.Day() == day && calls > FBudget.CallsToday(Now())) {
                              FBudget.Restore(day, calls);
                              emit LimitsChanged();
                          }
                      },
                      this);
}

void TChecker::CountUserCall() {
    CountCall(false);
}

void TChecker::NoteAnswer(const std::optional<search::TPlatformError>& error) {
    // Only a ban changes anything here; any other answer, or none, leaves the budget as it is.
    if (!error || error->Class != search::EPlatformErrorClass::Ban)
        return;
    TBan ban;
    // A ban that states no length is given 0 seconds.
    ban.Seconds = error->BanSeconds.value_or(0);
    ban.SubCode = error->SubCode;
    // The sub-message is used when there is one, else the message. It is reduced to plain text of
    // at most 80 characters, the same text stored as "ban.reason".
    ban.Reason = CutText(PlainText(error->SubMsg.empty() ? error->Msg : error->SubMsg), 80);
    FBudget.SetBan(ban, Now(), Mono());
    qCInfo(lcDesk, "the platform bans calls for %lld s (%s)",
           static_cast<long long>(FBudget.BanWait(Now(), Mono()) / 1000),
           search::PlatformErrorLogLine(*error).c_str());
    // The ban goes into the store so other windows and the next run keep to it through SyncBan.
    KeepBan();
    FToldWait = TCallBudget::EWait::Ban;
    emit LimitsChanged();
    // Resumes by itself at the end.
    WakeIn(
        std::chrono::milliseconds(std::min<std::int64_t>(FBudget.BanWait(Now(), Mono()), 60'000)));
}

void TChecker::KeepBan() {
    // Nothing is stored when no ban is in force now. The ban is captured by value, so the writer's
    // task does not read FBudget.
    const auto ban = FBudget.Ban(Now(), Mono());
    if (!ban)
        return;
    FWriter->Run(
        [ban = *ban](TStore& store) {
            // "ban.until" is the key SyncBan tests first; the other three preferences are read
            // only when it is set.
            store.SetPreference("ban.until", std::to_string(ban.Until));
            store.SetPreference("ban.seconds", std::to_string(ban.Seconds));
            store.SetPreference("ban.sub_code", ban.SubCode);
            store.SetPreference("ban.reason", ban.Reason);
        },
        [](const std::optional<TStoreError>& error) {
            if (error)
                qCWarning(lcDesk, "ban not kept in the store: %s", error->what());
        });
}

void TChecker::SyncBan() {
    try {
        // The ban is read straight from FStore on this thread, not through the writer.
        const std::string until = FStore.Preference("ban.until");
        if (until.empty())
            return;
        TBan kept;
        // std::stoll throws on text that is not a number. The catch below logs it and no ban is
        // restored.
        kept.Until = std::stoll(until);
        const auto known = FBudget.Ban(Now(), Mono());
        // A kept ban replaces the known one only if it is still running and lasts longer. For
        // example, with a known ban until 1000, a kept 1200 is restored and a kept 900 is skipped.
        if (kept.Until <= Now() || (known && known->Until >= kept.Until))
            return;
        const std::string seconds = FStore.Preference("ban.seconds");
        kept.Seconds = seconds.empty() ? 0 : std::stoll(seconds);
        kept.SubCode = FStore.Preference("ban.sub_code");
        kept.Reason = FStore.Preference("ban.reason");
        FBudget.RestoreBan(kept, Now(), Mono());
    } catch (const std::exception& e) {
        qCWarning(lcDesk, "kept ban not read: %s", e.what());
    }
}

QString TChecker::LimitsText() const {
    const TTime now = Now();
    QStringList parts;
    // The calls part is always shown. The day-spent notice appears only when no ban is in force,
    // so the two never show together.
    parts << QString::fromStdString(CallsNotice(FBudget.CallsToday(now), FBudget.PerDay()));
    if (const auto ban = FBudget.Ban(now, Mono()))
        parts << QString::fromStdString(BanNotice(*ban, now));
    else if (FBudget.CallsToday(now) >= FBudget.PerDay())
        parts << QStringLiteral("今日的调用已用完，北京时间零点后继续");
    // Queued requests and CheckNow asks are counted. Each saved search that has an interval, is
    // due, and is not the one running adds 1 through the bool. For example, 1 request and 2 due
    // searches give 3.
    std::size_t waiting = FRequests.size() + FAsked.size();
    try {
        for (const TSavedSearch& s : FStore.SavedSearches())
            waiting += s.IntervalSeconds > 0 && s.NextCheck <= now && s.Id != FRunningId;
    } catch (const TStoreError&) {
    }
    if (waiting > 0)
        parts << QStringLiteral("等待中：%1 项").arg(waiting);
    return parts.join(QStringLiteral(" · "));
}

} // namespace vendrix::desk
