#include "barcodedraw.h"

#include "FlatbarCode.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRawFont>
#include <QSet>
#include <QTransform>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// One piece of readable text: drawn at (x, y) (top of the text), clipped to
// `box`; an EAN/UPC box is cleared of bars first.
struct Label {
    QStringView text; // into the picture's text
    int x = 0;
    int y = 0;
    QRect box;
};

// The unturned picture in its own pixels.
struct Picture {
    QString text; // the readable text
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

// Metrics and glyphs of the last font used on this thread: a page draws many
// barcodes in one font.
struct FontData {
    QFont font;
    std::optional<QFontMetrics> fm;
    std::optional<QFontMetricsF> fmf;
    QRawFont raw;
    int one = 0;
    int height = 0;
    int ascent = 0;
    // ASCII: glyph index (0 for none), advance, ink extent across, and the
    // metrics' whole-pixel advance.
    std::array<quint32, 128> glyph{};
    std::array<qreal, 128> advance{};
    std::array<qreal, 128> inkLeft{};
    std::array<qreal, 128> inkRight{};
    std::array<qreal, 128> width{};
    std::array<bool, 128> known{};
};

FontData &fontDataSlot()
{
    thread_local FontData d;
    return d;
}

void dropFontCaches();

FontData &fontData(const QFont &font)
{
    FontData &d = fontDataSlot();
    if (!d.fm || d.font != font) {
        // Font engines must go before the application's font database does.
        static const bool hooked = [] {
            qAddPostRoutine(dropFontCaches);
            return true;
        }();
        Q_UNUSED(hooked);
        d.font = font;
        d.fm.emplace(font);
        d.fmf.emplace(font);
        d.raw = QRawFont::fromFont(font);
        d.one = d.fm->horizontalAdvance(QLatin1Char('1'));
        d.height = d.fm->height();
        d.ascent = d.fm->ascent();
        d.known.fill(false);
    }
    return d;
}

void learn(FontData &d, char16_t c)
{
    if (d.known[c])
        return;
    d.width[c] = d.fmf->horizontalAdvance(QChar(c));
    d.glyph[c] = 0;
    if (d.raw.isValid()) {
        const QList<quint32> g = d.raw.glyphIndexesForString(QString(QChar(c)));
        if (g.size() == 1 && g[0] != 0) {
            d.glyph[c] = g[0];
            d.advance[c] = d.raw.advancesForGlyphIndexes(g).value(0).x();
            const QRectF ink = d.raw.boundingRect(g[0]);
            d.inkLeft[c] = ink.isEmpty() ? d.advance[c] : ink.left();
            d.inkRight[c] = ink.isEmpty() ? 0 : ink.right();
        }
    }
    d.known[c] = true;
}

// Glyph and advance of an ASCII character; false when the raw font has none.
bool glyphOf(FontData &d, char16_t c, quint32 *glyph, qreal *advance)
{
    if (c >= 128 || !d.raw.isValid())
        return false;
    learn(d, c);
    *glyph = d.glyph[c];
    *advance = d.advance[c];
    return *glyph != 0;
}

// Width of a text by the metrics: ASCII from the cached advances (the
// symbols' texts do not kern), anything else measured.
int textWidth(FontData &d, QStringView text)
{
    qreal w = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 128)
            return d.fm->horizontalAdvance(text.toString());
        learn(d, c);
        w += d.width[c];
    }
    return qRound(w); // as the metrics round a whole text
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

