#include "search/Settings.h"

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

#include <openssl/err.h>
#include <openssl/pem.h>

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

std::optional<std::string> ProcessVariable(const char* name) {
    const char* text = std::getenv(name);
    return text ? std::optional<std::string>(text) : std::nullopt;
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
    return {};
}

std::string CheckCaFile(const std::string& value) {
    QFile file(QString::fromStdString(value));
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return "cannot be read";
    const QByteArray pem = file.read(4 << 20);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())),
                                                  BIO_free);
    int certificates = 0;
    while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        X509_free(cert);
        ++certificates;
    }
    // What stopped the reading: the end of the text, or a block that is no certificate.
    const unsigned long last = ERR_peek_last_error();
    ERR_clear_error();
    if (certificates == 0 ||
        !(ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE))
        return "is not a PEM file of certificates";
    return {};
}

std::string CheckProxy(const std::string& value) {
    if (value == "system" || ParseProxy(value))
        return {};
    return "is neither \"system\" nor an http://[user:password@]host:port address";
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
                     {}};
}

TSettings SettingsFromEnvironment() {
    TSettings s = DefaultSettings();
    for (const TField& field : kFields) {
        const auto value = ProcessVariable(field.Variable);
        if (value && !value->empty())
            s.*field.Member = *value;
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
    auto problem = [&result](const std::string& line) { result.Problems.push_back(line); };

    const QString path = QString::fromStdString(filePath);
    const bool haveFile = QFileInfo(path).isFile();
    QSettings file(path, QSettings::IniFormat);
    if (haveFile) {
        if (file.status() == QSettings::AccessError)
            problem("settings file " + filePath + " cannot be read");
        else if (file.status() == QSettings::FormatError)
            problem("settings file " + filePath + " is not an INI file");
        // A mistyped name would be ignored silently otherwise.
        for (const QString& key : file.allKeys()) {
            const bool known = std::any_of(std::begin(kFields), std::end(kFields),
                                           [&key](const TField& f) { return key == f.Key; });
            if (!known)
                problem("unknown setting \"" + key.toStdString() + "\" in " + filePath);
        }
    }

    for (const TField& field : kFields) {
        std::optional<std::string> value;
        std::string origin;
        if (auto variable = environment(field.Variable); variable && !variable->empty()) {
            value = std::move(variable);
            origin = field.Variable;
        } else if (haveFile && file.contains(QLatin1String(field.Key))) {
            origin = std::string(field.Key) + " in " + filePath;
            if (field.Secret && !IsPrivateFile(filePath)) {
                problem(origin + " is refused: other users may read the file (chmod 600 " +
                        filePath + ")");
                continue;
            }
            // An unquoted comma makes QSettings read a list: put it back together.
            value = file.value(QLatin1String(field.Key)).toStringList().join(',').toStdString();
        }
        if (!value)
            continue;
        if (field.Check) {
            if (const std::string why = field.Check(*value); !why.empty()) {
                problem(field.Secret ? origin + ": the secret " + why
                                     : origin + ": \"" + WithoutPassword(*value) + "\" " + why);
                continue;
            }
        }
        s.*field.Member = std::move(*value);
        qCDebug(lcSearch) << field.Key << "from" << origin.c_str();
    }
    return result;
}

TLoadedSettings LoadSettings() {
    return LoadSettings(SettingsFilePath(), ProcessVariable);
}

} // namespace vendrix::search
