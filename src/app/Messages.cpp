/*
 * Builds and shows the user-facing messages: Qt's own texts switched to Chinese, a check that a
 * window system is reachable, the bad-settings text and two information boxes. Every problem line
 * and the settings path pass through Cut, so one long line cannot stretch a box. Both boxes use
 * plain text, so markup in a message or link is shown as typed. Inform blocks in its own event
 * loop until dismissed, while InformLinkFailed opens its box and returns at once.
 */
#include "app/Messages.h"

#include "app/Logging.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>

namespace vendrix::app {

namespace {

// Characters of one problem line shown in the box.
constexpr int kMaxLineChars = 100;

// Newlines become spaces, so each problem stays on one bullet line; a 150-character line keeps its
// first 100 characters plus an ellipsis, 101 in all.
QString Cut(QString line) {
    line.replace(QChar('\n'), QChar(' '));
    if (line.size() > kMaxLineChars)
        line = line.left(kMaxLineChars) + QStringLiteral("…");
    return line;
}

} // namespace

bool InstallQtTranslations(QCoreApplication& app) {
    // Parented to the application, so an installed translator lives as long as it does; on a
    // failed load it is deleted at once.
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        qCWarning(lcApp).noquote() << "Qt's Chinese translations are missing from" << folder
                                   << "(install qt6-translations-l10n)";
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

bool HaveWindowSystem(const QStringList& arguments) {
    // Any one of these set to a non-empty value is enough; otherwise the flag must be a whole
    // argument, so "-platform=xcb" does not count.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    return arguments.contains(QStringLiteral("-platform")) ||
           arguments.contains(QStringLiteral("--platform"));
}

QString SettingsProblemText(const std::vector<std::string>& problems, const std::string& filePath) {
    QStringList lines{QStringLiteral("设置有误，速览客无法启动：")};
    for (const std::string& problem : problems)
        lines << QStringLiteral("• ") + Cut(QString::fromStdString(problem));
    lines << QString()
          << QStringLiteral("请改正设置文件 %1 或对应的 VENDRIX_* 环境变量后重新启动。")
                 .arg(Cut(QString::fromStdString(filePath)));
    return lines.join(QChar('\n'));
}

void Inform(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok,
                    parent);
    box.setTextFormat(Qt::PlainText);
    QStringList buttons;
    // Read after the box is built, so the logged texts are the ones it will show, after any
    // installed translation.
    for (const QAbstractButton* button : box.buttons())
        buttons << button->text();
    qCDebug(lcApp).noquote() << "message box 提示:" << text << "buttons:" << buttons.join(' ');
    box.exec();
}

QString LinkFailedText(const QString& link) {
    return QStringLiteral("无法在浏览器中打开这个链接，也许系统里没有浏览器。\n"
                          "可以选中并复制下面的链接，在浏览器中打开：\n\n") +
           link;
}

void InformLinkFailed(QWidget* parent, const QString& link) {
    // Shown without a nested event loop: it comes from a watched process's end.
    auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"),
                                LinkFailedText(link), QMessageBox::Ok, parent);
    box->setObjectName("LinkFailedBox");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    qCDebug(lcApp).noquote() << "message box 提示:" << box->text();
    // open() shows the box over its parent and returns at once; WA_DeleteOnClose frees it when
    // dismissed, so no caller has to own it.
    box->open();
}

} // namespace vendrix::app
