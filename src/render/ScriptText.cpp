/*
 * Turns a UTF-16 text into a double-quoted JavaScript string literal in a single pass, escaping
 * only what JavaScript source may not hold raw and copying every other code unit unchanged.
 */
#include "render/ScriptText.h"

namespace vendrix::render {

QString ScriptStringLiteral(QStringView text) {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    QString out;
    // Reserves room for the two quotes and about one escape per sixteen characters; more escapes
    // just make the string grow.
    out.reserve(text.size() + text.size() / 16 + 2);
    out += u'"';
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += u"\\\"";
            break;
        case u'\\':
            out += u"\\\\";
            break;
        case u'\n':
            out += u"\\n";
            break;
        case u'\r':
            out += u"\\r";
            break;
        case u'\t':
            out += u"\\t";
            break;
        default:
            if (u < 0x20 || u == 0x2028 || u == 0x2029) {
                const char16_t escape[] = {
                    u'\\',        u'u', kHex[u >> 12], kHex[(u >> 8) & 0xf], kHex[(u >> 4) & 0xf],
                    kHex[u & 0xf]};
                out += QStringView(escape, 6);
            } else {
                out += c;
            }
        }
    }
    out += u'"';
    return out;
}

} // namespace vendrix::render
