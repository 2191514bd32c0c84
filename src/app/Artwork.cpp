/*
 * Paints the window's logo, banner and button pictures with QPainter, each on a canvas sized in
 * logical pixels and scaled by the device pixel ratio so it stays sharp on dense screens. Logo and
 * banner start on opaque white and are filled edge to edge; button pictures start transparent.
 * WithTransparentColor turns olive pixels of a finished picture into a mask. Every call paints a
 * fresh picture; nothing is cached.
 */
#include "app/Artwork.h"

#include <QBitmap>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vendrix::app {

namespace {

// The families are tried in order, ending with generic sans-serif when none of the CJK faces is
// installed.
QFont UiFont(int pixelSize, bool bold) {
    QFont font;
    font.setFamilies({"SimSun", "宋体", "Noto Sans CJK SC", "Noto Sans SC", "sans-serif"});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// A picture of w x h logical pixels, drawn at `dpr` device pixels per pixel.
// Button pictures start fully transparent, so their anti-aliased edges blend
// into nothing: an edge drawn over the transparent colour would keep part of
// that colour once the colour is keyed out.
QPixmap Canvas(int w, int h, qreal dpr, const QColor& ground = Qt::transparent) {
    // The pixmap is sized in device pixels, so 109 x 76 at dpr 2 is 218 x 152; setting the ratio
    // makes painters and layouts treat it as 109 x 76 again.
    QPixmap pixmap(QSize(w, h) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(ground);
    return pixmap;
}

} // namespace

QPixmap WithTransparentColor(const QPixmap& picture) {
    QPixmap out = picture;
    // MaskInColor masks only pixels exactly equal to the olive colour; a blended near-olive edge
    // pixel would stay visible.
    out.setMask(picture.createMaskFromColor(kTransparentColor, Qt::MaskInColor));
    return out;
}

QPixmap LogoPicture(qreal dpr) {
    QPixmap pixmap = Canvas(295, 65, dpr, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs top to bottom over the full 65-pixel height.
    QLinearGradient sky(0, 0, 0, 65);
    sky.setColorAt(0, QColor(74, 139, 222));
    sky.setColorAt(1, QColor(31, 92, 178));
    p.fillRect(QRect(0, 0, 295, 65), sky);

    // A magnifying glass over a shopping bag.
    p.setPen(QPen(Qt::white, 4));
    p.setBrush(QColor(255, 255, 255, 60));
    p.drawEllipse(QPointF(33, 29), 15, 15);
    p.drawLine(QPointF(44, 40), QPointF(55, 52));
    p.setPen(QPen(QColor(255, 153, 51), 2));
    // The orange bag is drawn after the lens, so it lies over the glass.
    p.setBrush(QColor(255, 153, 51));
    p.drawRoundedRect(QRectF(25, 25, 16, 12), 2, 2);
    p.setBrush(Qt::NoBrush);
    // Arc angles are in sixteenths of a degree, so 180 * 16 is a half circle: the bag's handle.
    p.drawArc(QRectF(29, 19, 8, 10), 0, 180 * 16);

    p.setPen(Qt::white);
    p.setFont(UiFont(30, true));
    p.drawText(QRect(68, 4, 130, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("速览客"));
    p.setFont(UiFont(16, true));
    p.setPen(QColor(255, 214, 153));
    p.drawText(QRect(200, 8, 95, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vendrix"));
    p.setFont(UiFont(12, false));
    p.setPen(QColor(220, 234, 255));
    p.drawText(QRect(70, 42, 220, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("淘宝搜索客户端  快速找到好宝贝"));
    return pixmap;
}

QPixmap BannerPicture(qreal dpr) {
    QPixmap pixmap = Canvas(705, 65, dpr, Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // This gradient runs left to right, dark to light, across the full width.
    QLinearGradient sky(0, 0, 705, 0);
    sky.setColorAt(0, QColor(31, 92, 178));
    sky.setColorAt(1, QColor(120, 175, 238));
    p.fillRect(QRect(0, 0, 705, 65), sky);
    // Soft rings that stretch well with the window.
    p.setPen(Qt::NoPen);
    // Six rings step right by 50 pixels, shrink by 6 in radius and grow more opaque: from radius
    // 60 with alpha 18 at x 430 to radius 30 with alpha 38 at x 680.
    for (int i = 0; i < 6; ++i) {
        p.setBrush(QColor(255, 255, 255, 18 + i * 4));
        p.drawEllipse(QPointF(430 + i * 50, 32), 60 - i * 6, 60 - i * 6);
    }
    return pixmap;
}

QPixmap SearchButtonPicture(EButtonLook look, qreal dpr) {
    QPixmap pixmap = Canvas(109, 76, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Pressed moves the body and its contents one pixel right and down, so the body starts at (4,
    // 4) rather than (3, 3).
    const int shift = look == EButtonLook::Pressed ? 1 : 0;
    QRectF body(3 + shift, 3 + shift, 102, 69);
    QLinearGradient fill(0, body.top(), 0, body.bottom());
    // Hot lightens only the top colour and Pressed darkens only the bottom one; any other look,
    // Disabled included, gets the normal colours.
    const QColor top = look == EButtonLook::Hot ? QColor(255, 178, 82) : QColor(255, 153, 51);
    const QColor bottom = look == EButtonLook::Pressed ? QColor(204, 92, 0) : QColor(235, 110, 0);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(QColor(190, 85, 0), 1));
    p.setBrush(fill);
    p.drawRoundedRect(body, 10, 10);

    p.setPen(QPen(Qt::white, 3));
    p.setBrush(Qt::NoBrush);
    // The lens and handle are placed from the body's centre and the shift, so they move with the
    // pressed body.
    p.drawEllipse(QPointF(body.center().x() - 4, 26 + shift), 10, 10);
    p.drawLine(QPointF(body.center().x() + 3, 33 + shift),
               QPointF(body.center().x() + 11, 41 + shift));
    p.setPen(Qt::white);
    p.setFont(UiFont(16, true));
    p.drawText(QRectF(body.left(), 44 + shift, body.width(), 24), Qt::AlignCenter,
               QStringLiteral("搜 索"));
    return pixmap;
}

QPixmap PagerButtonPicture(const QString& text, EButtonLook look, qreal dpr) {
    QPixmap pixmap = Canvas(75, 23, dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The body is inset by half a pixel so its one-pixel border lands on whole pixels instead of
    // blurring across two.
    QRectF body(0.5, 0.5, 74, 22);
    QLinearGradient fill(0, 0, 0, 23);
    // These are the normal look's border and text colours; each other case overrides both.
    QColor border(120, 160, 214), text_(26, 83, 162);
    switch (look) {
    case EButtonLook::Normal:
        fill.setColorAt(0, QColor(255, 255, 255));
        fill.setColorAt(1, QColor(214, 231, 255));
        break;
    case EButtonLook::Hot:
        fill.setColorAt(0, QColor(255, 250, 240));
        fill.setColorAt(1, QColor(255, 221, 170));
        border = QColor(235, 140, 40);
        text_ = QColor(200, 90, 0);
        break;
    case EButtonLook::Pressed:
        fill.setColorAt(0, QColor(255, 221, 170));
        fill.setColorAt(1, QColor(255, 190, 110));
        border = QColor(200, 100, 0);
        text_ = QColor(160, 70, 0);
        break;
    case EButtonLook::Disabled:
        fill.setColorAt(0, QColor(245, 245, 245));
        fill.setColorAt(1, QColor(225, 225, 225));
        border = QColor(190, 190, 190);
        text_ = QColor(160, 160, 160);
        break;
    }
    p.setPen(border);
    p.setBrush(fill);
    p.drawRoundedRect(body, 4, 4);
    p.setPen(text_);
    p.setFont(UiFont(12, false));
    // Only the text moves, by one pixel to the right, when pressed; the body stays put.
    p.drawText(QRect(0, 0, 75, 23).translated(look == EButtonLook::Pressed ? 1 : 0, 0),
               Qt::AlignCenter, text);
    return pixmap;
}

} // namespace vendrix::app
