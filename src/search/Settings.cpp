#include "search/Settings.h"

#include "search/CaFile.h"
#include "search/Host.h"
#include "search/LogText.h"
#include "search/Logging.h"
#include "search/Proxy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <boost/url/parse.hpp>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vendrix::search {

namespace {

TSettings& Current() {
    static TSettings settings = SettingsFromEnvironment();
    return settings;
}

bool AllOf(const std::string& text, std::size_t length, int (*accept)(int)) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [accept](unsigned char c) { return accept(c); });
}

bool IsWebAddress(const std::string& text, bool plainHttpOnly) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") ||
            (!plainHttpOnly && scheme == QLatin1String("https")));
}

// The reason `value` is unusable, or "" when it is fine.
using TCheck = std::string (*)(const std::string& value);

std::string CheckRouter(const std::string& value) {
    if (!IsWebAddress(value, false) || value.back() != '?')
        return "is not an http:// or https:// address ending in \"?\" "
               "(like https://gw.example.com/router/rest?)";
    const auto parsed = boost::urls::parse_uri(value);
    if (!parsed)
        return "is not an http:// or https:// address ending in \"?\"";
    // Every search would fail on it, and log it.
    if (parsed->has_userinfo())
        return "has user info (user:password@), which the router takes none of";
    if (const std::string why = HostRefusal(parsed->host_address()); !why.empty())
        return "is refused: " + why;
    return {};
}

std::string CheckCaFile(const std::string& value) {
    return ReadCaFile(value).Refusal;
}

std::string CheckProxy(const std::string& value) {
    if (value == "system")
        return {};
    std::string why;
    if (ParseProxy(value, &why))
        return {};
    return "is neither \"system\" nor an http://[user:password@]host:port address: " + why;
}

// `value` as a problem line may show it: a proxy's password hidden.
std::string WithoutPassword(const std::string& value) {
    const auto scheme = value.find("://");
    const auto from = scheme == std::string::npos ? 0 : scheme + 3;
    const auto at = value.rfind('@');
    if (at == std::string::npos || at < from)
        return value;
    const auto colon = value.find(':', from);
    if (colon == std::string::npos || colon > at)
        return value;
    return value.substr(0, colon + 1) + "****" + value.substr(at);
}

std::string CheckKey(const std::string& value) {
    return AllOf(value, 8, isdigit) ? std::string() : "is not 8 digits";
}

std::string CheckSecret(const std::string& value) {
    return AllOf(value, 32, isxdigit) ? std::string() : "is not 32 hexadecimal digits";
}

std::string CheckSite(const std::string& value) {
    return IsWebAddress(value, false) ? std::string() : "is not an http:// or https:// address";
}

struct TField {
    std::string TSettings::*Member;
    const char* Variable;
    const char* Key; // in the settings file
    TCheck Check;    // null: taken as it is
    bool Secret;
};

const TField kFields[] = {
    {&TSettings::Router, "VENDRIX_ROUTER", "router", CheckRouter, false},
    {&TSettings::AppKey, "VENDRIX_APP_KEY", "app_key", CheckKey, false},
    {&TSettings::AppSecret, "VENDRIX_APP_SECRET", "app_secret", CheckSecret, true},
    {&TSettings::PicHost, "VENDRIX_PIC_HOST", "pic_host", CheckSite, false},
    {&TSettings::ItemSite, "VENDRIX_ITEM_SITE", "item_site", CheckSite, false},
    {&TSettings::StartPage, "VENDRIX_START_PAGE", "start_page", nullptr, false},
    {&TSettings::LoadingPic, "VENDRIX_LOADING_PIC", "loading_pic", nullptr, false},
    {&TSettings::CaFile, "VENDRIX_CA_FILE", "ca_file", CheckCaFile, false},
    {&TSettings::Proxy, "VENDRIX_PROXY", "proxy", CheckProxy, false},
};

// Whole numbers within bounds, from a variable or the file.
struct TNumberField {
    int TSettings::*Member;
    const char* Variable;
    const char* Key;
    int Min;
    int Max;
};

const TNumberField kNumberFields[] = {
    {&TSettings::CallsPerMinute, "VENDRIX_CALLS_PER_MINUTE", "calls_per_minute", 1, 600},
    {&TSettings::CallsPerDay, "VENDRIX_CALLS_PER_DAY", "calls_per_day", 1, 1000000},
    {&TSettings::CheckPages, "VENDRIX_CHECK_PAGES", "check_pages", 1, 20},
    {&TSettings::MarketPages, "VENDRIX_MARKET_PAGES", "market_pages", 1, 20},
};

