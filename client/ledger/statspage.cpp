/*
 * Builds one statistics screen from a StatsDescription: a filter bar, a tab widget holding a bar
 * chart and a summed grid over an in-memory dataset, a hidden two-condition panel and a popup
 * menu. A search reads the boxes into a StatsQuery, checks the dates through StatsRangeRule, hides
 * columns by direction, and hands the request lines to the shared sender or to SendLedgerRequest.
 * The reply comes back through ChartDone, which refills the dataset and both chart series from the
 * same items. The first show runs a plain search over the 30-day range that FormCreate sets.
 */
#include "statspage.h"
#include "u_main.h"

#include "barchart.h"
#include "clock.h"
#include "conditionpanel.h"
#include "datagrid.h"
#include "dataset.h"
#include "decimal.h"
#include "dialogs.h"
#include "ledgerlist.h"
#include "ledgerwidgets.h"
#include "popupitem.h"
#include "u_data.h"
#include "u_style.h"

#include <QAction>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace vemo::ledger {

namespace {

const QColor kRed(0xFF, 0x00, 0x00);   // clRed
const QColor kGreen(0x00, 0x80, 0x00); // clGreen

// A function-local static, so one sender is shared by every StatsPage. It starts empty, and while
// it is empty send uses the session request instead.
StatsPage::Sender &querySender()
{
    static StatsPage::Sender s;
    return s;
}

} // namespace

// Replaces the sender for all pages at once; passing an empty function restores the default path.
void StatsPage::SetSender(Sender s)
{
    querySender() = std::move(s);
}

