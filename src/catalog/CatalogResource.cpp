/*
 * Reads files from the Qt resources by type folder and name, throwing TResourceError when one is
 * missing, and turns the GBK catalog text into UTF-8 lines.
 */
#include "catalog/CatalogResource.h"

#include "search/GbkText.h"

#include <QFile>

namespace vendrix::catalog {

QByteArray GetResourceStream(const QString& name, const QString& type) {
    // For the catalog this gives ":/TXT/Tree".
    const QString path = QStringLiteral(":/%1/%2").arg(type, name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TResourceError("resource not found: " + path.toStdString());
    return file.readAll();
}

std::vector<std::string> SplitCatalogText(std::string_view gbk) {
    // CR and LF never occur inside a GBK character, so decoding the whole text
    // first and splitting after is safe.
    const std::string text = search::GbkToUtf8(gbk);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            // A last line without a line end is kept; a text that ends with a line end adds no
            // empty line after it.
            lines.emplace_back(text, start);
            break;
        }
        lines.emplace_back(text, start, end - start);
        start = end + 1;
        // CR LF counts as one break, and a lone CR or LF each end a line, so "a\r\n\nb" gives "a",
        // "" and "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return lines;
}

std::vector<std::string> GetResourceLines() {
    const QByteArray bytes = GetResourceStream(QStringLiteral("Tree"), QStringLiteral("TXT"));
    return SplitCatalogText(std::string_view(bytes.constData(), bytes.size()));
}

} // namespace vendrix::catalog