// Longer settings files are refused: a real one is a few hundred bytes, and
// QSettings would read a huge one whole and slowly.
constexpr qint64 kMaxFileBytes = 1 << 20;
// Problems listed one by one; the rest are counted.
constexpr std::size_t kMaxProblems = 5;
// Characters of a key or value echoed in a problem line.
constexpr int kMaxEchoed = 60;

// `text` quoted for a terminal line: control characters escaped, cut with "…".
std::string Quoted(const QString& text) {
    return search::Quoted(text.toStdString(), kMaxEchoed);
}

// Why the settings file at `path` is not read, or "" when it is a regular
// file of a sane size or does not exist. Anything else (a FIFO would block
// the reader forever, a device would never end) is refused before it is opened.
std::string FileRefusal(const std::string& path) {
#if defined(Q_OS_UNIX)
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {}; // missing (or a dangling link): the defaults hold
    if (S_ISDIR(info.st_mode))
        return "settings file " + path + " is a directory";
    if (!S_ISREG(info.st_mode))
        return "settings file " + path + " is not a regular file";
    if (info.st_size > kMaxFileBytes)
        return "settings file " + path + " is larger than 1 MB";
#else
    const QFileInfo file(QString::fromStdString(path));
    if (file.exists() && !file.isFile())
        return "settings file " + path + " is not a regular file";
    if (file.size() > kMaxFileBytes)
        return "settings file " + path + " is larger than 1 MB";
#endif
    return {};
}

// Only the owner may read or write the file (mode 0600 or stricter).
bool IsPrivateFile(const std::string& path) {
#if defined(Q_OS_UNIX)
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
#else
    (void)path;
    return true; // the profile folder is private to the user elsewhere
#endif
}

// The file's "remember" switch, which no variable sets.
constexpr const char* kRememberKey = "remember";

std::optional<bool> ReadSwitch(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1") || t == QLatin1String("yes"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0") || t == QLatin1String("no"))
        return false;
    return std::nullopt;
}

} // namespace

TSettings DefaultSettings() {
    return TSettings{VENDRIX_DEFAULT_ROUTER,
                     VENDRIX_DEFAULT_APP_KEY,
                     VENDRIX_DEFAULT_APP_SECRET,
                     VENDRIX_DEFAULT_PIC_HOST,
                     VENDRIX_DEFAULT_ITEM_SITE,
                     {},
                     {},
                     {},
                     {},
                     true};
}

TSettings SettingsFromEnvironment() {
    TSettings s = DefaultSettings();
    for (const TField& field : kFields) {
        const auto value = ProcessVariable(field.Variable);
        if (value && !value->empty())
            s.*field.Member = *value;
    }
    for (const TNumberField& field : kNumberFields) {
        bool ok = false;
        const int n = QString::fromStdString(ProcessVariable(field.Variable).value_or(""))
                          .trimmed()
                          .toInt(&ok);
        if (ok && n >= field.Min && n <= field.Max)
            s.*field.Member = n;
    }
    return s;
}

const TSettings& Settings() {
    return Current();
}

void SetSettings(const TSettings& settings) {
    Current() = settings;
}

std::string SettingsFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(folder).filePath(QStringLiteral("Vendrix/vendrix.conf")).toStdString();
}

