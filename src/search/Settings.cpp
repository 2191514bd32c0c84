#include "search/Settings.h"

#include <cstdlib>

namespace vendrix::search {

namespace {

TSettings& Current() {
    static TSettings settings = SettingsFromEnvironment();
    return settings;
}

void Override(std::string& value, const char* variable) {
    const char* text = std::getenv(variable);
    if (text && *text)
        value = text;
}

} // namespace

TSettings DefaultSettings() {
    return TSettings{VENDRIX_DEFAULT_ROUTER,   VENDRIX_DEFAULT_APP_KEY,
                     VENDRIX_DEFAULT_APP_SECRET, VENDRIX_DEFAULT_PIC_HOST,
                     VENDRIX_DEFAULT_ITEM_SITE, {}, {}};
}

TSettings SettingsFromEnvironment() {
    TSettings s = DefaultSettings();
    Override(s.Router, "VENDRIX_ROUTER");
    Override(s.AppKey, "VENDRIX_APP_KEY");
    Override(s.AppSecret, "VENDRIX_APP_SECRET");
    Override(s.PicHost, "VENDRIX_PIC_HOST");
    Override(s.ItemSite, "VENDRIX_ITEM_SITE");
    Override(s.StartPage, "VENDRIX_START_PAGE");
    Override(s.LoadingPic, "VENDRIX_LOADING_PIC");
    return s;
}

const TSettings& Settings() { return Current(); }

void SetSettings(const TSettings& settings) { Current() = settings; }

} // namespace vendrix::search
