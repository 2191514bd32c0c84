#include "app/StateKeeper.h"

#include "app/CollapseSplitter.h"
#include "app/KeywordBox.h"
#include "app/Placement.h"
#include "app/WindowState.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QScreen>
#include <QWidget>

namespace vendrix::app {

TStateKeeper::TStateKeeper(TParts parts, QObject* parent)
    : QObject(parent), FParts(std::move(parts)) {
    FParts.Window->installEventFilter(this);
}

bool TStateKeeper::eventFilter(QObject* watched, QEvent* event) {
    QWidget* window = FParts.Window;
    if (watched == window && event->type() == QEvent::Move &&
        !(window->windowState() &
          (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        FNormalPos = window->pos();
    return QObject::eventFilter(watched, event);
}

void TStateKeeper::PlaceAtStart() {
    QWidget* window = FParts.Window;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(StartPosition(window->size(), screen->availableGeometry()));
    FNormalPos = window->pos();
}

void TStateKeeper::Remember(const QString& stateFile) {
    FStateFile = stateFile;
    const std::optional<TWindowState> state = LoadWindowState(stateFile);
    if (!state) {
        PlaceAtStart();
        return;
    }
    QWidget* window = FParts.Window;
    // A place on no screen now (a screen gone, the resolution lowered) gives the start place.
    bool onScreen = false;
    if (state->Position) {
        const QRect place(*state->Position, window->size());
        for (const QScreen* screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(place);
    }
    if (onScreen) {
        window->move(*state->Position);
        FNormalPos = *state->Position;
    } else {
        PlaceAtStart();
    }
    if (state->Maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    if (state->Tree.Size > 0)
        FParts.Tree->SetStartState(state->Tree.Size, state->Tree.Collapsed);
    if (state->Tools.Size > 0)
        FParts.Tools->SetStartState(state->Tools.Size, state->Tools.Collapsed);
    FParts.SetZoom(state->Zoom);
    FParts.Keywords->Assign(state->Keywords);
}

void TStateKeeper::Save() {
    if (FStateFile.isEmpty() || FSaved)
        return;
    FSaved = true;
    TWindowState state;
    state.Position = FNormalPos;
    state.Maximized = FParts.Window->windowState() & Qt::WindowMaximized;
    state.Tree = {FParts.Tree->OpenSize(), FParts.Tree->Collapsed()};
    state.Tools = {FParts.Tools->OpenSize(), FParts.Tools->Collapsed()};
    state.Zoom = FParts.Zoom();
    // Another window of this user may have saved its keywords since this one
    // read the file, or be saving them now: the file is read again and
    // written under a lock, and this window's keywords lead the merged list.
    // Without the lock (a folder we cannot write) the merge is still made.
    QDir().mkpath(QFileInfo(FStateFile).absolutePath());
    QLockFile lock(FStateFile + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    lock.tryLock(2000);
    const search::TKeywordHistory& keywords = FParts.Keywords->History();
    const std::optional<TWindowState> onDisk = LoadWindowState(FStateFile, false);
    state.Keywords = MergeKeywords(keywords.Keywords(), keywords.Searched(),
                                   onDisk ? &onDisk->Keywords : nullptr, keywords.Removed());
    SaveWindowState(FStateFile, state);
}

} // namespace vendrix::app
