#pragma once

// The bar chart of the statistics pages: two series of bars over the same
// groups (red left of each group's centre, green right of it), a window of
// a few groups at a time with a scroll bar under it, value marks, and the
// group labels turned by an angle. Drawn with QPainter, without animation.

#include "statsquery.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

class QScrollBar;

namespace vemo::ledger {

class BarChart;

// The plot: what the chart draws and what its picture shows.
class BarChartPlot : public QWidget {
    Q_OBJECT
public:
    explicit BarChartPlot(BarChart *chart, QWidget *parent);
    QSize sizeHint() const override { return {800, 480}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    BarChart *m_chart;
};

class BarChart : public QWidget {
    Q_OBJECT
public:
    struct Series {
        QColor color;
        QList<StatsPoint> points;
        // Which values get a mark; every value when empty.
        std::function<bool(double)> marked;
    };

    // Where each visible group is drawn.
    struct Layout {
        QRectF plot;        // the area inside the axes
        double yMin = 0, yMax = 1;
        QList<double> ticks; // values of the left axis marks
        struct Group {
            int index = 0;  // X of the points
            QString label;
            QRectF red, green; // the bars (empty height for a zero value)
            QPointF labelAnchor; // the axis point under the group's centre
        };
        QList<Group> groups;
        double yToPixel(double v) const;
    };

    explicit BarChart(QWidget *parent = nullptr);

    static constexpr int kDefaultWindow = 12;

    void setSeries(const Series &red, const Series &green);
    void clear();
    int groupCount() const;
    const Series &redSeries() const { return m_red; }
    const Series &greenSeries() const { return m_green; }

    // The visible window: how many groups, and the first of them.
    int windowSize() const { return m_window; }
    void setWindowSize(int groups); // at least 1
    void widen() { setWindowSize(m_window + 1); }
    void narrow() { setWindowSize(m_window - 1); }
    int firstGroup() const { return m_first; }
    void setFirstGroup(int index);
    QScrollBar *scrollBar() const { return m_scroll; }

    // Angle of the group labels in tenths of a degree, counter-clockwise.
    void setLabelAngle(int tenths);
    int labelAngle() const { return m_angle; }

    BarChartPlot *plot() const { return m_plot; }
    Layout layoutFor(const QSize &size) const;
    // The value marks of the visible groups: the bar's end they point at,
    // their text and box (empty for a mark left out, having no free place).
    struct Mark {
        QPointF tip;
        QString text;
        QRectF box;
        bool upward = true;
    };
    QList<Mark> marksFor(const QSize &size) const;
    void render(QPainter &p, const QSize &size) const;
    // The plot as a picture of its size on screen, and saved as a BMP file.
    QImage picture() const;
    bool saveBitmap(const QString &path) const;

private:
    void syncScroll();

    Series m_red, m_green;
    int m_window = kDefaultWindow;
    int m_first = 0;
    int m_angle = 300;
    BarChartPlot *m_plot;
    QScrollBar *m_scroll;
};

// The text of a value mark: up to 9 significant digits.
QString BarMarkText(double value);

// Where the value marks go, in drawing order: each wanted box, moved away
// from its bar (up for a value above zero, down for one below) past the
// marks placed before it, so none covers another; an empty box for a mark
// that finds no free place within `area`.
QList<QRectF> PlaceMarks(const QList<QRectF> &wanted, const QList<bool> &upward, const QRectF &area);

} // namespace vemo::ledger
