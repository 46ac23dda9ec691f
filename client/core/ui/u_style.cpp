#include "u_style.h"

#include "datagrid.h"
#include "fontheight.h"
#include "titlestrip.h"
#include "vemowidgets.h"
#include "xLogger.h"

#include "gridlayout.h"
#include "u_data.h"

#include "inifile.h"
#include "textutil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

QString g_logFolder;

const char *const kBaseSize = "vemoBaseSize";   // QSizeF: window size at zoom 1
const char *const kSetSize = "vemoSetSize";     // QSize: the size last set
const char *const kFactor = "vemoFactor";       // double: the zoom last applied
const char *const kBaseMin = "vemoBaseMin";     // QSize: minimum size at zoom 1
const char *const kBaseMax = "vemoBaseMax";     // QSize: maximum size at zoom 1
const char *const kBaseRow = "vemoBaseRow";     // int: grid row height at zoom 1
const char *const kBaseTitle = "vemoBaseTitle"; // int: grid title height at zoom 1
const char *const kBaseCols = "vemoBaseCols";   // QVariantList: grid column widths at zoom 1
const char *const kFontHeight = "vemoFontHeight"; // int: the cell height last set
const char *const kWidest = "vemoWidestValues";   // QVariantMap: field -> widest text of its column

int scaled(double v, double bei)
{
    return int(vemo::roundHalfEven(v * bei));
}

int scaledLimit(int v, double bei)
{
    if (v <= 0 || v >= QWIDGETSIZE_MAX)
        return v;
    return std::min<int>(scaled(v, bei), QWIDGETSIZE_MAX);
}

QRect workArea(QWidget *w)
{
    QScreen *s = w->screen();
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
}

QPointer<QWidget> g_mainWindow;

QWidget *mainWindowFor(QWidget *w)
{
    return g_mainWindow != w ? g_mainWindow.data() : nullptr;
}

void centreOn(QWidget *w, const QRect &area)
{
    const QSize sz = w->frameGeometry().size();
    w->move(area.x() + (area.width() - sz.width()) / 2, area.y() + (area.height() - sz.height()) / 2);
}

void centreOnMainWindow(QWidget *w)
{
    if (QWidget *mainWin = mainWindowFor(w))
        centreOn(w, mainWin->frameGeometry());
    else
        centreOn(w, workArea(w));
}

// Minimum and maximum sizes from their values at zoom 1.
void scaleLimits(QWidget *w, double bei)
{
    if (!w->property(kBaseMin).isValid()) {
        w->setProperty(kBaseMin, w->minimumSize());
        w->setProperty(kBaseMax, w->maximumSize());
    }
    const QSize mn = w->property(kBaseMin).toSize();
    const QSize mx = w->property(kBaseMax).toSize();
    if (mn.width() > 0 || mn.height() > 0)
        w->setMinimumSize(scaledLimit(mn.width(), bei), scaledLimit(mn.height(), bei));
    if (mx.width() < QWIDGETSIZE_MAX || mx.height() < QWIDGETSIZE_MAX)
        w->setMaximumSize(scaledLimit(mx.width(), bei), scaledLimit(mx.height(), bei));
}

// Height the control has after scaling: its fixed height when it has one.
int newHeightOf(QWidget *w)
{
    return w->minimumHeight() == w->maximumHeight() ? w->minimumHeight() : w->height();
}

// Inside another window, or inside a control that styles its own insides.
bool insideSelfStyled(QWidget *w, QWidget *window)
{
    for (QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
        if (p->isWindow() || dynamic_cast<DisplayStyled *>(p) || qobject_cast<QAbstractItemView *>(p))
            return true;
    }
    return false;
}

bool gridLayoutSaved(const QWidget *grid)
{
    // The grid's section is named after the grid (or the widget that wraps it).
    QString name = grid->objectName();
    if (name.isEmpty() && grid->parentWidget())
        name = grid->parentWidget()->objectName();
    return !name.isEmpty() && vemo::gridLayoutSaved(vemo::gridLayoutPath(QStringLiteral("gridset")), name);
}

// The width a title needs: its text in the header's font between the
// header's margins, and the sort marker where it stands.
int titleWidthFor(const QHeaderView *titles, int logical)
{
    const QFontMetrics fm(titles->font());
    const int margin = titles->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles);
    const QString title = titles->model() ? titles->model()->headerData(logical, Qt::Horizontal).toString() : QString();
    int width = fm.horizontalAdvance(title) + 2 * margin + 2;
    if (titles->isSortIndicatorShown() && titles->sortIndicatorSection() == logical)
        width += fm.height() + margin;
    return width;
}