// Box from `left` to `right` (exclusive) at y; its text at the left edge or
// centred.
Label box(FontData &fd, QStringView text, int left, int right, int y, bool centred)
{
    Label l;
    l.text = text;
    l.box = QRect(left, y, right - left, fd.height);
    l.y = y;
    l.x = centred ? (left + right - textWidth(fd, text)) / 2 : left;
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
    FontData &fd = fontData(look.font);
    const bool ean = IsEanUpcType(type);
    const int one = fd.one;
    const int textHeight = fd.height;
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

    pic.text = QString::fromUtf16(sym.text.data(), qsizetype(sym.text.size()));
    const QStringView t(pic.text);
    if (ean) {
        pic.width = W0 + L;
        pic.height = H0 + textHeight / 2;
        pic.cutBars = true;
        const int W = pic.width;
        const int G = 3 * modul;
        const int y = look.lineTop + look.lineHeight - textHeight / 2;
        auto first = [&](QStringView digit) {
            const int left = L - one - 2;
            return box(fd, digit, left, left + textWidth(fd, digit), y, false);
        };
        switch (type) {
        case TFlatColeType::EAN13:
            pic.labels.push_back(first(t.mid(0, 1)));
            pic.labels.push_back(box(fd, t.mid(1, 6), L + G, (W - G) / 2, y, true));
            pic.labels.push_back(box(fd, t.mid(7, 6), (W + G) / 2, W - L - G, y, true));
            break;
        case TFlatColeType::EAN8:
            pic.labels.push_back(box(fd, t.mid(0, 4), L + G, (W - G) / 2, y, true));
            pic.labels.push_back(box(fd, t.mid(4, 4), (W + G) / 2, W - L - G, y, true));
            break;
        case TFlatColeType::UPC_A:
            pic.labels.push_back(first(t.mid(0, 1)));
            pic.labels.push_back(box(fd, t.mid(1, 5), L + G, (W - G) / 2, y, true));
            pic.labels.push_back(box(fd, t.mid(6, 5), (W + G) / 2, W - L - G, y, true));
            pic.labels.push_back(box(fd, t.mid(11, 1), W - L, W, y, true));
            break;
        default: // UPC-E
            pic.labels.push_back(box(fd, t.mid(0, 6), L + G, W - L - G, y, true));
            break;
        }
    } else {
        pic.width = W0 + look.borderWidth;
        pic.height = H0 + textHeight;
        pic.cutBars = false;
        Label l;
        l.text = t;
        const int tw = textWidth(fd, t);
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

// A QImage painted with nothing that changes plain pixel writes: the bars
// are written straight into its lines.
struct Raster {
    QImage *image = nullptr;
    uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int dx = 0;
    int dy = 0;
    bool opaque = false; // RGB32: every pixel opaque, so text blends in place
};

bool rasterOf(QPainter &painter, Raster *r)
{
    QPaintDevice *dev = painter.device();
    if (!dev || dev->devType() != QInternal::Image || painter.hasClipping() || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    auto *img = static_cast<QImage *>(dev);
    const QImage::Format f = img->format();
    if ((f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied) ||
        !img->isDetached() || img->devicePixelRatio() != 1.0)
        return false;
    const QTransform &t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()))
        return false;
    r->image = img;
    r->bits = img->bits();
    r->bytesPerLine = img->bytesPerLine();
    r->opaque = f == QImage::Format_RGB32;
    r->dx = int(t.dx());
    r->dy = int(t.dy());
    return true;
}

// Pixel edges of a rectangle in device coordinates: each pixel whose centre
// lies inside.
inline int edge(double v) { return int(std::ceil(v - 0.5)); }

// One rectangle of whole device pixels and its colour.
struct PixelFill {
    int x0, x1, y0, y1; // exclusive ends
    QRgb pixel;
};

void addFill(const Raster &r, const QRectF &rect, QRgb pixel, std::vector<PixelFill> &fills)
{
    const int x0 = std::max(edge(rect.left()) + r.dx, 0);
    const int x1 = std::min(edge(rect.right()) + r.dx, r.image->width());
    const int y0 = std::max(edge(rect.top()) + r.dy, 0);
    const int y1 = std::min(edge(rect.bottom()) + r.dy, r.image->height());
    if (x0 < x1 && y0 < y1)
        fills.push_back({x0, x1, y0, y1, pixel});
}

// Writes the fills in order. Between two consecutive top or bottom edges
// every row is alike: the first is composed, the others copy its covered spans.
void rasterize(const Raster &r, const std::vector<PixelFill> &fills)
{
    thread_local std::vector<int> ys;
    thread_local std::vector<std::pair<int, int>> spans;
    ys.clear();
    for (const PixelFill &f : fills) {
        ys.push_back(f.y0);
        ys.push_back(f.y1);
    }
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    uchar *bits = r.bits;
    const qsizetype bpl = r.bytesPerLine;
    for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
        const int ya = ys[k], yb = ys[k + 1];
        auto *row = reinterpret_cast<QRgb *>(bits + ya * bpl);
        spans.clear();
        for (const PixelFill &f : fills) {
            if (f.y0 > ya || f.y1 <= ya)
                continue;
            for (int x = f.x0; x < f.x1; ++x)
                row[x] = f.pixel;
            spans.emplace_back(f.x0, f.x1);
        }
        if (spans.empty() || yb - ya < 2)
            continue;
        std::sort(spans.begin(), spans.end());
        std::size_t n = 0; // merged in place
        for (std::size_t i = 1; i < spans.size(); ++i) {
            if (spans[i].first <= spans[n].second)
                spans[n].second = std::max(spans[n].second, spans[i].second);
            else
                spans[++n] = spans[i];
        }
        spans.resize(n + 1);
        for (int y = ya + 1; y < yb; ++y) {
            auto *line = reinterpret_cast<QRgb *>(bits + y * bpl);
            for (const auto &[a, b] : spans) {
                if (b - a >= 16) {
                    std::memcpy(line + a, row + a, std::size_t(b - a) * sizeof(QRgb));
                } else {
                    for (int x = a; x < b; ++x)
                        line[x] = row[x];
                }
            }
        }
    }
}

