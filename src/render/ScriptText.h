#pragma once

#include <QString>
#include <QStringView>

namespace vendrix::render {

// `text` as a JavaScript string literal in double quotes: the quote, the
// backslash, the control characters and the two line separators JavaScript
// source may not hold raw are escaped; everything else, surrogates included,
// stays as it is. Big pages go through this on every write, so it is one pass
// over the text.
QString ScriptStringLiteral(QStringView text);

} // namespace vendrix::render
