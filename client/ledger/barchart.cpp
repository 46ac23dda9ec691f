/*
 * Draws two series of bars over shared groups, showing a scrollable window of them. BarChart holds
 * the series, window size, first visible group and label angle. Each setter clamps the first group
 * through syncScroll and asks the embedded BarChartPlot to repaint. The plot's paintEvent hands
 * its painter back to BarChart::render. render builds a Layout for the given size (value range,
 * ticks, plot rectangle, bar rectangles), fills the bars, then draws value marks from marksFor,
 * which PlaceMarks moves so they do not overlap. picture() runs the same render on an image the
 * size of the plot.
 */
#include "barchart.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vemo::ledger {

namespace {

// Red spans from the group centre minus 0.4 of the group width to the centre, and green from the
// centre to plus 0.4. That leaves 0.1 of the width free on each side, a gap of 0.2 between
// neighbouring groups.
constexpr double kBarShare = 0.4;     // of a group's width, per series
constexpr double kPi = 3.14159265358979323846;
const QColor kMarkBack(0xFF, 0xFF, 0xE1);

// A step of 1, 2 or 5 times a power of ten giving about five marks.
double niceStep(double span)
{
    // Needs span > 0, which layoutFor guarantees. Example: span 37 gives raw 7.4 and magnitude
    // 10^floor(0.87) = 1; 1, 2 and 5 fall short of 7.4, so the step is 10.
    const double raw = span / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * magnitude >= raw)
            return m * magnitude;
    }
    // Fallback after the loop; raw / magnitude is below 10, so the loop's last candidate already
    // covers raw.
    return 10 * magnitude;
}

QString tickText(double v, double step)
{
    // Decimals follow the step's scale: step 0.2 gives ceil(0.699) = 1 decimal, step 0.05 gives
    // ceil(1.301) = 2, and any step of 1 or more gives none.
    const int decimals = step >= 1 ? 0 : int(std::ceil(-std::log10(step)));
    return QString::number(v, 'f', decimals);
}

} // namespace

QString BarMarkText(double value)
{
    // 'g' format drops trailing zeros and switches to exponent form for very large or small
    // values, e.g. 1234.5 prints as "1234.5".
    return QString::number(value, 'g', 9);
}

QList<QRectF> PlaceMarks(const QList<QRectF> &wanted, const QList<bool> &upward, const QRectF &area)
{
    // Greedy, in input order: each box only avoids the boxes placed before it, so earlier marks
    // keep their wanted place.
    QList<QRectF> placed;
    QList<QRectF> taken;
    for (int i = 0; i < wanted.size(); ++i) {
        QRectF box = wanted[i];
        // Slides by the box's own height plus 2 px, upward (negative y) unless upward[i] is false;
        // a missing flag counts as upward. Example: two 20 px boxes at the same place put the
        // second 22 px higher.
        const double step = (i < upward.size() && !upward[i] ? 1 : -1) * (box.height() + 2);
        auto covers = [&taken](const QRectF &b) {
            return std::any_of(taken.begin(), taken.end(), [&b](const QRectF &t) { return t.intersects(b); });
        };
        // Keeps sliding while the box still hits a placed one and is still inside area; the box
        // that stops at the first free spot inside area is kept.
        while (covers(box) && area.contains(box))
            box.translate(0, step);
        if (!area.contains(box) || covers(box)) {
            // An empty rect keeps one entry per wanted box, so callers can match results to their
            // marks by index.
            placed.append(QRectF());
            continue;
        }
        taken.append(box);
        placed.append(box);
    }
    return placed;
}

double BarChart::Layout::yToPixel(double v) const
{
    // Maps yMin to the plot's bottom edge and yMax to its top. Example: yMin 0, yMax 40, plot
    // bottom 250, height 200: v = 10 gives 250 − 50 = 200. Needs yMax > yMin, which layoutFor
    // keeps.
    return plot.bottom() - (v - yMin) / (yMax - yMin) * plot.height();
}

BarChartPlot::BarChartPlot(BarChart *chart, QWidget *parent) : QWidget(parent), m_chart(chart)
{
    setObjectName(QStringLiteral("Chart1"));
    // render fills the whole size with white first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BarChartPlot::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Passes the plot widget's own size, so the layout excludes the scroll bar below it.
    m_chart->render(p, size());
}

