#pragma once

// Printing and table support for the skin's geometry types in tests.

#include "skinsb/SkinGeometry.h"

#include <QMetaType>
#include <QStringList>
#include <QTest>

namespace vendrix::skinsb {

inline char* toString(const TRect& r) {
    return QTest::toString(
        QStringLiteral("(%1,%2,%3,%4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
}

inline char* toString(const TPoint& p) {
    return QTest::toString(QStringLiteral("(%1,%2)").arg(p.X).arg(p.Y));
}

inline char* toString(TBarPosCode code) {
    return QTest::toString(QString::number(int(code)));
}

// A window of `width` x `height` with the given bars shown.
inline TBarWindow Window(int width, int height, std::uint32_t style, std::uint32_t exStyle = 0) {
    TBarWindow w;
    w.Width = width;
    w.Height = height;
    w.Style = style;
    w.ExStyle = exStyle;
    return w;
}

inline TScrollInfo Info(int nMin, int nMax, int nPage, int nTrackPos) {
    return {nMin, nMax, nPage, nTrackPos, nTrackPos};
}

// Debug lines of the skin's logging category, while CollectTrace is installed
// as the message handler (other messages go on to the previous handler).
inline QStringList gTrace;
inline QtMessageHandler gPreviousHandler = nullptr;

inline void CollectTrace(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "vendrix.skinsb") == 0)
        gTrace << text;
    else if (gPreviousHandler)
        gPreviousHandler(type, context, text);
}

} // namespace vendrix::skinsb

Q_DECLARE_METATYPE(vendrix::skinsb::TRect)
Q_DECLARE_METATYPE(vendrix::skinsb::TPoint)
Q_DECLARE_METATYPE(vendrix::skinsb::TScrollInfo)
Q_DECLARE_METATYPE(vendrix::skinsb::TBarPosCode)
Q_DECLARE_METATYPE(vendrix::skinsb::TBarKind)
Q_DECLARE_METATYPE(vendrix::skinsb::TBarWindow)
