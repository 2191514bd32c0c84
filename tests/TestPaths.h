#pragma once

// The checkout's source and build folders, for the files and programs a test
// uses. CTest gives both in the environment (VENDRIX_SOURCE_DIR,
// VENDRIX_BINARY_DIR); a test started by hand finds the build folder above its
// own bin/ and the source folder in that folder's CMakeCache.txt. They are not
// compiled in: an absolute path in a test's objects would keep a second clone
// from taking them from the compiler cache.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

namespace vendrix::testing {

inline QString BinaryDir() {
    static const QString dir = [] {
        QString d = qEnvironmentVariable("VENDRIX_BINARY_DIR");
        if (d.isEmpty()) // programs land in <build>/bin
            d = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
                    .absolutePath() +
                QStringLiteral("/..");
        return QDir::cleanPath(d);
    }();
    return dir;
}

inline QString SourceDir() {
    static const QString dir = [] {
        QString d = qEnvironmentVariable("VENDRIX_SOURCE_DIR");
        QFile cache(BinaryDir() + QStringLiteral("/CMakeCache.txt"));
        if (d.isEmpty() && cache.open(QIODevice::ReadOnly)) {
            const QByteArray key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
            while (!cache.atEnd()) {
                const QByteArray line = cache.readLine().trimmed();
                if (line.startsWith(key)) {
                    d = QString::fromLocal8Bit(line.mid(key.size()));
                    break;
                }
            }
        }
        if (d.isEmpty())
            qFatal("source folder unknown: set VENDRIX_SOURCE_DIR or run the test from its build "
                   "folder's bin/");
        return QDir::cleanPath(d);
    }();
    return dir;
}

// `relative` under the build folder, e.g. "bin/vendrix".
inline QString BinaryPath(const QString& relative) {
    return BinaryDir() + QLatin1Char('/') + relative;
}

// `relative` under the source folder, e.g. "resources/Tree.txt".
inline QString SourcePath(const QString& relative) {
    return SourceDir() + QLatin1Char('/') + relative;
}

} // namespace vendrix::testing