BarChart::BarChart(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_plot = new BarChartPlot(this, this);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    m_scroll->setObjectName(QStringLiteral("ChartNavScrollBar2"));
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_scroll);
    // syncScroll blocks the scroll bar's signals while setting its value, so only user scrolling
    // reaches setFirstGroup.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int v) { setFirstGroup(v); });
    // Sets the scroll bar's range for the empty chart.
    syncScroll();
}

void BarChart::setSeries(const Series &red, const Series &green)
{
    m_red = red;
    m_green = green;
    // New data always starts at the first group.
    m_first = 0;
    syncScroll();
    m_plot->update();
}

void BarChart::clear()
{
    m_red.points.clear();
    m_green.points.clear();
    m_first = 0;
    syncScroll();
    m_plot->update();
}

int BarChart::groupCount() const
{
    // The longer series sets the count; the shorter one gets zero-height bars and no marks for the
    // groups past its end.
    return int(std::max(m_red.points.size(), m_green.points.size()));
}

void BarChart::setWindowSize(int groups)
{
    // At least 1, so the column width in layoutFor never divides by zero.
    m_window = std::max(1, groups);
    syncScroll();
    m_plot->update();
}

void BarChart::setFirstGroup(int index)
{
    // The highest first group still fills the window, e.g. 30 groups with a window of 12 allow
    // 0..18. The early return avoids a repaint when nothing changed.
    const int first = std::clamp(index, 0, std::max(0, groupCount() - m_window));
    if (first == m_first)
        return;
    m_first = first;
    syncScroll();
    m_plot->update();
}

void BarChart::setLabelAngle(int tenths)
{
    // Only a repaint is needed; layoutFor measures the room for the turned labels on each paint.
    m_angle = tenths;
    m_plot->update();
}

void BarChart::syncScroll()
{
    // Clamps again because the group count or the window may have shrunk since m_first was set.
    m_first = std::clamp(m_first, 0, std::max(0, groupCount() - m_window));
    const QSignalBlocker block(m_scroll);
    m_scroll->setRange(0, std::max(0, groupCount() - m_window));
    m_scroll->setPageStep(m_window);
    m_scroll->setSingleStep(1);
    m_scroll->setValue(m_first);
}

