#include "app/MainForm.h"
#include "app/Placement.h"
#include "app/Skin.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vendrix"));
    QApplication::setFont(vendrix::app::SimSunFont(12));

    vendrix::app::TMainForm form;
    // Centred on the screen at start.
    if (const QScreen* screen = QApplication::primaryScreen())
        form.move(vendrix::app::StartPosition(form.size(), screen->availableGeometry()));
    form.show();
    return app.exec();
}
