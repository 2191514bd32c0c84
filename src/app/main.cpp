#include "app/MainForm.h"
#include "app/Skin.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendrix"));
    QApplication::setApplicationDisplayName(QStringLiteral("速览客Vendrix"));
    QApplication::setFont(vendrix::app::SimSunFont(12));

    vendrix::app::TMainForm form;
    // Centred on the screen at start.
    if (const QScreen* screen = QApplication::primaryScreen()) {
        QRect place(QPoint(), form.size());
        place.moveCenter(screen->availableGeometry().center());
        form.move(place.topLeft());
    }
    form.show();
    return app.exec();
}
