/*
 * Builds one QIcon from compiled-in PNG resources at seven fixed sizes.
 */
#include "app/AppIcon.h"

namespace vendrix::app {

QIcon AppIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/vendrix-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace vendrix::app
