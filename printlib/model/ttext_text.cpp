// Text placement of the designer's items and of the page rendering.

#include "ttext.h"

#include "textutil.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <algorithm>

using vemo::divTrunc;

namespace {

int itrunc(double v)
{
    return int(vemo::truncate(v));
}

} // namespace

// ---------------------------------------------------------------------------
// Text placement

QPoint ToolTextOffset(int alignment, int angle, int p, int q, int r, int h)
{
    const int p2 = p / 2, q2 = q / 2, r2 = r / 2, h2 = h / 2;
    if (alignment < 0 || alignment > 8 || angle < 0 || angle > 3)
        return QPoint(0, 0);
    // [alignment][angle]
    const QPoint table[9][4] = {
        {{0, 0}, {0, q}, {p, q}, {p, 0}},
        {{0, q2 - h2}, {p2 - h2, q}, {p, q2 + h2}, {p2 + h2, 0}},
        {{0, q - h}, {p - h, q}, {p, h}, {h, 0}},
        {{p2 - r2, 0}, {0, q2 + r2}, {p2 + r2, q}, {p, q2 - r2}},
        {{p2 - r2, q2 - h2}, {p2 - h2, q2 + r2}, {p2 + r2, q2 + h2}, {p2 + h2, q2 - r2}},
        {{p2 - r2, q - h}, {p - h, q2 + r2}, {p2 + r2, h}, {h, q2 - r2}},
        {{p - r, 0}, {0, r}, {r, q}, {p, q - r}},
        {{p - r, q2 - h2}, {p2 - h2, r}, {r, q2 + h2}, {p2 + h2, q - r}},
        {{p - r, q - h}, {p - h, r}, {r, h}, {h, q - r}},
    };
    return table[alignment][angle];
}

int ToolTextCharacterCount(const QString &text)
{
    // Characters are grapheme clusters.
    int n = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0 && at < text.size(); at = finder.toNextBoundary())
        ++n;
    return n;
}

int ToolTextExtraSpace(const QString &text, int p, int r)
{
    const int n = ToolTextCharacterCount(text);
    if (n == 0)
        return 0;
    if (n == 1)
        return p - r;
    return int(divTrunc(p - r, n - 1));
}

int FontPixelHeight(const TFont &font, double dpiY)
{
    return int(vemo::roundHalfAway(font.Size * dpiY / 72.0));
}

int TargetFontHeight(const TFont &font, double designPixelsPerMmY, double targetPixelsPerMmY, double scale)
{
    const int design = FontPixelHeight(font, designPixelsPerMmY * 25.4);
    const double ratio = designPixelsPerMmY == targetPixelsPerMmY || designPixelsPerMmY <= 0
        ? 1.0
        : targetPixelsPerMmY / designPixelsPerMmY;
    return itrunc(design * ratio * scale);
}

namespace {

// A copy of `f` that adds `extra` device pixels after every character.
// Qt scales an absolute letter spacing by the device's font resolution, so
// the spacing that gives `extra` is found by measuring one.
QFont spreadFont(const QFont &f, const QPaintDevice *device, int extra)
{
    constexpr qreal probe = 64;
    QFont spaced = f;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, probe);
    const QString x = QStringLiteral("x");
    const qreal added =
        QFontMetricsF(spaced, device).horizontalAdvance(x) - QFontMetricsF(f, device).horizontalAdvance(x);
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, added > 0 ? extra * probe / added : extra);
    return spaced;
}

// One line of text whose top-left corner is at `origin`. With `extra`, every
// character stands where it stands in the unspread text plus `extra` for
// each character before it: the line is laid out once with that spacing
// after each character, in device pixels of the painter, so no device
// scales the spacing a second time.
void drawLine(QPainter &Canvas, QPoint origin, const QFontMetrics &fm, const QString &text, int extra)
{
    const int baseline = origin.y() + fm.ascent();
    if (extra == 0) {
        Canvas.drawText(QPoint(origin.x(), baseline), text);
        return;
    }
    const QFont plain = Canvas.font(); // the painter keeps its font for the next text
    Canvas.setFont(spreadFont(plain, Canvas.device(), extra));
    Canvas.drawText(QPoint(origin.x(), baseline), text);
    Canvas.setFont(plain);
}

