#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vendrix::app {

// A splitter's first pane: its size when open, and whether it is folded away.
struct TPaneState {
    int Size = 0; // 0: the start size
    bool Collapsed = false;
    bool operator==(const TPaneState&) const = default;
};

// What the window remembers from one run to the next. The search controls are
// not in it: every run starts them afresh.
struct TWindowState {
    std::optional<QPoint> Position; // of the frame, as QWidget::pos()
    bool Maximized = false;
    TPaneState Tree;  // the category tree's width
    TPaneState Tools; // the search controls' height
    double Zoom = 1.0;
    std::vector<std::string> Keywords; // most recent first
    bool operator==(const TWindowState&) const = default;
};

// The state file's format; a file of another version is not read.
inline constexpr int kWindowStateVersion = 1;

// The state file's text (JSON, UTF-8), never larger than LoadWindowState
// reads: keywords too long to be worth remembering are left out, and the
// oldest ones too when the whole would not fit.
QByteArray WriteWindowState(const TWindowState& state);

// `text` read as a state file; nullopt, with `why` set, when it is not one
// of this version or holds a value out of range.
std::optional<TWindowState> ReadWindowState(const QByteArray& text, QString* why = nullptr);

// The keywords to write when `own` (most recent first) is saved over a file
// that holds `onDisk` now (null: no usable file). Each is written once, this
// window's first, as many as the keyword list holds. Of this window's, a
// keyword not `searched` in this run came from the file when the window
// started: gone from the file, another window removed it, and so it goes.
// Of the file's, those this window `removed` go.
std::vector<std::string> MergeKeywords(const std::vector<std::string>& own,
                                       const std::vector<std::string>& searched,
                                       const std::vector<std::string>* onDisk,
                                       const std::vector<std::string>& removed);

// The state file: $XDG_STATE_HOME/Vendrix/state.json, or
// ~/.local/state/Vendrix/state.json when that variable is unset, empty or
// relative (as the base directory rules say).
QString WindowStateFilePath(const QString& xdgStateHome, const QString& home);
// The same for this process's environment and home.
QString WindowStateFilePath();

// The state remembered at `path`: nullopt when there is none or it cannot be
// used (unreadable, not a regular file, too big, corrupt, another version),
// with one warning in the log for each of those but the first (none
// without `warn`: the file read again at exit was warned of at start).
std::optional<TWindowState> LoadWindowState(const QString& path, bool warn = true);
// Writes `state` to `path` whole or not at all, as a new file (mode 0600)
// renamed into place: a symbolic link there is replaced, its target never
// written. False, with one warning in the log, when it cannot be written or
// when the file or its folder belongs to another user (left untouched).
bool SaveWindowState(const QString& path, const TWindowState& state);

} // namespace vendrix::app
