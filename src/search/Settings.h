#pragma once

#include <string>

namespace vendrix::search {

// Addresses and credentials. Read once from the environment at start-up, each
// with a build-time default that points at the sandbox platform. The secret is
// only ever used inside the signature: never log, show or send it.
struct TSettings {
    std::string Router;     // VENDRIX_ROUTER, ends in "/router/rest?"
    std::string AppKey;     // VENDRIX_APP_KEY, 8 decimal digits
    std::string AppSecret;  // VENDRIX_APP_SECRET, 32 lower-case hex digits
    std::string PicHost;    // VENDRIX_PIC_HOST, "/newrank/..." is appended
    std::string ItemSite;   // VENDRIX_ITEM_SITE, "/auction/item_detail.jhtml?..." is appended
    std::string StartPage;  // VENDRIX_START_PAGE, empty: the page bundled in the program
    std::string LoadingPic; // VENDRIX_LOADING_PIC, empty: the picture bundled in the program
};

// The build-time defaults, untouched by the environment.
TSettings DefaultSettings();

// The defaults overridden by every variable that is set and not empty.
TSettings SettingsFromEnvironment();

// The process-wide settings: SettingsFromEnvironment() on first use.
const TSettings& Settings();

// Replaces the process-wide settings (tests, and hosts that configure in code).
void SetSettings(const TSettings& settings);

} // namespace vendrix::search