void drawPlacedOnce(QPainter &Canvas, const QRect &rect, const QFontMetrics &fm, const QString &text, TRotation angle,
                    bool wrapped, bool clip, QPoint off, int extra)
{
    if (!clip && !wrapped && angle == rNone) { // the common case, without a saved state
        drawLine(Canvas, rect.topLeft() + off, fm, text, extra);
        return;
    }
    Canvas.save();
    if (clip || wrapped)
        Canvas.setClipRect(rect, Qt::IntersectClip);
    if (wrapped) {
        Canvas.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    } else {
        Canvas.translate(rect.left() + off.x(), rect.top() + off.y());
        if (angle >= rNone && angle <= r270) // any other value draws unturned
            Canvas.rotate(-90.0 * int(angle));
        drawLine(Canvas, QPoint(0, 0), fm, text, extra);
    }
    Canvas.restore();
}

// Whether the offset of an alignment at an angle depends on the text's
// length along its baseline.
bool offsetNeedsLength(int alignment, TRotation angle)
{
    return alignment >= 3 && alignment <= 8 && angle >= rNone && angle <= r270;
}

} // namespace

PreparedFont::PreparedFont(const TFont &font, int pixelHeight, QPaintDevice *device)
    : font([&] {
          QFont f = font.toQFont();
          f.setPixelSize(std::max(1, pixelHeight));
          return f;
      }()),
      metrics(this->font, device), color(font.qcolor())
{
}

void DrawPreparedText(QPainter &Canvas, const QRect &rect, const PreparedFont &font, const QString &text,
                      const TextPlacement &place)
{
    if (text.isEmpty() || (place.clip && (rect.width() <= 0 || rect.height() <= 0)))
        return;
    const QFontMetrics &fm = font.metrics;
    const int p = rect.width();
    const int q = rect.height();
    // A spread text fills the length along its baseline, from the start of
    // that length: only the alignment across the baseline applies.
    const bool spread = place.autoSpace && ToolTextCharacterCount(text) > 1;
    const int alignment =
        spread && place.alignment >= 0 && place.alignment <= 8 ? place.alignment % 3 : place.alignment;
    const int r = spread || offsetNeedsLength(alignment, place.angle) ? fm.horizontalAdvance(text) : 0;
    const int h = fm.height();
    const bool upright = place.angle == r090 || place.angle == r270;
    const int extra = spread ? ToolTextExtraSpace(text, upright ? q : p, r) : 0;
    const QPoint off = ToolTextOffset(alignment, int(place.angle), p, q, r, h);
    const bool wrapped = !spread && place.alignment == 0 && place.angle == rNone && place.wordWrap;

    if (place.mark && text == QStringLiteral("\u00A4")) {
        // The mark: a crossed circle where the mark would stand.
        drawPlacedOnce(Canvas, rect, fm, QStringLiteral("\u25CB"), place.angle, wrapped, true, off, 0);
        drawPlacedOnce(Canvas, rect, fm, QStringLiteral("\u00D7"), place.angle, wrapped, true, off, 0);
    } else {
        drawPlacedOnce(Canvas, rect, fm, text, place.angle, wrapped, place.clip, off, extra);
    }
}

void DrawPlacedText(QPainter &Canvas, const QRect &rect, const TFont &font, int pixelHeight, const QString &text,
                    const TextPlacement &place)
{
    if (text.isEmpty() || (place.clip && (rect.width() <= 0 || rect.height() <= 0)))
        return;
    const PreparedFont prepared(font, pixelHeight, Canvas.device());
    const QPen pen = Canvas.pen();
    const QFont oldFont = Canvas.font();
    Canvas.setPen(prepared.color);
    Canvas.setFont(prepared.font);
    DrawPreparedText(Canvas, rect, prepared, text, place);
    Canvas.setPen(pen);
    Canvas.setFont(oldFont);
}

void DrawToolText(QPainter &Canvas, const QRect &rect, const TFont &font, const QString &text, bool autoSpace,
                  TRotation angle, double scale, bool wordWrap, int alignment)
{
    if (rect.width() <= 0 || rect.height() <= 0 || text.isEmpty())
        return; // clipped away entirely
    const double ppm = (Canvas.device() ? Canvas.device()->logicalDpiY() : 96.0) / 25.4;
    DrawPlacedText(Canvas, rect, font, TargetFontHeight(font, ppm, ppm, scale), text,
                   TextPlacement{autoSpace, angle, wordWrap, alignment, true, false});
}

