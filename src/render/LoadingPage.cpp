/*
 * Builds the HTML page shown while a search runs: a fixed, centred message above one picture whose
 * URL is escaped into the img src. The no-argument form takes the picture from the settings'
 * LoadingPic. When that is empty it uses the bundled picture, which is read once from the Qt
 * resource and kept as a base64 data: URI.
 */
#include "render/LoadingPage.h"

#include "render/ResultPage.h"
#include "search/Settings.h"

#include <QFile>

namespace vendrix::render {

std::string LoadingPage(std::string_view pictureUrl) {
    std::string page(kHtml401StrictDoctype);
    page += "<html><body style=\"margin:0;padding:180px 0 0;border:0;background:#ffffff;"
            "font-size:14px;color:#444;text-align:center;font-family:simsun,Arial;\">"
            "<div style=\"margin:auto auto;border:#ddd 0px solid;\">数据加载中...<br>"
            "<img style=\"margin:20px 0 0;\" src=\"";
    // Escaping keeps a quote in the URL from ending the src attribute early.
    page += HtmlEscape(pictureUrl);
    page += "\" /></div></body></html>";
    return page;
}

std::string LoadingPage() {
    const std::string& configured = search::Settings().LoadingPic;
    return LoadingPage(configured.empty() ? BundledLoadingPicture() : configured);
}

std::string BundledLoadingPicture() {
    // A data: URI loads in every document, written ones included, with no
    // server and no custom scheme behind it.
    static const std::string uri = [] {
        QFile file(QStringLiteral(":/render/loading.svg"));
        // An unopenable resource gives an empty URI, and that stays for the program's life because
        // the lambda runs only once.
        if (!file.open(QIODevice::ReadOnly))
            return std::string();
        return "data:image/svg+xml;base64," + file.readAll().toBase64().toStdString();
    }();
    return uri;
}

} // namespace vendrix::render