StatsPage::StatsPage(const StatsDescription &description, QWidget *parent) : QWidget(parent), m_d(description)
{
    setObjectName(m_d.objectName);
    SetUpPageWindow(this, false);
    auto *page = new QVBoxLayout(this);
    // What a large font makes wider than the page area is cut at the page's
    // edge; it never makes the main window wider than its screen.
    setMinimumWidth(1);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("filterBar"));
    // The panel opened by Edt_keyButtonClick is placed at y 56, just under this bar, so the two
    // heights must stay equal.
    top->setFixedHeight(56);
    auto *bar = new QHBoxLayout(top);
    bar->setContentsMargins(10, 8, 10, 8);
    bar->setSpacing(6);
    com_group = new QComboBox(top);
    com_group->setObjectName(QStringLiteral("com_group"));
    com_group->addItems(m_d.groupings);
    // startGrouping is an index into groupings; both descriptions start at 3.
    com_group->setCurrentIndex(m_d.startGrouping);
    filterLabel = new QLabel(QStringLiteral("筛选："), top);
    com_fs2z = new QComboBox(top);
    com_fs2z->setObjectName(QStringLiteral("com_fs2z"));
    com_fs2z->addItems(m_d.directions);
    com_fs2z->setCurrentIndex(0);
    date_s = new DateBox(top);
    date_s->setObjectName(QStringLiteral("date_s"));
    date_e = new DateBox(top);
    date_e->setObjectName(QStringLiteral("date_e"));
    Edt_key = new ButtonEdit(top);
    Edt_key->setObjectName(QStringLiteral("Edt_key"));
    Edt_key->setMaxLength(80);
    Edt_key->setPlaceholderText(QStringLiteral("关键字模糊查询"));
    // Its natural width where there is room; narrower rather than pushing
    // the date boxes and buttons off a page at a large font.
    Edt_key->setMinimumWidth(100);
    btn_search = new QPushButton(QStringLiteral("查询"), top);
    btn_search->setObjectName(QStringLiteral("btn_search"));
    btn_more = new QPushButton(QStringLiteral("更多"), top);
    btn_more->setObjectName(QStringLiteral("btn_more"));
    // The drop-downs give up width before the date boxes do.
    for (QComboBox *c : {com_group, com_fs2z})
        c->setMinimumWidth(100);
    for (QWidget *w : std::initializer_list<QWidget *>{com_group, filterLabel, com_fs2z, date_s})
        bar->addWidget(w);
    bar->addWidget(new QLabel(QStringLiteral("~"), top));
    // The "~" label is added between the two loops so it sits between the start and end date
    // boxes.
    for (QWidget *w : std::initializer_list<QWidget *>{date_e, Edt_key, btn_search, btn_more})
        bar->addWidget(w);
    bar->addStretch(1);
    page->addWidget(top);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { width: 150px; height: 28px; }"));

    auto *chartTab = new QWidget(PageControl1);
    auto *chartLayout = new QVBoxLayout(chartTab);
    chartLayout->setContentsMargins(4, 4, 4, 4);
    auto *tools = new QHBoxLayout;
    angleLabel = new QLabel(QStringLiteral("图表底部文字旋转角度调整"), chartTab);
    SpinEdit1 = new QSpinBox(chartTab);
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // The spin box value goes straight to Chart1->setLabelAngle, both here at start and on every
    // change.
    SpinEdit1->setRange(-3600, 3600);
    SpinEdit1->setSingleStep(10);
    SpinEdit1->setValue(300);
    btn_more1 = new QPushButton(QStringLiteral("缩小"), chartTab);
    btn_more2 = new QPushButton(QStringLiteral("放大"), chartTab);
    btn_more3 = new QPushButton(QStringLiteral("图表另存为图片"), chartTab);
    for (QWidget *w : std::initializer_list<QWidget *>{angleLabel, SpinEdit1, btn_more1, btn_more2, btn_more3})
        tools->addWidget(w);
    tools->addStretch(1);
    chartLayout->addLayout(tools);
    Chart1 = new BarChart(chartTab);
    Chart1->setObjectName(QStringLiteral("Chart1Panel"));
    chartLayout->addWidget(Chart1, 1);
    PageControl1->addTab(chartTab, QStringLiteral("图表统计"));

    dataset = new MemDataset(this);
    // Only the income-expense page gets the first dataset name; any other objectName gets the
    // second.
    dataset->setObjectName(m_d.objectName == QLatin1String("F_jzbtj") ? QStringLiteral("cds_jzbtj")
                                                                       : QStringLiteral("cds_ysyftj"));
    dataset->addField(QStringLiteral("xtitle"), FieldType::String);
    for (const QString &f : m_d.amountFields)
        dataset->addField(f, FieldType::Currency);
    if (m_d.balanceField) {
        // Only the income-expense page has this column. Expenses arrive negative, so the sum is
        // the difference: 500 + (-120) gives 380. The two values go through vemo::Decimal before
        // the result is turned back into a double.
        dataset->addCalcField(QStringLiteral("yumoney"), FieldType::Currency, QString(),
                              [](const MemDataset &ds, int row) {
                                  const vemo::Decimal sum =
                                      vemo::Decimal::fromDouble(ds.value(row, QStringLiteral("srmoney")).toDouble())
                                      + vemo::Decimal::fromDouble(ds.value(row, QStringLiteral("zcmoney")).toDouble());
                                  return QVariant(sum.toDouble());
                              });
    }
    // Every field, calculated ones included, must be added before the dataset is opened.
    dataset->open();
    grid = new DataGrid(PageControl1);
    // Each amount column, and yumoney when present, is sized for the widest amount text before the
    // grid gets its dataset and columns.
    QHash<QString, QString> widest;
    for (const QString &f : m_d.amountFields)
        widest.insert(f, WidestAmountText());
    if (m_d.balanceField)
        widest.insert(QStringLiteral("yumoney"), WidestAmountText());
    SetColumnsWidestValues(grid, widest);
    grid->setObjectName(m_d.gridName);
    grid->setDataset(dataset);
    QList<GridColumn> columns;
    for (const StatsColumn &c : m_d.columns) {
        GridColumn g;
        g.field = c.field;
        g.title = c.title;
        g.width = c.width;
        // Every column except the label is summed in the footer; the label column shows "合计："
        // there instead.
        g.sum = c.field != QLatin1String("xtitle");
        columns.append(g);
    }
    grid->setColumns(columns);
    grid->setFooterLabel(QStringLiteral("xtitle"), QStringLiteral("合计："));
    grid->setFooterVisible(true);
    grid->setFooterColor(Qt::yellow);
    grid->view()->verticalHeader()->setDefaultSectionSize(36);
    grid->header()->setFixedHeight(36);
    grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    PageControl1->addTab(grid, QStringLiteral("列表统计"));
    // The list tab is current at start; MenuItem2 and MenuItem3 switch between index 0 and index
    // 1.
    PageControl1->setCurrentIndex(1);
    page->addWidget(PageControl1, 1);

    ConditionPanelConfig panel;
    panel.secondPlaceholder = QStringLiteral("请选择更多查询条件");
    // The panel captions keep the order of keyMap, which is also handed over whole for the
    // caption-to-key lookup.
    for (const auto &[caption, key] : m_d.keyMap)
        panel.captions << caption;
    panel.keyMap = m_d.keyMap;
    Group_search = new ConditionPanel(panel, this);
    Group_search->setObjectName(QStringLiteral("Group_search"));
    // Hidden at start. advancedOpen reads this visibility, so hiding and showing the panel is what
    // switches the page between plain and advanced search.
    Group_search->hide();

    Pop_gridset = new QMenu(this);
    Pop_gridset->setObjectName(QStringLiteral("Pop_gridset"));
    MenuItem1 = Pop_gridset->addAction(QStringLiteral("导出Excel表格"));
    MenuItem2 = Pop_gridset->addAction(QStringLiteral("查看统计图表"));
    MenuItem3 = Pop_gridset->addAction(QStringLiteral("查看统计列表"));
    applyPopupItemStyle(Pop_gridset);

    connect(btn_search, &QPushButton::clicked, this, [this] { btn_searchClick(); });
    connect(btn_more, &QPushButton::clicked, this, [this] { btn_moreClick(); });
    connect(Edt_key, &ButtonEdit::buttonClicked, this, [this] { Edt_keyButtonClick(); });
    connect(Group_search, &ConditionPanel::searchClicked, this, [this] { btn_hightClick(); });
    connect(Group_search, &ConditionPanel::closeClicked, this, [this] { SpeedButton1Click(); });
    connect(MenuItem1, &QAction::triggered, this, [this] { MenuItem1Click(); });
    connect(MenuItem2, &QAction::triggered, this, [this] { MenuItem2Click(); });
    connect(MenuItem3, &QAction::triggered, this, [this] { MenuItem3Click(); });
    connect(btn_more1, &QPushButton::clicked, this, [this] { btn_more1Click(); });
    connect(btn_more2, &QPushButton::clicked, this, [this] { btn_more2Click(); });
    connect(btn_more3, &QPushButton::clicked, this, [this] { btn_more3Click(); });
    connect(SpinEdit1, &QSpinBox::valueChanged, this, [this] { SpinEdit1Change(); });
    connect(com_group, &QComboBox::currentIndexChanged, this, [this] { com_groupChange(); });

    // Both series start with colours only and no points, until the first reply arrives.
    Chart1->setSeries({kRed, {}, {}}, {kGreen, {}, {}});
    Chart1->setLabelAngle(SpinEdit1->value());
    // Runs last because it reads the grid's column width after the display settings are applied.
    FormCreate();
}

