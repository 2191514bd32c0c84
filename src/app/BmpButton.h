#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace vendrix::app {

// A button drawn from pictures: normal, hot (mouse over), pressed and
// disabled. A missing disabled picture falls back to the normal one. It takes
// the keyboard focus, shows it with a focus frame, and Space or Return press it.
class TBmpButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit TBmpButton(QWidget* parent = nullptr);

    void SetPictures(const QPixmap& normal, const QPixmap& hot, const QPixmap& pressed,
                     const QPixmap& disabled = {});

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    const QPixmap& Current() const;

    QPixmap FNormal;
    QPixmap FHot;
    QPixmap FPressed;
    QPixmap FDisabled;
    bool FHover = false;
};

} // namespace vendrix::app
