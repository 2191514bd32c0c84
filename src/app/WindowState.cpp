#include "app/WindowState.h"

#include "app/Logging.h"
#include "browser/Zoom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <array>
#include <cmath>

namespace vendrix::app {

namespace {

constexpr int kMaxPaneSize = 100000;
constexpr int kMaxPosition = 1000000;
constexpr qint64 kMaxFileSize = 1 << 20;

QJsonObject Pane(const TPaneState& pane) {
    return {{"size", pane.Size}, {"collapsed", pane.Collapsed}};
}

// Reads member `name` of `object` into `out` when it is there; false when it is
// there but of the wrong kind or out of range.
bool ReadInt(const QJsonObject& object, const char* name, int low, int high, int& out) {
    const QJsonValue v = object.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    if (!v.isDouble() || v.toDouble() != std::floor(v.toDouble()) || v.toDouble() < low ||
        v.toDouble() > high)
        return false;
    out = v.toInt();
    return true;
}

bool ReadBool(const QJsonObject& object, const char* name, bool& out) {
    const QJsonValue v = object.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool ReadPane(const QJsonObject& root, const char* name, TPaneState& pane) {
    const QJsonValue v = root.value(QLatin1String(name));
    if (v.isUndefined())
        return true;
    return v.isObject() && ReadInt(v.toObject(), "size", 1, kMaxPaneSize, pane.Size) &&
           ReadBool(v.toObject(), "collapsed", pane.Collapsed);
}

} // namespace

QByteArray WriteWindowState(const TWindowState& state) {
    QJsonObject window{{"maximized", state.Maximized}};
    if (state.Position) {
        window.insert("x", state.Position->x());
        window.insert("y", state.Position->y());
    }
    QJsonArray keywords;
    for (const std::string& k : state.Keywords)
        keywords.append(QString::fromStdString(k));
    QJsonObject root{{"version", kWindowStateVersion},
                     {"window", window},
                     {"zoom", state.Zoom},
                     {"keywords", keywords}};
    if (state.Tree.Size > 0)
        root.insert("tree", Pane(state.Tree));
    if (state.Tools.Size > 0)
        root.insert("tools", Pane(state.Tools));
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<TWindowState> ReadWindowState(const QByteArray& text, QString* why) {
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(
            QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    if (!doc.isObject())
        return fail(QStringLiteral("not a JSON object"));
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QLatin1String("version"));
    if (!version.isDouble() || version.toDouble() != kWindowStateVersion)
        return fail(QStringLiteral("not of version %1").arg(kWindowStateVersion));

    TWindowState s;
    const QJsonValue window = root.value(QLatin1String("window"));
    if (!window.isUndefined()) {
        if (!window.isObject())
            return fail(QStringLiteral("\"window\" is not an object"));
        const QJsonObject w = window.toObject();
        int x = 0;
        int y = 0;
        if (!ReadInt(w, "x", -kMaxPosition, kMaxPosition, x) ||
            !ReadInt(w, "y", -kMaxPosition, kMaxPosition, y) ||
            !ReadBool(w, "maximized", s.Maximized))
            return fail(QStringLiteral("\"window\" holds a bad value"));
        if (w.contains(QLatin1String("x")) && w.contains(QLatin1String("y")))
            s.Position = QPoint(x, y);
    }
    if (!ReadPane(root, "tree", s.Tree) || !ReadPane(root, "tools", s.Tools))
        return fail(QStringLiteral("a pane holds a bad value"));
    const QJsonValue zoom = root.value(QLatin1String("zoom"));
    if (!zoom.isUndefined()) {
        if (!zoom.isDouble() || !(zoom.toDouble() >= browser::kZoomSteps.front() &&
                                  zoom.toDouble() <= browser::kZoomSteps.back()))
            return fail(QStringLiteral("\"zoom\" is not between %1 and %2")
                            .arg(browser::kZoomSteps.front())
                            .arg(browser::kZoomSteps.back()));
        s.Zoom = zoom.toDouble();
    }
    const QJsonValue keywords = root.value(QLatin1String("keywords"));
    if (!keywords.isUndefined()) {
        if (!keywords.isArray())
            return fail(QStringLiteral("\"keywords\" is not a list"));
        for (const QJsonValue& k : keywords.toArray()) {
            if (!k.isString())
                return fail(QStringLiteral("\"keywords\" holds something else than text"));
            s.Keywords.push_back(k.toString().toStdString());
        }
    }
    return s;
}

QString WindowStateFilePath(const QString& xdgStateHome, const QString& home) {
    const QString base = !xdgStateHome.isEmpty() && QDir::isAbsolutePath(xdgStateHome)
                             ? xdgStateHome
                             : QDir(home).filePath(QStringLiteral(".local/state"));
    return QDir(base).filePath(QStringLiteral("Vendrix/state.json"));
}

QString WindowStateFilePath() {
    return WindowStateFilePath(qEnvironmentVariable("XDG_STATE_HOME"), QDir::homePath());
}

std::optional<TWindowState> LoadWindowState(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt; // nothing remembered yet
    auto ignore = [&path](const QString& why) {
        qCWarning(lcApp).noquote() << "state file" << path << "ignored:" << why;
        return std::nullopt;
    };
    // A FIFO or a device would block the read or never end.
    if (!info.isFile())
        return ignore(QStringLiteral("not a regular file"));
    if (info.size() > kMaxFileSize)
        return ignore(QStringLiteral("larger than %1 bytes").arg(kMaxFileSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ignore(file.errorString());
    const QByteArray text = file.read(kMaxFileSize + 1);
    QString why;
    std::optional<TWindowState> state = ReadWindowState(text, &why);
    if (!state)
        return ignore(why);
    return state;
}

bool SaveWindowState(const QString& path, const TWindowState& state) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(WriteWindowState(state)) < 0 ||
        !file.commit()) {
        qCWarning(lcApp).noquote() << "state file" << path << "not written:" << file.errorString();
        return false;
    }
    return true;
}

} // namespace vendrix::app