// Glyph coverage masks of one font under one linear device transform,
// rendered once, so that a page of barcodes writes its digits straight into
// the image.
struct GlyphMask {
    QImage alpha;    // Format_Alpha8
    QPoint offset;   // top-left of the mask from the glyph's origin pixel
    QImage composed; // RGB32: the glyph in its colour over the background colour
    QRgb composedColor = 0;
    QRgb composedGround = 0;
    bool ready = false;
};

struct MaskCache {
    QFont font;
    qreal m[4] = {0, 0, 0, 0};
    bool valid = false;
    std::array<GlyphMask, 128> masks;
};

// The masks of the label font under `linear`; a new font or transform starts
// them afresh.
MaskCache &maskCacheSlot()
{
    thread_local MaskCache cache;
    return cache;
}

void dropFontCaches()
{
    fontDataSlot() = FontData();
    maskCacheSlot() = MaskCache();
}

MaskCache &maskCache(const FontData &fd, const QTransform &linear)
{
    MaskCache &cache = maskCacheSlot();
    const qreal m[4] = {linear.m11(), linear.m12(), linear.m21(), linear.m22()};
    if (!cache.valid || !std::equal(m, m + 4, cache.m) || cache.font != fd.font) {
        cache.font = fd.font;
        std::copy(m, m + 4, cache.m);
        for (GlyphMask &g : cache.masks)
            g = GlyphMask();
        cache.valid = true;
    }
    return cache;
}

GlyphMask &glyphMask(MaskCache &cache, const FontData &fd, const QTransform &linear, char16_t c)
{
    GlyphMask &g = cache.masks[c];
    if (g.ready)
        return g;
    g.ready = true;
    const QRectF ink = linear.mapRect(fd.raw.boundingRect(fd.glyph[c]));
    const int x0 = int(std::floor(ink.left())) - 2, y0 = int(std::floor(ink.top())) - 2;
    const int w = int(std::ceil(ink.right())) - x0 + 2, h = int(std::ceil(ink.bottom())) - y0 + 2;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096)
        return g;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter q(&img);
        q.setTransform(linear * QTransform::fromTranslate(-x0, -y0));
        q.setPen(Qt::black);
        QGlyphRun run;
        run.setRawFont(fd.raw);
        run.setGlyphIndexes({fd.glyph[c]});
        run.setPositions({QPointF(0, 0)});
        q.drawGlyphRun(QPointF(0, 0), run);
    }
    const QImage alpha = img.convertToFormat(QImage::Format_Alpha8);
    // Only the rows and columns with ink are kept.
    QRect used;
    for (int y = 0; y < h; ++y) {
        const uchar *a = alpha.constScanLine(y);
        for (int x = 0; x < w; ++x)
            if (a[x])
                used |= QRect(x, y, 1, 1);
    }
    if (used.isEmpty())
        return g;
    g.alpha = alpha.copy(used);
    g.offset = QPoint(x0 + used.left(), y0 + used.top());
    return g;
}

// Mixes `color` over `d` by coverage k (0..255): red and blue, then green,
// each c * k + d * (255 - k), divided by 255 rounded.
inline QRgb mix(QRgb color, QRgb d, quint32 k)
{
    const quint32 j = 255 - k;
    quint32 rb = (color & 0xFF00FF) * k + (d & 0xFF00FF) * j + 0x800080;
    rb = ((rb + ((rb >> 8) & 0xFF00FF)) >> 8) & 0xFF00FF;
    quint32 g = (color & 0xFF00) * k + (d & 0xFF00) * j + 0x8000;
    g = ((g + ((g >> 8) & 0xFF00)) >> 8) & 0xFF00;
    return 0xFF000000u | rb | g;
}

