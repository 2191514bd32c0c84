/*
 * Paints skinned scroll-bar elements by copying 16-pixel cells out of the skin picture onto a
 * painter. DrawElem maps each element code to a cell and hands it to Arrow, HorzPiece or
 * VertPiece, which cut the cell into pieces for Blit. PaintBar walks the elements that the layout
 * gives for one bar, and PaintBars does the horizontal bar, the vertical bar, then the corner;
 * nothing is kept between calls.
 */
#include "skinsb/SkinPaint.h"

#include <QImage>
#include <QPainter>

namespace vendrix::skinsb {

namespace {

// Cells of the skin picture, by their left edge.
constexpr int kHArrowL = 0;
// Cells sit 16 pixels apart: four arrows from 0, their pressed forms 64 further on (64 to 112),
// then two thumbs and two tracks, twelve cells in all.
constexpr int kHArrowR = 16;
constexpr int kVArrowU = 32;
constexpr int kVArrowD = 48;
constexpr int kPressed = 64; // added to an arrow's cell
constexpr int kHThumb = 128;
constexpr int kVThumb = 144;
constexpr int kHTrack = 160;
constexpr int kVTrack = 176;

// A thumb or track cell is read as a 2-pixel cap, a 12-pixel middle and another 2-pixel cap (2 +
// 12 + 2 = 16).
constexpr int kCap = 2;
constexpr int kMiddle = 12;
constexpr int kShortPiece = 4;

// Copies (and stretches, nearest pixel) a piece of the picture; nothing for an
// empty destination, which a stretch would otherwise mirror.
void Blit(QPainter& p, const QImage& bitmap, QRect to, QRect from) {
    if (to.width() <= 0 || to.height() <= 0)
        return;
    p.drawImage(to, bitmap, from);
}

void Arrow(QPainter& p, const QImage& bitmap, const TRect& r, int cell, bool down) {
    // Always a full 16 x 16 copy at r's top-left, whatever r's size; a pressed right arrow reads
    // from 16 + 64 = 80.
    Blit(p, bitmap, QRect(r.Left, r.Top, kCell, kCell),
         QRect(cell + (down ? kPressed : 0), 0, kCell, kCell));
}

// A thumb or track piece of the horizontal bar from the cell at `cell`.
void HorzPiece(QPainter& p, const QImage& bitmap, const TRect& r, int cell) {
    const int w = r.Width();
    if (w < kShortPiece) {
        Blit(p, bitmap, QRect(r.Left, r.Top, w, kCell), QRect(cell, 0, kCell, kCell));
        return;
    }
    // For example, on a 40-pixel track columns 0-1 of the cell fill the first 2 pixels, columns
    // 14-15 the last 2, and the middle 12 columns stretch over the 36 between.
    Blit(p, bitmap, QRect(r.Left, r.Top, kCap, kCell), QRect(cell, 0, kCap, kCell));
    Blit(p, bitmap, QRect(r.Right - kCap, r.Top, kCap, kCell),
         QRect(cell + kCell - kCap, 0, kCap, kCell));
    Blit(p, bitmap, QRect(r.Left + kCap, r.Top, w - 2 * kCap, kCell),
         QRect(cell + kCap, 0, kMiddle, kCell));
}

// A thumb or track piece of the vertical bar from the cell at `cell`.
void VertPiece(QPainter& p, const QImage& bitmap, const TRect& r, int cell) {
    const int h = r.Height();
    if (h < kShortPiece) {
        Blit(p, bitmap, QRect(r.Left, r.Top, kCell, h), QRect(cell, 0, kCell, kCell));
        return;
    }
    Blit(p, bitmap, QRect(r.Left, r.Top, kCell, kCap), QRect(cell, 0, kCell, kCap));
    Blit(p, bitmap, QRect(r.Left, r.Bottom - kCap, kCell, kCap),
         QRect(cell, kCell - kCap, kCell, kCap));
    Blit(p, bitmap, QRect(r.Left, r.Top + kCap, kCell, h - 2 * kCap),
         QRect(cell, kCap, kCell, kMiddle));
}

} // namespace

void DrawElem(QPainter& p, const QImage& bitmap, TBarPosCode code, const TRect& r, bool down) {
    switch (code) {
    case bpcHArrowL:
        Arrow(p, bitmap, r, kHArrowL, down);
        break;
    case bpcHArrowR:
        Arrow(p, bitmap, r, kHArrowR, down);
        break;
    case bpcVArrowU:
        Arrow(p, bitmap, r, kVArrowU, down);
        break;
    case bpcVArrowD:
        Arrow(p, bitmap, r, kVArrowD, down);
        break;
    // Both page areas use the track cell; only where the layout puts them differs.
    case bpcHPageL:
    case bpcHPageR:
        HorzPiece(p, bitmap, r, kHTrack);
        break;
    case bpcHThumb:
        HorzPiece(p, bitmap, r, kHThumb);
        break;
    case bpcVPageU:
    case bpcVPageD:
        VertPiece(p, bitmap, r, kVTrack);
        break;
    case bpcVThumb:
        VertPiece(p, bitmap, r, kVThumb);
        break;
    // bpcNone is filled like the corner; an empty rect is skipped, and a code with no case here
    // draws nothing.
    case bpcCross:
    case bpcNone:
        if (!r.IsEmpty())
            p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), QColor::fromRgb(kCrossColour));
        break;
    }
}

void PaintBar(QPainter& p, const QImage& bitmap, const TBarWindow& w, TBarKind bar) {
    if (GetBarRect(w, bar).IsEmpty())
        return;
    // Elements are drawn in the order BarElements lists them, all from their unpressed cells.
    for (const TElem& e : BarElements(CalcBarLayout(w, bar), bar))
        DrawElem(p, bitmap, e.Code, e.R, false);
}

void PaintBars(QPainter& p, const QImage& bitmap, const TBarWindow& w) {
    PaintBar(p, bitmap, w, sbHorz);
    PaintBar(p, bitmap, w, sbVert);
    const TRect cross = GetBarRect(w, sbBoth);
    if (!cross.IsEmpty())
        DrawElem(p, bitmap, bpcCross, cross, false);
}

} // namespace vendrix::skinsb
