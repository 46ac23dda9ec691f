#include "barcodedraw.h"

#include "FlatbarCode.h"

#include <QFontMetrics>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QTransform>
#include <QtDebug>

#include <vector>

namespace {

// One piece of readable text: drawn at (x, y) (top of the text), clipped to
// `box`; an EAN/UPC box is cleared of bars first.
struct Label {
    QString text;
    int x = 0;
    int y = 0;
    QRect box;
};

// The unturned picture in its own pixels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<QRect> bars;
    std::vector<Label> labels;
    bool cutBars = false; // the label boxes cut into the bars (EAN and UPC)
};

TFlatColeType typeOf(const BarcodeLook &look)
{
    const int t = (look.barType >= 0 && look.barType < kBarTypeCount) ? look.barType : int(TFlatColeType::EAN13);
    return TFlatColeType(t);
}

// Bars of `r` left after taking `cut` out: up to four pieces.
void subtract(const QRect &r, const QRect &cut, std::vector<QRect> &out)
{
    const QRect i = r.intersected(cut);
    if (i.isEmpty()) {
        out.push_back(r);
        return;
    }
    if (i.top() > r.top())
        out.emplace_back(QPoint(r.left(), r.top()), QPoint(r.right(), i.top() - 1));
    if (i.bottom() < r.bottom())
        out.emplace_back(QPoint(r.left(), i.bottom() + 1), QPoint(r.right(), r.bottom()));
    if (i.left() > r.left())
        out.emplace_back(QPoint(r.left(), i.top()), QPoint(i.left() - 1, i.bottom()));
    if (i.right() < r.right())
        out.emplace_back(QPoint(i.right() + 1, i.top()), QPoint(r.right(), i.bottom()));
}

// Box from `left` to `right` (exclusive) at y, its text at `x`, or centred
// when x is negative.
Label box(const QFontMetrics &fm, const QString &text, int left, int right, int y, bool centred)
{
    Label l;
    l.text = text;
    l.box = QRect(left, y, right - left, fm.height());
    l.y = y;
    l.x = centred ? (left + right - fm.horizontalAdvance(text)) / 2 : left;
    return l;
}

bool layout(const BarcodeLook &look, const QString &text, Picture &pic, BarcodeSymbol &sym)
{
    const TFlatColeType type = typeOf(look);
    EncodeBarcode(type, std::u16string_view(reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size())),
                  look.checksum, sym);
    if (!sym.error.empty())
        return false;

    const int modul = (look.modul >= 1 && look.modul <= 49) ? look.modul : 1;
    const ModuleWidths widths = ComputeModuleWidths(type, modul, look.ratio);
    const QFontMetrics fm(look.font);
    const bool ean = IsEanUpcType(type);
    const int one = fm.horizontalAdvance(QLatin1Char('1'));
    const int textHeight = fm.height();
    const int L = ean ? 2 * one + look.borderWidth / 2 : look.borderWidth;
    const int H0 = look.lineHeight + look.lineTop;
    const int barBottom = look.showText ? H0 : H0 - look.lineTop; // exclusive
    const int halfTop = std::max(H0 - H0 * 2 / 5, look.lineTop);

    pic.bars.clear();
    pic.labels.clear();
    int x = L;
    for (char c : sym.elements) {
        RunKind kind;
        int w;
        if (c >= '0' && c <= '3') {
            kind = RunKind::Space;
            w = widths.w[std::size_t(c - '0')];
        } else if (c >= '5' && c <= '8') {
            kind = RunKind::Bar;
            w = widths.w[std::size_t(c - '5')];
        } else {
            kind = RunKind::HalfBar;
            w = widths.w[std::size_t(c - 'A')];
        }
        if (kind != RunKind::Space && w > 0) {
            const int top = kind == RunKind::Bar ? look.lineTop : halfTop;
            if (barBottom > top) {
                QRect r(x, top, w, barBottom - top);
                // Neighbouring bars of one height become one rectangle.
                if (!pic.bars.empty() && pic.bars.back().right() + 1 == x && pic.bars.back().top() == top)
                    pic.bars.back().setRight(r.right());
                else
                    pic.bars.push_back(r);
            }
        }
        x += w;
    }
    const int W0 = x;

    if (!look.showText) {
        pic.width = W0 + look.borderWidth;
        pic.height = H0;
        pic.cutBars = false;
        return true;
    }

    const QString t = QString::fromUtf16(sym.text.data(), qsizetype(sym.text.size()));
    if (ean) {
        pic.width = W0 + L;
        pic.height = H0 + textHeight / 2;
        pic.cutBars = true;
        const int W = pic.width;
        const int G = 3 * modul;
        const int y = look.lineTop + look.lineHeight - textHeight / 2;
        auto first = [&](const QString &digit) {
            const int left = L - one - 2;
            return box(fm, digit, left, left + fm.horizontalAdvance(digit), y, false);
        };
        switch (type) {
        case TFlatColeType::EAN13:
            pic.labels.push_back(first(t.mid(0, 1)));
            pic.labels.push_back(box(fm, t.mid(1, 6), L + G, (W - G) / 2, y, true));
            pic.labels.push_back(box(fm, t.mid(7, 6), (W + G) / 2, W - L - G, y, true));
            break;
        case TFlatColeType::EAN8:
            pic.labels.push_back(box(fm, t.mid(0, 4), L + G, (W - G) / 2, y, true));
            pic.labels.push_back(box(fm, t.mid(4, 4), (W + G) / 2, W - L - G, y, true));
            break;
        case TFlatColeType::UPC_A:
            pic.labels.push_back(first(t.mid(0, 1)));
            pic.labels.push_back(box(fm, t.mid(1, 5), L + G, (W - G) / 2, y, true));
            pic.labels.push_back(box(fm, t.mid(6, 5), (W + G) / 2, W - L - G, y, true));
            pic.labels.push_back(box(fm, t.mid(11, 1), W - L, W, y, true));
            break;
        default: // UPC-E
            pic.labels.push_back(box(fm, t.mid(0, 6), L + G, W - L - G, y, true));
            break;
        }
    } else {
        pic.width = W0 + look.borderWidth;
        pic.height = H0 + textHeight;
        pic.cutBars = false;
        Label l;
        l.text = t;
        const int tw = fm.horizontalAdvance(t);
        l.x = tw < pic.width ? (pic.width - tw) / 2 : 0;
        l.y = H0;
        l.box = QRect(0, H0, pic.width, textHeight);
        pic.labels.push_back(l);
    }
    return true;
}