// The mixes of one text colour over one background colour, for every coverage.
struct MixTable {
    QRgb color = 0;
    QRgb ground = 0;
    bool valid = false;
    std::array<QRgb, 256> mixed{};
};

const MixTable &mixTable(QRgb color, QRgb ground)
{
    thread_local MixTable t;
    if (!t.valid || t.color != color || t.ground != ground) {
        for (quint32 k = 0; k < 256; ++k)
            t.mixed[k] = mix(color, ground, k);
        t.color = color;
        t.ground = ground;
        t.valid = true;
    }
    return t;
}

// Blends a mask in the table's colour at device pixel `at`, inside `clip`,
// onto an opaque image.
void blitMask(const Raster &r, const GlyphMask &g, QPoint at, const QRect &clip, const MixTable &t)
{
    if (g.alpha.isNull())
        return;
    const QRect area = QRect(at + g.offset, g.alpha.size()).intersected(clip).intersected(r.image->rect());
    if (area.isEmpty())
        return;
    const uchar *maskBits = g.alpha.constBits();
    const qsizetype maskBpl = g.alpha.bytesPerLine();
    const int mx = at.x() + g.offset.x(), my = at.y() + g.offset.y();
    const QRgb ground = 0xFF000000u | t.ground;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *a = maskBits + (y - my) * maskBpl - mx;
        auto *line = reinterpret_cast<QRgb *>(r.bits + y * r.bytesPerLine);
        for (int x = area.left(); x <= area.right(); ++x) {
            const quint32 k = a[x];
            if (k == 0)
                continue;
            const QRgb d = line[x] | 0xFF000000u;
            line[x] = d == ground ? t.mixed[k] : mix(t.color, d, k);
        }
    }
}

// The glyph over a plain background: its mixes precomposed once per colour
// pair, copied row by row.
void blitComposed(const Raster &r, GlyphMask &g, QPoint at, const QRect &clip, const MixTable &t)
{
    if (g.alpha.isNull())
        return;
    const QRect area = QRect(at + g.offset, g.alpha.size()).intersected(clip).intersected(r.image->rect());
    if (area.isEmpty())
        return;
    if (g.composed.isNull() || g.composedColor != t.color || g.composedGround != t.ground) {
        g.composed = QImage(g.alpha.size(), QImage::Format_RGB32);
        for (int y = 0; y < g.alpha.height(); ++y) {
            const uchar *a = g.alpha.constScanLine(y);
            auto *line = reinterpret_cast<QRgb *>(g.composed.scanLine(y));
            for (int x = 0; x < g.alpha.width(); ++x)
                line[x] = t.mixed[a[x]];
        }
        g.composedColor = t.color;
        g.composedGround = t.ground;
    }
    const int mx = at.x() + g.offset.x(), my = at.y() + g.offset.y();
    const uchar *src = g.composed.constBits();
    const qsizetype srcBpl = g.composed.bytesPerLine();
    for (int y = area.top(); y <= area.bottom(); ++y)
        std::memcpy(reinterpret_cast<QRgb *>(r.bits + y * r.bytesPerLine) + area.left(),
                    reinterpret_cast<const QRgb *>(src + (y - my) * srcBpl) + (area.left() - mx),
                    std::size_t(area.width()) * sizeof(QRgb));
}

