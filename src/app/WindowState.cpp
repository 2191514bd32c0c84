#include "app/WindowState.h"

#include "app/Logging.h"
#include "browser/Zoom.h"
#include "search/KeywordHistory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vendrix::app {

namespace {

constexpr int kMaxPaneSize = 100000;
constexpr int kMaxPosition = 1000000;
constexpr qint64 kMaxFileSize = 1 << 20;
// A keyword longer than this (UTF-8 bytes) is not remembered: cut short it
// would be a search never made, and a hundred of them escaped in JSON could
// outgrow what the reader takes.
constexpr std::size_t kMaxStoredKeyword = 2048;

// A descriptor closed when it goes out of scope.
class TFd {
public:
    explicit TFd(int fd) : FFd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Close(); }
    int Get() const { return FFd; }
    // Closes now; false when the close reports an error (a delayed write failure).
    bool Close() {
        const int fd = std::exchange(FFd, -1);
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int FFd;
};

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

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
    if (!v.isObject() || !ReadInt(v.toObject(), "size", 1, kMaxPaneSize, pane.Size) ||
        !ReadBool(v.toObject(), "collapsed", pane.Collapsed))
        return false;
    if (pane.Size == 0) // folded without a size to open to: the start state, as written
        pane = {};
    return true;
}

} // namespace

QByteArray WriteWindowState(const TWindowState& state) {
    QJsonObject window{{"maximized", state.Maximized}};
    if (state.Position) {
        window.insert("x", state.Position->x());
        window.insert("y", state.Position->y());
    }
    QJsonObject root{{"version", kWindowStateVersion}, {"window", window}, {"zoom", state.Zoom}};
    if (state.Tree.Size > 0)
        root.insert("tree", Pane(state.Tree));
    if (state.Tools.Size > 0)
        root.insert("tools", Pane(state.Tools));
    auto text = [&root](const QJsonArray& keywords) {
        QJsonObject whole = root;
        whole.insert("keywords", keywords);
        return QJsonDocument(whole).toJson(QJsonDocument::Indented);
    };
    // The file never outgrows what the reader takes: the most recent keywords
    // that fit are kept, each counted as written (escaped, indented, a comma).
    qint64 size = text({}).size();
    QJsonArray keywords;
    for (const std::string& k : state.Keywords) {
        if (k.size() > kMaxStoredKeyword)
            continue;
        const QString keyword = QString::fromStdString(k);
        size += QJsonDocument(QJsonArray{keyword}).toJson(QJsonDocument::Compact).size() + 16;
        if (size > kMaxFileSize)
            break;
        keywords.append(keyword);
    }
    QByteArray written = text(keywords);
    while (written.size() > kMaxFileSize && !keywords.isEmpty()) { // the estimate was short
        keywords.removeLast();
        written = text(keywords);
    }
    return written;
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

std::vector<std::string> MergeKeywords(const std::vector<std::string>& own,
                                       const std::vector<std::string>& searched,
                                       const std::vector<std::string>* onDisk,
                                       const std::vector<std::string>& removed) {
    auto in = [](const std::vector<std::string>& list, const std::string& keyword) {
        return std::find(list.begin(), list.end(), keyword) != list.end();
    };
    std::vector<std::string> all;
    for (const std::string& keyword : own)
        if (!onDisk || in(searched, keyword) || in(*onDisk, keyword))
            all.push_back(keyword);
    if (onDisk)
        for (const std::string& keyword : *onDisk)
            if (!in(removed, keyword))
                all.push_back(keyword);
    search::TKeywordHistory merged;
    merged.Assign(all); // repeats and empties out, capped
    return merged.Keywords();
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

std::optional<TWindowState> LoadWindowState(const QString& path, bool warn) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::nullopt; // nothing remembered yet
    auto ignore = [&path, warn](const QString& why) {
        if (warn)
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
    auto fail = [&path](const QString& why) {
        qCWarning(lcApp).noquote() << "state file" << path << "not written:" << why;
        return false;
    };
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("cannot make its folder"));
    // Everything below works in the folder opened once, so that a link put in
    // the way between the checks and the write cannot redirect it.
    const TFd dir(::open(QFile::encodeName(info.absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (dir.Get() < 0 || ::fstat(dir.Get(), &st) != 0)
        return fail(Errno());
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("its folder belongs to another user"));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (::fstatat(dir.Get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is replaced by a file of our own and its target left as it is:
        // the state is this machine's and this user's alone. So is anything
        // else of ours there (a FIFO, say); another user's is left alone.
        if (S_ISLNK(st.st_mode))
            qCInfo(lcApp).noquote() << "state file" << path
                                    << "is a symbolic link: replaced by a file, its target kept";
        else if (st.st_uid != ::geteuid())
            return fail(QStringLiteral("it belongs to another user"));
    } else if (errno != ENOENT) {
        return fail(Errno());
    }

    // Whole or not at all: a new file beside it, renamed over the name itself
    // (never opening what is there, link or file).
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 10; ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 16);
        fd = ::openat(dir.Get(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(Errno());
    TFd file(fd);
    const QByteArray text = WriteWindowState(state);
    qint64 done = 0;
    errno = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(file.Get(), text.constData() + done, size_t(text.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    QString why;
    if (done != text.size())
        why = errno ? Errno() : QStringLiteral("short write");
    else if (::fsync(file.Get()) != 0)
        why = Errno();
    if (!file.Close() && why.isEmpty())
        why = Errno();
    if (why.isEmpty() &&
        ::renameat(dir.Get(), temporary.constData(), dir.Get(), name.constData()) != 0)
        why = Errno();
    if (!why.isEmpty()) {
        ::unlinkat(dir.Get(), temporary.constData(), 0);
        return fail(why);
    }
    return true;
}

} // namespace vendrix::app
