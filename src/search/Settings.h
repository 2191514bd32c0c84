#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vendrix::search {

// Addresses and credentials, read once at start-up: the environment first,
// then the user's settings file, then a build-time default that points at the
// sandbox platform. The secret is only ever used inside the signature: never
// log, show or send it.
struct TSettings {
    std::string Router;     // VENDRIX_ROUTER, ends in "/router/rest?"
    std::string AppKey;     // VENDRIX_APP_KEY, 8 decimal digits
    std::string AppSecret;  // VENDRIX_APP_SECRET, 32 hex digits
    std::string PicHost;    // VENDRIX_PIC_HOST, "/newrank/..." is appended
    std::string ItemSite;   // VENDRIX_ITEM_SITE, "/auction/item_detail.jhtml?..." is appended
    std::string StartPage;  // VENDRIX_START_PAGE, empty: the page bundled in the program
    std::string LoadingPic; // VENDRIX_LOADING_PIC, empty: the picture bundled in the program
    std::string CaFile;     // VENDRIX_CA_FILE, PEM certificates trusted besides the system's
    // VENDRIX_PROXY: empty for none, "system" for http_proxy/https_proxy/no_proxy,
    // or "http://[user:password@]host:port"; its password is never shown.
    std::string Proxy;
    bool Remember = true; // "remember" in the file: keep the window's state between runs
    // What background work (checks, sweeps) may spend of the platform's calls;
    // the user's own searches count towards the day but are never held back.
    int CallsPerMinute = 20; // VENDRIX_CALLS_PER_MINUTE, calls_per_minute, 1..600
    int CallsPerDay = 4000;  // VENDRIX_CALLS_PER_DAY, calls_per_day, 1..1000000
    // Pages a check reads, newest first, until it meets items it has seen.
    int CheckPages = 3; // VENDRIX_CHECK_PAGES, check_pages, 1..20
    // Pages of 200 items a market sweep reads.
    int MarketPages = 5; // VENDRIX_MARKET_PAGES, market_pages, 1..20
};

// The build-time defaults, untouched by the environment.
TSettings DefaultSettings();

// The defaults overridden by every variable that is set and not empty.
TSettings SettingsFromEnvironment();

// The process-wide settings: SettingsFromEnvironment() unless SetSettings()
// came first (the program sets what LoadSettings() gave).
const TSettings& Settings();

// Replaces the process-wide settings (tests, and hosts that configure in code).
void SetSettings(const TSettings& settings);

// The user's settings file: $XDG_CONFIG_HOME/Vendrix/vendrix.conf, usually
// ~/.config/Vendrix/vendrix.conf (INI).
std::string SettingsFilePath();

// A variable's value, or nullopt when it is not set.
using TEnvironment = std::function<std::optional<std::string>(const char* name)>;

struct TLoadedSettings {
    TSettings Settings;
    // One line per bad value, naming the setting and where it came from. A
    // bad value leaves the default in Settings; the caller decides whether to go on.
    // At most a few are listed; "… and N more" counts the rest.
    std::vector<std::string> Problems;
    // The router is the build-time default (the sandbox platform): no
    // variable and no line of the file set it.
    bool RouterIsDefault = true;
};

// Defaults, then the file at `filePath` (a missing file is no problem), then
// every variable of `environment` that is set and not empty; each value checked.
// The secret is taken from the file only when no one but its owner may read it.
TLoadedSettings LoadSettings(const std::string& filePath, const TEnvironment& environment);

// The user's settings file and the process environment.
TLoadedSettings LoadSettings();

} // namespace vendrix::search
