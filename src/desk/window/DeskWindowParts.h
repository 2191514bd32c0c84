#pragma once

// What the desk window's source files share: item roles, the banner's causes
// and the parts of the store its views follow. Include only from them.

#include "desk/core/StoreEvents.h"

#include <QString>

#include <string>

namespace vendrix::desk::window_parts {

inline constexpr int kSearchIdRole = Qt::UserRole + 1;
inline constexpr qint64 kMaxPictureBytes = 512 * 1024;
// Why a line is in the banner, so it goes once its cause has passed.
inline const QString kTargetCause = QStringLiteral("target");
inline const QString kExportCause = QStringLiteral("export");
// The parts of the store the items' table and chart show.
inline constexpr TStoreChanges kItemParts = EStoreChange::Watched | EStoreChange::Observations;

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace vendrix::desk::window_parts