void StatsPage::FormCreate()
{
    // sysmain may be null, in which case the grid keeps its font. The pixel size is held at 1 or
    // more, so a zero or negative setting still gives a valid font.
    if (sysmain) {
        QFont f = grid->font();
        f.setPixelSize(std::max(1, sysmain->fontsize));
        if (!sysmain->font.isEmpty())
            f.setFamily(sysmain->font);
        grid->setFont(f);
    }
    ApplyDisplaySettings(this);
    // Read after ApplyDisplaySettings so that fitLabelColumn treats the styled width as the label
    // column's upper bound.
    m_labelWidth = grid->columnWidth(QStringLiteral("xtitle"));
    // The filter catches viewport resizes so the label column is refitted whenever the visible
    // width changes.
    grid->view()->viewport()->installEventFilter(this);
    const QDate today = vemo::clock().now().date();
    date_e->setDate(today);
    // The default range is the 30 days up to today, which passes the 180-day by-day rule
    // unchanged.
    date_s->setDate(today.addDays(-30));
}

bool StatsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only viewport resizes are handled here; every event is still passed on to the base class.
    if (watched == grid->view()->viewport() && event->type() == QEvent::Resize)
        fitLabelColumn();
    return QWidget::eventFilter(watched, event);
}

void StatsPage::fitLabelColumn()
{
    const int label = grid->columnIndex(QStringLiteral("xtitle"));
    // If there is no xtitle column or no styled width, the label column is left alone.
    if (label < 0 || m_labelWidth <= 0)
        return;
    QHeaderView *titles = grid->header();
    int figures = 0;
    for (int i = 0; i < grid->columnCount(); ++i)
        if (i != label && !titles->isSectionHidden(i))
            figures += titles->sectionSize(i);
    const QFontMetrics fm(titles->font());
    // floor never exceeds m_labelWidth, which std::clamp needs. Example: styled width 300, title
    // 64 pixels plus height 16 gives floor 80. Three visible 200-pixel figure columns in a
    // 700-pixel viewport leave room 100, so the width becomes 100; a 600-pixel viewport leaves 0,
    // so it becomes 80; a 1000-pixel viewport leaves 400, so it becomes 300.
    const int floor = std::min(m_labelWidth, fm.horizontalAdvance(grid->columnTitle(label)) + fm.height());
    const int room = grid->view()->viewport()->width() - figures;
    grid->setColumnWidth(QStringLiteral("xtitle"), std::clamp(room, floor, m_labelWidth));
}

void StatsPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first show triggers one search; later shows, such as switching back to the page, do not
    // query again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void StatsPage::FormShow()
{
    btn_searchClick();
}

StatsQuery StatsPage::queryFromBoxes()
{
    StatsQuery q;
    q.grouping = com_group->currentIndex();
    q.ftype = fs2z;
    q.direction = com_fs2z->currentIndex();
    q.start = date_s->text();
    q.end = date_e->text();
    // Without sysmain, jzbnum and token are sent empty.
    q.jzbnum = sysmain ? sysmain->jzbnum : QString();
    q.keyword = Edt_key->text();
    q.token = sysmain ? sysmain->token : QString();
    q.t = RequestTimestamp();
    return q;
}

bool StatsPage::applyRangeRule()
{
    // Today is taken from vemo::clock, so an empty end box counts as today.
    const StatsRange r =
        StatsRangeRule(com_group->currentIndex(), date_s->text(), date_e->text(), vemo::clock().now().date());
    if (!r.refusal.isEmpty()) {
        dialogs().message(this, r.refusal);
        (r.endRefused ? date_e : date_s)->setFocus();
        return false;
    }
    if (r.corrected) {
        // The start box is rewritten here, before queryFromBoxes runs, so the corrected start is
        // the one sent. Both search methods call this first for that reason.
        dialogs().message(this, ByDayRangeMessage());
        date_s->setText(r.start);
    }
    return true;
}

void StatsPage::applyColumnChoice()
{
    const QStringList hidden = StatsHiddenFields(m_d, com_fs2z->currentIndex());
    // Only fields listed for one of the two directions are touched; other columns keep their
    // visibility. The visible figure widths change, so the label column is refitted afterwards.
    for (const QStringList *fields : {&m_d.firstDirectionFields, &m_d.secondDirectionFields}) {
        for (const QString &f : *fields)
            grid->setColumnVisible(f, !hidden.contains(f));
    }
    fitLabelColumn();
}

void StatsPage::send(const QStringList &lines)
{
    // A sender set through SetSender receives the lines in place of a network request, and
    // ChartDone is not called by this path.
    if (querySender()) {
        querySender()(this, lines);
        return;
    }
    // Without a test sender, the reply is delivered to ChartDone on this page.
    SendLedgerRequest(lines, TStringEvent(this, &StatsPage::ChartDone));
}

void StatsPage::btn_searchClick()
{
    // While the advanced panel is open, only its own search button may query.
    if (advancedOpen()) {
        dialogs().message(this, QStringLiteral("高级查询时，请点下面按钮"));
        return;
    }
    if (!applyRangeRule())
        return;
    applyColumnChoice();
    send(StatsPlainLines(m_d, queryFromBoxes()));
}