TLoadedSettings LoadSettings(const std::string& filePath, const TEnvironment& environment) {
    TLoadedSettings result;
    TSettings& s = result.Settings;
    s = DefaultSettings();
    std::size_t unlisted = 0;
    auto problem = [&result, &unlisted](const std::string& line) {
        if (result.Problems.size() < kMaxProblems)
            result.Problems.push_back(line);
        else
            ++unlisted;
    };

    const QString path = QString::fromStdString(filePath);
    const std::string refusal = FileRefusal(filePath);
    if (!refusal.empty())
        problem(refusal);
    const bool haveFile = refusal.empty() && QFileInfo(path).isFile();
    // Never pointed at anything but a regular file: QSettings opens what it is given.
    QSettings file(haveFile ? path : QString(), QSettings::IniFormat);
    if (haveFile) {
        if (file.contains(QLatin1String(kRememberKey))) {
            const QString text = file.value(QLatin1String(kRememberKey)).toStringList().join(',');
            if (const auto on = ReadSwitch(text))
                s.Remember = *on;
            else
                problem(std::string(kRememberKey) + " in " + filePath + ": " + Quoted(text) +
                        " is not true or false");
        }
        if (file.status() == QSettings::AccessError)
            problem("settings file " + filePath + " cannot be read");
        else if (file.status() == QSettings::FormatError)
            problem("settings file " + filePath + " is not an INI file");
    }

    // A setting's value and where it came from: its variable when set and not
    // empty, else the file's line; `fromFile` says whether the file may give it.
    const auto lookUp = [&](const char* variableName, const char* key, bool fromFile,
                            std::string& origin) -> std::optional<std::string> {
        if (auto variable = environment(variableName); variable && !variable->empty()) {
            origin = variableName;
            return variable;
        }
        if (!haveFile || !file.contains(QLatin1String(key)))
            return std::nullopt;
        origin = std::string(key) + " in " + filePath;
        if (!fromFile)
            return std::nullopt;
        // An unquoted comma makes QSettings read a list: put it back together.
        return file.value(QLatin1String(key)).toStringList().join(',').toStdString();
    };
    for (const TField& field : kFields) {
        std::string origin;
        const bool refused = field.Secret && !IsPrivateFile(filePath);
        std::optional<std::string> value = lookUp(field.Variable, field.Key, !refused, origin);
        if (!value && refused && !origin.empty()) {
            problem(origin + " is refused: other users may read the file (chmod 600 " + filePath +
                    ")");
            continue;
        }
        if (!value)
            continue;
        if (field.Check) {
            if (const std::string why = field.Check(*value); !why.empty()) {
                problem(field.Secret ? origin + ": the secret " + why
                                     : origin + ": " +
                                           Quoted(QString::fromStdString(WithoutPassword(*value))) +
                                           " " + why);
                continue;
            }
        }
        if (field.Member == &TSettings::Router)
            result.RouterIsDefault = false;
        s.*field.Member = std::move(*value);
        qCDebug(lcSearch) << field.Key << "from" << origin.c_str();
    }
    for (const TNumberField& field : kNumberFields) {
        std::string origin;
        const std::optional<std::string> value = lookUp(field.Variable, field.Key, true, origin);
        if (!value)
            continue;
        bool ok = false;
        const int n = QString::fromStdString(*value).trimmed().toInt(&ok);
        if (!ok || n < field.Min || n > field.Max) {
            problem(origin + ": " + Quoted(QString::fromStdString(*value)) +
                    " is not a whole number from " + std::to_string(field.Min) + " to " +
                    std::to_string(field.Max));
            continue;
        }
        s.*field.Member = n;
        qCDebug(lcSearch) << field.Key << "from" << origin.c_str();
    }
    // "system" takes the proxy from the environment: its addresses are
    // checked as the setting's would be, before anything is sent through them.
    if (s.Proxy == "system") {
        for (const auto& [lower, upper] :
             {std::pair{"http_proxy", "HTTP_PROXY"}, std::pair{"https_proxy", "HTTPS_PROXY"}}) {
            const auto value = ProxyVariable(environment, lower, upper);
            const auto set = environment(lower);
            std::string why;
            if (value && !ParseProxy(*value, &why))
                problem(std::string(set && !set->empty() ? lower : upper) +
                        " (read for proxy=system): " +
                        Quoted(QString::fromStdString(WithoutPassword(*value))) +
                        " is refused: " + why);
        }
    }
    // A mistyped name would be ignored silently otherwise.
    for (const QString& key : haveFile ? file.allKeys() : QStringList()) {
        const bool known = key == QLatin1String(kRememberKey) ||
                           std::any_of(std::begin(kFields), std::end(kFields),
                                       [&key](const TField& f) { return key == f.Key; }) ||
                           std::any_of(std::begin(kNumberFields), std::end(kNumberFields),
                                       [&key](const TNumberField& f) { return key == f.Key; });
        if (!known)
            problem("unknown setting " + Quoted(key) + " in " + filePath);
    }
    if (unlisted > 0)
        result.Problems.push_back("… and " + std::to_string(unlisted) + " more");
    return result;
}

TLoadedSettings LoadSettings() {
    return LoadSettings(SettingsFilePath(), ProcessVariable);
}

} // namespace vendrix::search