void styleGrid(QTableView *grid, const DisplayStyle &st)
{
    QHeaderView *rows = grid->verticalHeader();
    QHeaderView *titles = grid->horizontalHeader();
    if (!grid->property(kBaseRow).isValid()) {
        grid->setProperty(kBaseRow, rows->defaultSectionSize());
        grid->setProperty(kBaseTitle, titles->minimumHeight());
    }
    rows->setDefaultSectionSize(scaled(grid->property(kBaseRow).toInt(), st.bei));
    const int title = grid->property(kBaseTitle).toInt();
    if (title > 0)
        titles->setMinimumHeight(scaled(title, st.bei));
    setPixelFont(grid, st.font, st.h);
    // The headers paint on their viewports, which a style sheet above the
    // grid keeps from inheriting the header's font: they get theirs.
    for (QWidget *w : {static_cast<QWidget *>(rows), rows->viewport()})
        setPixelFont(w, st.font, st.h);
    for (QWidget *w : {static_cast<QWidget *>(titles), titles->viewport()})
        setPixelFont(w, st.font, st.h + 4);
    if (!gridLayoutSaved(grid)) {
        QVariantList base = grid->property(kBaseCols).toList();
        const int n = titles->count();
        // A hidden section reads as 0 wide: its width is the grid column's.
        const auto *columns = qobject_cast<const vemo::DataGrid *>(grid->parentWidget());
        for (int i = int(base.size()); i < n; ++i)
            base.append(titles->isSectionHidden(i) && columns ? columns->column(i).width : titles->sectionSize(i));
        grid->setProperty(kBaseCols, base);
        QVariantMap widest = grid->property(kWidest).toMap();
        if (widest.isEmpty() && grid->parentWidget())
            widest = grid->parentWidget()->property(kWidest).toMap();
        for (int i = 0; i < n; ++i) {
            // A data grid's column by its field, a plain view's by its title.
            const QString field = columns && i < columns->columnCount()
                ? columns->column(i).field
                : grid->model() ? grid->model()->headerData(i, Qt::Horizontal).toString() : QString();
            int width = scaledColumnWidth(base.at(i).toInt(), st.fontsize, st.bei);
            if (const auto it = widest.constFind(field); it != widest.constEnd())
                width = std::max(width, cellWidthFor(grid, it->toString()));
            width = std::max(width, titleWidthFor(titles, i));
            titles->resizeSection(i, width);
        }
    }
    grid->viewport()->update();
}

void styleToolButton(QToolButton *b, const DisplayStyle &st)
{
    if (b->minimumHeight() == b->maximumHeight() && b->minimumHeight() > 0) {
        const int side = scaled(newHeightOf(b), 0.78);
        b->setIconSize(QSize(side, side));
    }
    setPixelFont(b, st.font, st.h);
}

void styleButton(StyledButton *b, const DisplayStyle &st)
{
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, QColor(0x72, 0x72, 0x72));
    b->setPalette(pal);
    setPixelFont(b, st.font, scaled(st.h, 0.7));
}

// The class rules: the first that matches only.
void styleByClass(QWidget *w, const DisplayStyle &st)
{
    if (auto *grid = qobject_cast<QTableView *>(w))
        styleGrid(grid, st);
    else if (auto *tb = qobject_cast<QToolButton *>(w))
        styleToolButton(tb, st);
    else if (auto *self = dynamic_cast<DisplayStyled *>(w))
        self->applyDisplayStyle(st);
    else if (auto *strip = qobject_cast<vemo::TitleStrip *>(w))
        setPixelFont(strip->captionLabel(), QStringLiteral("Segoe UI"), st.h + 3);
    else if (auto *sb = qobject_cast<StyledButton *>(w))
        styleButton(sb, st);
}

// The font of the message boxes, input boxes, popup menus and file dialogs:
// windows of their own that no styling reaches. Set for those classes only,
// so that other controls keep the sizes their windows give them. A message
// box is made as wide as its window title in the title bars' font, which
// is the display font too, so the window manager's title shows whole.
void applyApplicationFont(const DisplayStyle &st)
{
    static const char *const classes[] = {"QMessageBox", "QInputDialog", "QMenu", "QFileDialog",
                                          "QMdiSubWindowTitleBar"};
    bool changed = false;
    for (const char *cls : classes) {
        QFont f = QApplication::font();
        if (!st.font.isEmpty())
            f.setFamily(st.font);
        f = vemo::fontWithHeight(f, st.h);
        if (f != QApplication::font(cls)) {
            QApplication::setFont(f, cls);
            changed = true;
        }
    }
    if (!changed)
        return;
    // Those already polished (a window's popup menu) keep the font they
    // resolved until told again.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->testAttribute(Qt::WA_SetFont))
            continue;
        for (const char *cls : classes) {
            if (top->inherits(cls)) {
                top->setFont(QFont());
                break;
            }
        }
    }
}

// Every control the window holds, as step 5 of the styling.
void styleControls(QWidget *window, const DisplayStyle &st)
{
    const QList<QWidget *> controls = window->findChildren<QWidget *>();
    QList<QWidget *> styled;
    for (QWidget *c : controls) {
        if (c->isWindow() || insideSelfStyled(c, window))
            continue;
        scaleLimits(c, st.bei);
        setPixelFont(c, st.font, st.h);
        styled.append(c);
    }
    for (QWidget *c : styled)
        styleByClass(c, st);
}

} // namespace

void SetMainWindow(QWidget *window)
{
    g_mainWindow = window;
}

QWidget *MainWindow()
{
    return g_mainWindow.data();
}