BarChart::Layout BarChart::layoutFor(const QSize &size) const
{
    Layout L;
    const QFontMetricsF fm(font());
    const int count = groupCount();

    // The full vertical extent of both series, zero included.
    double lo = 0, hi = 0;
    // lo and hi start at 0, so zero is always inside the axis range.
    for (const Series *s : {&m_red, &m_green}) {
        for (const StatsPoint &pt : s->points) {
            lo = std::min(lo, pt.y);
            hi = std::max(hi, pt.y);
        }
    }
    // With no points or all zeros the span would be 0, and niceStep needs a positive span.
    if (hi - lo <= 0)
        hi = lo + 1;
    const double step = niceStep(hi - lo);
    // Example: lo 0, hi 37, step 10 give yMin 0 and yMax 40. 40 − 37 = 3 is under half a step, so
    // yMax grows to 50.
    L.yMin = std::floor(lo / step) * step;
    L.yMax = std::ceil(hi / step) * step;
    // Room for the marks above the highest bar and below the lowest.
    if (L.yMax - hi < step / 2)
        L.yMax += step;
    if (lo < 0 && lo - L.yMin < step / 2)
        L.yMin -= step;
    // The step/1000 tolerance keeps the last tick despite rounding in the repeated additions.
    // Near-zero sums are snapped to exactly 0.
    for (double v = L.yMin; v <= L.yMax + step / 1000; v += step)
        L.ticks.append(std::abs(v) < step / 1000 ? 0.0 : v);

    double left = 0;
    for (double v : L.ticks)
        left = std::max(left, fm.horizontalAdvance(tickText(v, step)));
    // The 14 px includes the 8 px gap render leaves between the tick text and the axis.
    left += 14;

    // End is exclusive; the last page may hold fewer groups than the window.
    const int last = std::min(count, m_first + m_window);
    // Tenths of a degree to radians: the default 300 is 30°.
    const double angle = m_angle / 10.0 * kPi / 180.0;
    double below = fm.height();
    for (int i = m_first; i < last; ++i) {
        const QString label = i < m_red.points.size() ? m_red.points[i].label : m_green.points[i].label;
        const double w = fm.horizontalAdvance(label);
        // Vertical extent of a turned label: w·|sin| + h·|cos|. At 30° a label 80 px wide and 16
        // px high needs 40 + 13.9 ≈ 54 px.
        below = std::max(below, w * std::abs(std::sin(angle)) + fm.height() * std::abs(std::cos(angle)));
    }
    // The label band never takes more than 45% of the height.
    below = std::min(below + 10, size.height() * 0.45);
    const double top = fm.height() * 1.6 + 6;
    const double right = 16;
    // Width and height are at least 1 px, so yToPixel and the column width stay finite on a tiny
    // widget.
    L.plot = QRectF(left, top, std::max(1.0, size.width() - left - right), std::max(1.0, size.height() - top - below));

    // Columns are sized by the window, not by the groups shown, so a short last page keeps the
    // same bar widths.
    const double cw = L.plot.width() / m_window;
    const double zero = L.yToPixel(0);
    auto bar = [&](double x0, double v) {
        const double y = L.yToPixel(v);
        // Each bar runs between its value and the zero line, so negative values hang below it and
        // a zero value gives an empty-height rect.
        return QRectF(QPointF(x0, std::min(y, zero)), QPointF(x0 + cw * kBarShare, std::max(y, zero)));
    };
    for (int i = m_first; i < last; ++i) {
        Layout::Group g;
        g.index = i;
        // Example: plot left 50, cw 40, third visible group (i − m_first = 2) has its centre at 50
        // + 2.5·40 = 150.
        const double centre = L.plot.left() + (i - m_first + 0.5) * cw;
        const double red = i < m_red.points.size() ? m_red.points[i].y : 0;
        const double green = i < m_green.points.size() ? m_green.points[i].y : 0;
        g.label = i < m_red.points.size() ? m_red.points[i].label : m_green.points[i].label;
        g.red = bar(centre - cw * kBarShare, red);
        g.green = bar(centre, green);
        g.labelAnchor = QPointF(centre, L.plot.bottom() + 4);
        L.groups.append(g);
    }
    return L;
}

QList<BarChart::Mark> BarChart::marksFor(const QSize &size) const
{
    // Each over (or under) its bar, then moved past the marks before it
    // where they would cover one another.
    const Layout L = layoutFor(size);
    const QFontMetricsF fm(font());
    QList<Mark> marks;
    QList<QRectF> wanted;
    QList<bool> upward;
    auto mark = [&](const Series &s, const Layout::Group &g, const QRectF &barRect) {
        // A group past the end of this series gets no mark.
        if (g.index >= s.points.size())
            return;
        const double v = s.points[g.index].y;
        // An empty filter marks every value.
        if (s.marked && !s.marked(v))
            return;
        const QString text = BarMarkText(v);
        const double w = fm.horizontalAdvance(text) + 8, h = fm.height() + 2;
        const double x = barRect.center().x();
        const QPointF tip(x, v < 0 ? barRect.bottom() : barRect.top());
        // The box anchor sits 6 px right of the bar's centre and 8 px past its end, away from the
        // bar.
        const QPointF at(x + 6, v < 0 ? tip.y() + 8 : tip.y() - 8);
        marks.append({tip, text, QRectF(), v >= 0});
        // A positive value's box ends at the anchor (it sits above it); a negative value's box
        // starts there (below it).
        wanted.append(QRectF(at.x() - w / 2, v < 0 ? at.y() : at.y() - h, w, h));
        upward.append(v >= 0);
    };
    for (const Layout::Group &g : L.groups) {
        mark(m_red, g, g.red);
        mark(m_green, g, g.green);
    }
    // The area is the whole widget, so marks may spill outside the plot rectangle but not off the
    // widget. boxes has one entry per mark.
    const QList<QRectF> boxes = PlaceMarks(wanted, upward, QRectF(QPointF(0, 0), QSizeF(size)));
    for (int i = 0; i < marks.size(); ++i)
        marks[i].box = boxes[i];
    return marks;
}