// Picture pixels -> device pixels: the turn, then the stretch over target.
QTransform pictureToTarget(const Picture &pic, int rotation, const QRect &target)
{
    const double W = pic.width, H = pic.height;
    QTransform turn;
    double tw = W, th = H;
    switch (rotation) {
    case 1: // anticlockwise: (x, y) -> (y, W - x)
        turn = QTransform(0, -1, 1, 0, 0, W);
        tw = H;
        th = W;
        break;
    case 2:
        turn = QTransform(-1, 0, 0, -1, W, H);
        break;
    case 3: // clockwise: (x, y) -> (H - y, x)
        turn = QTransform(0, 1, -1, 0, H, 0);
        tw = H;
        th = W;
        break;
    default:
        break;
    }
    const double sx = tw > 0 ? target.width() / tw : 1.0;
    const double sy = th > 0 ? target.height() / th : 1.0;
    return turn * QTransform(sx, 0, 0, sy, target.x(), target.y());
}

QMutex reporterMutex;
QSet<QString> reported;
BarcodeErrorReporter reporter = [](const QString &message) { qWarning().noquote() << message; };

void reportOnce(const QString &message)
{
    BarcodeErrorReporter r;
    {
        QMutexLocker lock(&reporterMutex);
        if (reported.contains(message))
            return;
        reported.insert(message);
        r = reporter;
    }
    if (r)
        r(message);
}

void drawMarkedBox(QPainter &painter, const QRect &target, const QColor &color)
{
    if (target.width() <= 0 || target.height() <= 0)
        return;
    painter.save();
    QPen pen(color);
    pen.setWidth(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF r(target.x() + 0.5, target.y() + 0.5, target.width() - 1.0, target.height() - 1.0);
    painter.drawRect(r);
    painter.drawLine(r.topLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomLeft());
    painter.restore();
}

} // namespace

BarcodeErrorReporter SetBarcodeErrorReporter(BarcodeErrorReporter r)
{
    QMutexLocker lock(&reporterMutex);
    BarcodeErrorReporter old = std::move(reporter);
    reporter = std::move(r);
    reported.clear();
    return old;
}

QSize BarcodePictureSize(const BarcodeLook &look, const QString &text)
{
    Picture pic;
    BarcodeSymbol sym;
    if (!layout(look, text, pic, sym))
        return QSize();
    return QSize(pic.width, pic.height);
}

BarcodeDrawResult DrawBarcode(QPainter &painter, const QRect &target, const BarcodeLook &look, const QString &text)
{
    // Reused between calls of one thread: a page of labels draws many.
    thread_local Picture pic;
    thread_local BarcodeSymbol sym;
    thread_local std::vector<QRect> cut;

    BarcodeDrawResult result;
    if (!layout(look, text, pic, sym)) {
        result.error = QString::fromStdString(sym.error);
        drawMarkedBox(painter, target, look.lineColor);
        reportOnce(result.error);
        return result;
    }
    result.drawn = true;
    if (target.width() <= 0 || target.height() <= 0 || pic.width <= 0 || pic.height <= 0)
        return result;

    const QTransform map = pictureToTarget(pic, look.rotation, target);
    // The target is in the painter's coordinates; each run is one exact rectangle.
    auto fill = [&](const QRect &r, const QColor &c) { painter.fillRect(map.mapRect(QRectF(r)), c); };

    if (!look.transparent)
        fill(QRect(0, 0, pic.width, pic.height), look.color);

    const std::vector<QRect> *bars = &pic.bars;
    if (pic.cutBars) {
        cut.clear();
        std::vector<QRect> pieces;
        for (const QRect &bar : pic.bars) {
            pieces.assign(1, bar);
            for (const Label &l : pic.labels) {
                std::vector<QRect> next;
                for (const QRect &p : pieces)
                    subtract(p, l.box, next);
                pieces.swap(next);
            }
            cut.insert(cut.end(), pieces.begin(), pieces.end());
        }
        bars = &cut;
    }
    for (const QRect &bar : *bars)
        fill(bar, look.lineColor);

    if (!pic.labels.empty()) {
        painter.save();
        painter.setWorldTransform(map, true);
        painter.setFont(look.font);
        painter.setPen(look.textColor);
        const int ascent = QFontMetrics(look.font).ascent();
        const QRect picture(0, 0, pic.width, pic.height);
        for (const Label &l : pic.labels) {
            const QRect clip = l.box.intersected(picture);
            if (clip.isEmpty())
                continue;
            painter.setClipRect(clip);
            painter.drawText(QPoint(l.x, l.y + ascent), l.text);
        }
        painter.restore();
    }
    return result;
}