// The readable text in picture coordinates. Texts whose ink stays inside
// their boxes go out as one glyph run; each text that runs past its box is a
// run of its own, clipped to the box. A text with a character the font's
// ASCII glyphs lack is drawn as text, clipped to its box.
void drawLabels(QPainter &painter, const QTransform &map, const BarcodeLook &look, const Picture &pic,
                const Raster *raster)
{
    struct Run {
        QList<quint32> glyphs;
        QList<QPointF> positions;
        QRect clip;
    };
    thread_local Run unclipped;
    thread_local std::vector<Run> clipped;
    FontData &fd = fontData(look.font);
    const QRect picture(0, 0, pic.width, pic.height);
    unclipped.glyphs.clear();
    unclipped.positions.clear();
    std::size_t clippedCount = 0;
    std::vector<const Label *> others;
    QTransform toDevice, linear;
    MaskCache *masks = nullptr;
    if (raster) {
        toDevice = map * QTransform::fromTranslate(raster->dx, raster->dy);
        linear = QTransform(toDevice.m11(), toDevice.m12(), toDevice.m21(), toDevice.m22(), 0, 0);
        masks = &maskCache(fd, linear);
    }
    for (const Label &l : pic.labels) {
        const QRect box = l.box.intersected(picture);
        if (box.isEmpty() || l.text.isEmpty())
            continue;
        bool plain = true;
        for (QChar ch : l.text) {
            quint32 g;
            qreal adv;
            if (!glyphOf(fd, ch.unicode(), &g, &adv)) {
                plain = false;
                break;
            }
        }
        if (!plain) {
            others.push_back(&l);
            continue;
        }
        if (raster) { // straight into the image, clipped to the box
            const QRectF exact = toDevice.mapRect(QRectF(box));
            const QRect clipBox(QPoint(edge(exact.left()), edge(exact.top())),
                                QPoint(edge(exact.right()) - 1, edge(exact.bottom()) - 1));
            const MixTable &mixes = mixTable(look.textColor.rgba(), look.color.rgba());
            thread_local std::vector<std::pair<GlyphMask *, QPoint>> placed;
            placed.clear();
            qreal x = l.x;
            for (QChar ch : l.text) {
                const char16_t c = ch.unicode();
                const QPointF o = toDevice.map(QPointF(x, l.y + fd.ascent));
                placed.emplace_back(&glyphMask(*masks, fd, linear, c),
                                    QPoint(int(std::lround(o.x())), int(std::lround(o.y()))));
                x += fd.advance[c];
            }
            // With the background painted the box holds nothing but background
            // (the bars are cut out of it): glyphs whose masks do not overlap
            // are copied precomposed.
            bool apart = !look.transparent;
            for (std::size_t i = 0; apart && i < placed.size(); ++i)
                for (std::size_t j = i + 1; apart && j < placed.size(); ++j) {
                    const GlyphMask &a = *placed[i].first, &b = *placed[j].first;
                    apart = QRect(placed[i].second + a.offset, a.alpha.size())
                                .intersected(QRect(placed[j].second + b.offset, b.alpha.size()))
                                .isEmpty();
                }
            for (const auto &[g, origin] : placed) {
                if (apart)
                    blitComposed(*raster, *g, origin, clipBox, mixes);
                else
                    blitMask(*raster, *g, origin, clipBox, mixes);
            }
            continue;
        }
        // Ink across and the baseline decide (digits have no descenders).
        qreal x = l.x;
        qreal inkLeft = 1e9, inkRight = -1e9;
        for (QChar ch : l.text) {
            const char16_t c = ch.unicode();
            inkLeft = std::min(inkLeft, x + fd.inkLeft[c]);
            inkRight = std::max(inkRight, x + fd.inkRight[c]);
            x += fd.advance[c];
        }
        const bool fits = inkLeft >= box.left() && inkRight <= box.left() + box.width() &&
                          l.y + fd.ascent <= picture.height();
        Run *run = &unclipped;
        if (!fits) {
            if (clipped.size() <= clippedCount)
                clipped.emplace_back();
            run = &clipped[clippedCount++];
            run->glyphs.clear();
            run->positions.clear();
            run->clip = box;
        }
        x = l.x;
        for (QChar ch : l.text) {
            const char16_t c = ch.unicode();
            run->glyphs.append(fd.glyph[c]);
            run->positions.append(QPointF(x, l.y + fd.ascent));
            x += fd.advance[c];
        }
    }
    if (unclipped.glyphs.isEmpty() && clippedCount == 0 && others.empty())
        return;
    const QTransform world = painter.worldTransform();
    const QPen pen = painter.pen();
    painter.setWorldTransform(map, true);
    painter.setPen(look.textColor);
    QGlyphRun glyphRun;
    glyphRun.setRawFont(fd.raw);
    if (!unclipped.glyphs.isEmpty()) {
        glyphRun.setGlyphIndexes(unclipped.glyphs);
        glyphRun.setPositions(unclipped.positions);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
    }
    for (std::size_t i = 0; i < clippedCount; ++i) {
        painter.save();
        painter.setClipRect(clipped[i].clip, Qt::IntersectClip);
        glyphRun.setGlyphIndexes(clipped[i].glyphs);
        glyphRun.setPositions(clipped[i].positions);
        painter.drawGlyphRun(QPointF(0, 0), glyphRun);
        painter.restore();
    }
    if (!others.empty()) {
        painter.setFont(look.font);
        for (const Label *l : others) {
            painter.save();
            painter.setClipRect(l->box.intersected(picture), Qt::IntersectClip);
            painter.drawText(QPoint(l->x, l->y + fd.ascent), l->text.toString());
            painter.restore();
        }
    }
    painter.setPen(pen);
    painter.setWorldTransform(world);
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

namespace {

QString tooLong(const BarcodeLook &look, const QString &text)
{
    const int most = MaxBarcodeTextLength(typeOf(look));
    if (most == 0 || text.size() <= most)
        return QString();
    return QStringLiteral("条码内容过长：%1 最多 %2 个字符，这里有 %3 个")
        .arg(QString::fromLatin1(BarTypeName(int(typeOf(look))).caption))
        .arg(most)
        .arg(text.size());
}

// The narrowest module over the target, device pixels.
QString tooDense(const BarcodeLook &look, const Picture &pic, const QRect &target)
{
    if (pic.width <= 0 || target.width() <= 0 || target.height() <= 0)
        return QString();
    const int along = look.rotation == 1 || look.rotation == 3 ? target.height() : target.width();
    const int modul = (look.modul >= 1 && look.modul <= 49) ? look.modul : 1;
    if (double(along) * modul / pic.width >= 1.0)
        return QString();
    return QStringLiteral("条码过密：条宽不足一个像素，请加宽条码或减少内容");
}

} // namespace

BarcodeDrawResult DrawBarcode(QPainter &painter, const QRect &target, const BarcodeLook &look, const QString &text)
{
    // Reused between calls of one thread: a page of labels draws many.
    thread_local Picture pic;
    thread_local BarcodeSymbol sym;
    thread_local std::vector<QRect> cut;

    BarcodeDrawResult result;
    result.refusal = tooLong(look, text);
    if (!result.refusal.isEmpty())
        return result;
    if (!layout(look, text, pic, sym)) {
        result.error = QString::fromStdString(sym.error);
        drawMarkedBox(painter, target, look.lineColor);
        reportOnce(result.error);
        return result;
    }
    result.refusal = tooDense(look, pic, target);
    if (!result.refusal.isEmpty())
        return result;
    result.drawn = true;
    if (target.width() <= 0 || target.height() <= 0 || pic.width <= 0 || pic.height <= 0)
        return result;

    const QTransform map = pictureToTarget(pic, look.rotation, target);
    // Each run is one exact rectangle: written into the pixels of a plain
    // image; on other pixel devices filled by the painter with the same
    // whole-pixel edges; on vector devices (PDF, printers) filled as is.
    Raster raster;
    const bool direct = rasterOf(painter, &raster) && look.color.alpha() == 255 && look.lineColor.alpha() == 255;
    const int devType = painter.device() ? painter.device()->devType() : 0;
    const bool pixels = (devType == QInternal::Image || devType == QInternal::Pixmap) &&
                        painter.deviceTransform().type() <= QTransform::TxTranslate;
    thread_local std::vector<PixelFill> fills;
    fills.clear();
    auto fill = [&](const QRect &r, const QColor &c) {
        const QRectF d = map.mapRect(QRectF(r));
        if (direct)
            addFill(raster, d, c.rgba(), fills);
        else if (pixels)
            painter.fillRect(QRect(QPoint(edge(d.left()), edge(d.top())),
                                   QPoint(edge(d.right()) - 1, edge(d.bottom()) - 1)),
                             c);
        else
            painter.fillRect(d, c);
    };

    if (!look.transparent)
        fill(QRect(0, 0, pic.width, pic.height), look.color);

    const std::vector<QRect> *bars = &pic.bars;
    if (pic.cutBars) {
        thread_local std::vector<QRect> pieces, next;
        cut.clear();
        for (const QRect &bar : pic.bars) {
            pieces.assign(1, bar);
            for (const Label &l : pic.labels) {
                if (!bar.intersects(l.box))
                    continue;
                next.clear();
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
    if (direct)
        rasterize(raster, fills);

    if (!pic.labels.empty()) {
        const bool blit = direct && raster.opaque && look.textColor.alpha() == 255;
        drawLabels(painter, map, look, pic, blit ? &raster : nullptr);
    }
    return result;
}