void BarChart::render(QPainter &p, const QSize &size) const
{
    p.save();
    p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
    p.setFont(font());
    // Antialiasing off keeps the 1 px grid lines and bar edges sharp; text stays smoothed.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const Layout L = layoutFor(size);
    const QFontMetricsF fm(font());
    // The step is recovered from the first two ticks, because tickText needs it for the decimals.
    const double step = L.ticks.size() > 1 ? L.ticks[1] - L.ticks[0] : 1;

    // Left axis: grid lines and marks.
    for (double v : L.ticks) {
        const double y = L.yToPixel(v);
        p.setPen(QPen(QColor(0xD0, 0xD0, 0xD0), 1, Qt::DotLine));
        p.drawLine(QPointF(L.plot.left(), y), QPointF(L.plot.right(), y));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, y - fm.height() / 2, L.plot.left() - 8, fm.height()), Qt::AlignRight | Qt::AlignVCenter,
                   tickText(v, step));
    }
    p.setPen(Qt::black);
    p.drawLine(L.plot.topLeft(), L.plot.bottomLeft());
    p.drawLine(L.plot.bottomLeft(), L.plot.bottomRight());
    // The zero line is drawn only when negatives exist; otherwise the bottom axis already lies at
    // zero.
    if (L.yMin < 0) {
        const double zero = L.yToPixel(0);
        p.drawLine(QPointF(L.plot.left(), zero), QPointF(L.plot.right(), zero));
    }

    // Bars, then their marks over them.
    p.save();
    // The clip reaches 1 px past the plot's top and bottom, so bars that end on the axes are not
    // trimmed.
    p.setClipRect(L.plot.adjusted(0, -1, 0, 1));
    for (const Layout::Group &g : L.groups) {
        p.fillRect(g.red, m_red.color);
        p.fillRect(g.green, m_green.color);
    }
    p.restore();
    // The lines to the bars first, so that no line crosses another mark.
    const QList<Mark> marks = marksFor(size);
    p.setPen(Qt::black);
    for (const Mark &m : marks)
        if (!m.box.isEmpty())
            p.drawLine(m.tip, QPointF(m.box.center().x(), m.upward ? m.box.bottom() : m.box.top()));
    // The brush set here also fills each rounded box.
    p.setBrush(kMarkBack);
    for (const Mark &m : marks) {
        if (m.box.isEmpty())
            continue;
        p.drawRoundedRect(m.box, 3, 3);
        p.drawText(m.box, Qt::AlignCenter, m.text);
    }

    // Group labels, turned about their anchor under the axis.
    p.setPen(Qt::black);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (const Layout::Group &g : L.groups) {
        const double w = fm.horizontalAdvance(g.label), h = fm.height();
        p.save();
        p.translate(g.labelAnchor);
        // Any whole number of turns draws the label level, centred under the anchor.
        if (m_angle % 3600 == 0) {
            p.drawText(QRectF(-w / 2, 0, w, h), Qt::AlignCenter, g.label);
        } else {
            // QPainter turns clockwise for positive angles, so the sign is flipped to turn
            // counter-clockwise. A positive angle ends the text at the anchor; a negative one
            // starts it there.
            p.rotate(-m_angle / 10.0);
            if (m_angle > 0)
                p.drawText(QRectF(-w, -h / 2, w, h), Qt::AlignRight | Qt::AlignVCenter, g.label);
            else
                p.drawText(QRectF(0, -h / 2, w, h), Qt::AlignLeft | Qt::AlignVCenter, g.label);
        }
        p.restore();
    }
    p.restore();
}

QImage BarChart::picture() const
{
    // Uses the plot widget's current size.
    QImage image(m_plot->size(), QImage::Format_RGB32);
    QPainter p(&image);
    render(p, image.size());
    return image;
}

bool BarChart::saveBitmap(const QString &path) const
{
    // Returns what QImage::save reports, false when the file cannot be written.
    return picture().save(path, "BMP");
}

} // namespace vemo::ledger
