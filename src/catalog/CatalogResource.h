#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vendrix::catalog {

struct TResourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The bytes of the embedded resource `name` of type `type` (Qt resource path
// ":/<type>/<name>"). Throws TResourceError when the program holds no such resource.
QByteArray GetResourceStream(const QString& name, const QString& type);

// GBK text to UTF-8 lines. Lines end in CR LF, LF or CR; a final line end
// does not start another line. Throws search::TDecodeError on invalid GBK.
std::vector<std::string> SplitCatalogText(std::string_view gbk);

// The embedded catalogue ("Tree" of type "TXT") as UTF-8 lines.
std::vector<std::string> GetResourceLines();

} // namespace vendrix::catalog