void StatsPage::btn_hightClick()
{
    if (!applyRangeRule())
        return;
    applyColumnChoice();
    // The conditions are stored in FXKey1 and FXKey2 as well as sent.
    FXKey1 = Group_search->firstCondition();
    FXKey2 = Group_search->secondCondition();
    StatsQuery q = queryFromBoxes();
    q.key1 = FXKey1;
    q.key2 = FXKey2;
    send(StatsAdvancedLines(m_d, q));
}

void StatsPage::ChartDone(const QString &reply)
{
    // A refused or unreadable reply leaves chart and list as they were, so
    // the two always show the same result.
    try {
        // A reply that is not ok shows its message and leaves the chart and list untouched.
        const ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            dialogs().message(this, env.message);
            return;
        }
        const auto items = env.data.find("items");
        // A reply without an "items" array is ignored without any message.
        if (items == env.data.end() || !items->is_array())
            return;
        // The chart points and the dataset rows come from the same items array, so bar i matches
        // list row i.
        const StatsChartPoints points = StatsPointsOf(m_d, *items);
        JsonItemsToDataset(*dataset, *items);
        BarChart::Series red{kRed, points.red, {}};
        // The green series marks only values above zero.
        BarChart::Series green{kGreen, points.green, [](double v) { return v > 0; }};
        Chart1->setSeries(red, green);
    } catch (const std::exception &) {
        // A reply the handler cannot read changes nothing.
    }
}

bool StatsPage::advancedOpen() const
{
    // Open means visible; the panel's visibility is the only state tracked for advanced mode.
    return !Group_search->isHidden();
}

void StatsPage::Edt_keyButtonClick()
{
    // Toggles the panel. Opening it clears the keyword and makes it read-only, so a stale keyword
    // is never mixed with advanced conditions; closing it makes the box editable again.
    Edt_key->clear();
    const bool open = !advancedOpen();
    Edt_key->setEditReadOnly(open);
    // Over the top right of the page, under the top bar.
    Group_search->move(std::max(0, width() - Group_search->width() - 10), 56);
    Group_search->setVisible(open);
    Group_search->raise();
}

void StatsPage::SpeedButton1Click()
{
    Group_search->hide();
    Edt_key->setEditReadOnly(false);
}

void StatsPage::btn_moreClick()
{
    // Opens the menu just below the button's bottom-left corner, in screen coordinates.
    Pop_gridset->popup(btn_more->mapToGlobal(btn_more->rect().bottomLeft()));
}

void StatsPage::MenuItem1Click()
{
    ExportGridToExcel(grid, m_d.exportTitle);
}

void StatsPage::MenuItem2Click()
{
    PageControl1->setCurrentIndex(0);
}

void StatsPage::MenuItem3Click()
{
    PageControl1->setCurrentIndex(1);
}

void StatsPage::btn_more1Click()
{
    Chart1->widen();
}

void StatsPage::btn_more2Click()
{
    Chart1->narrow();
}

void StatsPage::btn_more3Click()
{
    // The suggested name comes from ChartPictureName with the current time from vemo::clock.
    const QString path =
        dialogs().saveFileName(this, QStringLiteral("图表保存图片路径"), QStringLiteral("图片(*.bmp)"),
                               QStringLiteral("bmp"), ChartPictureName(vemo::clock().now()));
    // An empty path means the dialog was cancelled, so nothing is saved.
    if (path.isEmpty())
        return;
    if (!Chart1->saveBitmap(path))
        dialogs().message(this, QStringLiteral("图片保存失败：") + path);
}

void StatsPage::SpinEdit1Change()
{
    Chart1->setLabelAngle(SpinEdit1->value());
}

void StatsPage::com_groupChange()
{
    // Only descriptions that set firstTitleFollowsGrouping, the receivables one here, retitle the
    // label column to the chosen grouping's caption.
    if (m_d.firstTitleFollowsGrouping)
        grid->setColumnTitle(QStringLiteral("xtitle"), com_group->currentText());
}

} // namespace vemo::ledger