double effectiveZoom(double bei)
{
    return (bei > 0 && std::isfinite(bei)) ? bei : 1.0;
}

int scaledColumnWidth(int width, int fontsize, double bei)
{
    return scaled(width, effectiveZoom(bei) * fontsize / kColumnBaseHeight);
}

void SetColumnsWidestValues(QWidget *grid, const QHash<QString, QString> &widest)
{
    if (!grid)
        return;
    QVariantMap map;
    for (auto it = widest.constBegin(); it != widest.constEnd(); ++it)
        map.insert(it.key(), it.value());
    grid->setProperty(kWidest, map);
}

int cellWidthFor(const QWidget *view, const QString &text)
{
    // The item delegate's text margins on both sides, the grid line, and a
    // pixel or two for the fractions the laid-out text may have beyond its
    // rounded advance.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return int(std::ceil(QFontMetricsF(view->font()).horizontalAdvance(text))) + 2 * margin + 3;
}

int scaledFontHeight(int fontsize, double bei)
{
    return scaled(fontsize, effectiveZoom(bei));
}

QString styleLogFolder()
{
    return g_logFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_logFolder;
}

void setStyleLogFolder(const QString &folder)
{
    g_logFolder = folder;
}

void setPixelFont(QWidget *w, const QString &family, int height)
{
    QFont f = w->font();
    if (!family.isEmpty())
        f.setFamily(family);
    if (height > 0) {
        f = vemo::fontWithHeight(f, height);
        w->setProperty(kFontHeight, height);
    }
    w->setFont(f);
}

int fontHeightOf(const QWidget *w)
{
    const QVariant set = w->property(kFontHeight);
    return set.isValid() ? set.toInt() : QFontMetrics(w->font()).height();
}

void centreOnScreen(QWidget *w)
{
    if (!w)
        return;
    const QRect area = workArea(w);
    // Larger than the work area: held to it, so its title strip and tools
    // stay on the screen. A size the styling set stays the styling's, so the
    // next styling goes on from the base size.
    const QSize frameExtra = w->frameGeometry().size() - w->size();
    const QSize fit = w->size().boundedTo(area.size() - frameExtra);
    if (fit != w->size()) {
        const bool styledSize = w->property(kSetSize).toSize() == w->size();
        w->resize(fit);
        if (styledSize)
            w->setProperty(kSetSize, w->size());
    }
    centreOn(w, area);
    // A window that its minimum keeps larger shows its top left corner.
    const QRect frame = w->frameGeometry();
    const QPoint topLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
                         std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    if (topLeft != frame.topLeft())
        w->move(topLeft);
}

void ApplyDisplaySettings(QWidget *window, const DisplaySettings &settings)
{
    if (!window)
        return;
    const double bei = effectiveZoom(settings.bei);
    const DisplayStyle st{settings.font, scaledFontHeight(settings.fontsize, bei), bei, settings.fontsize};
    TxLogger log(styleLogFolder());
    const QString tag = window->objectName();

    log.Log(QStringLiteral("%1-%2").arg(window->width()).arg(workArea(window).width()), tag);

    setPixelFont(window, st.font, st.h);

    // The window from its size at zoom 1; a size the user set since the
    // last styling becomes the new base.
    // last styling becomes the new base; one that its controls' minimum
    // made larger (a page opened since) is still the size that was set.
    const QSize current = window->size();
    const QSize set = window->property(kSetSize).toSize();
    const QSize held = set.expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    QSizeF base;
    if (window->property(kBaseSize).isValid() && (current == set || current == held))
        base = window->property(kBaseSize).toSizeF();
    else if (window->property(kFactor).isValid())
        base = QSizeF(current) / window->property(kFactor).toDouble();
    else
        base = QSizeF(current);
    window->setProperty(kBaseSize, base);
    scaleLimits(window, bei);
    const QSize target(scaled(base.width(), bei), scaled(base.height(), bei));
    window->resize(target);
    centreOnMainWindow(window);

    log.Log(QString::number(window->width()), tag);
    styleControls(window, st);
    // The controls' sizes before their styling may have held the window
    // (a layout's minimum): now that they have theirs, it takes its own.
    if (QLayout *layout = window->layout())
        layout->activate();
    if (window->size() != target) {
        window->resize(target);
        centreOnMainWindow(window);
    }
    window->setProperty(kSetSize, window->size());
    window->setProperty(kFactor, bei);
    applyApplicationFont(st);
    log.Log(QString::number(window->width()), tag);
}

void ApplyDisplaySettingsToControls(QWidget *window, const DisplaySettings &settings)
{
    if (!window)
        return;
    const double bei = effectiveZoom(settings.bei);
    styleControls(window,
                  DisplayStyle{settings.font, scaledFontHeight(settings.fontsize, bei), bei, settings.fontsize});
}

DisplaySettings sessionDisplaySettings()
{
    DisplaySettings s;
    if (sysmain) {
        s.font = sysmain->font;
        s.fontsize = sysmain->fontsize;
        s.bei = sysmain->bei;
    }
    return s;
}

void ApplyDisplaySettings(QWidget *window)
{
    ApplyDisplaySettings(window, sessionDisplaySettings());
}
