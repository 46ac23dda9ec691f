/*
 * Builds the list page that the ledger lists share, shaped by a LedgerListConfig. It has a top bar
 * of add, edit, delete and query controls, a data grid over an in-memory dataset, a footer of sum
 * and page numbers with page buttons, a floating advanced-query panel and a grid menu. Each query
 * goes through sendList, which fills a ListQuery from the boxes and from sysmain and sends it;
 * ListDone writes the reply into the footer and the dataset. Add, edit and delete first pass the
 * ledgerlist rights checks. Then they run the concrete page's editor modally or send its delete
 * lines, and refresh or trim the list on success. Most reads of sysmain allow it to be null.
 */
#include "ledgerlistpage.h"

#include "entryeditor.h"
#include "gridlayout.h"
#include "ledgerwidgets.h"
#include "popupitem.h"
#include "u_data.h"
#include "u_main.h"
#include "u_style.h"
#include "u_sys_set.h"

#include "clock.h"
#include "dialogs.h"
#include "fontheight.h"
#include "inifile.h"
#include "modalrun.h"
#include "textutil.h"

#include <QAction>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyleOptionMenuItem>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace vemo::ledger {

namespace {

// The grid menu's items: 160 x 38 pixels at the zoom factor, wider only
// where a caption (drawn 5 pixels in) would otherwise be cut.
class GridMenuStyle : public PopupItemStyle {
public:
    // Menu items get 160 x 38 pixels scaled by the zoom and rounded half to even, so zoom 1.5
    // gives 240 x 57. Only the width grows, to the caption's advance plus 5, when the caption is
    // wider. Separators and other elements keep the base style's size.
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
            const double bei = effectiveZoom(sysmain ? sysmain->bei : 1.0);
            QString caption = item->text;
            // The mnemonic marker is not drawn, so it must not count toward the width.
            caption.remove(u'&');
            const int need =
                5 + QFontMetrics(fontWithHeight(item->font, popupItemFontPixels())).horizontalAdvance(caption);
            return QSize(std::max(int(roundHalfEven(160 * bei)), need), int(roundHalfEven(38 * bei)));
        }
        return PopupItemStyle::sizeFromContents(type, option, size, widget);
    }
};

QPushButton *barButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Footer boxes start at "0" so the page buttons work before the first reply arrives. FigureBox is
// given the widest text the box must show.
QLineEdit *footerBox(const char *name, const QString &widest, QWidget *parent)
{
    auto *e = new FigureBox(widest, parent);
    e->setText(QStringLiteral("0"));
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    QPalette pal = e->palette();
    pal.setColor(QPalette::Text, Qt::red);
    e->setPalette(pal);
    return e;
}

} // namespace

GridColumn ListColumn(const char *field, const QString &title, int width, bool visible)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = title;
    c.width = width;
    c.visible = visible;
    return c;
}

bool IncomeSide()
{
    // True only when the global fs2z is "sr"; any other value gives false.
    return fs2z == QLatin1String("sr");
}

LedgerListPage::LedgerListPage(LedgerListConfig config, QWidget *parent) : QWidget(parent), m_config(std::move(config))
{
    setObjectName(m_config.pageName);
    SetUpPageWindow(this, true);

    auto *page = new QVBoxLayout(this);
    // What a large font makes wider than the page area is cut at the page's
    // edge; it never makes the main window wider than its screen.
    setMinimumWidth(1);
    page->setContentsMargins(8, 8, 8, 8);
    page->setSpacing(8);

    // Top bar.
    auto *bar = new QHBoxLayout;
    bar->setSpacing(6);
    btn_add = barButton(QStringLiteral("增加"), "btn_add", this);
    btn_edit = barButton(QStringLiteral("修改"), "btn_edit", this);
    btn_del = barButton(QStringLiteral("删除"), "btn_del", this);
    filterLabel = new QLabel(QStringLiteral("筛选："), this);
    date_s = new DateBox(this);
    date_s->setObjectName(QStringLiteral("date_s"));
    date_e = new DateBox(this);
    date_e->setObjectName(QStringLiteral("date_e"));
    Edt_key = new ButtonEdit(this);
    Edt_key->setObjectName(QStringLiteral("Edt_key"));
    Edt_key->setPlaceholderText(QStringLiteral("关键字模糊查询"));
    Edt_key->setMaxLength(80);
    // Its natural width where there is room; narrower rather than pushing
    // the date boxes and buttons off a page at a large font.
    Edt_key->setMinimumWidth(100);
    Edt_key->setButtonHint(QStringLiteral("高级组合查询"));
    btn_search = barButton(QStringLiteral("查询"), "btn_search", this);
    btn_more = barButton(QStringLiteral("更多"), "btn_more", this);
    for (QWidget *w : {static_cast<QWidget *>(btn_add), static_cast<QWidget *>(btn_edit),
                       static_cast<QWidget *>(btn_del)})
        bar->addWidget(w);
    bar->addSpacing(8);
    bar->addWidget(filterLabel);
    bar->addWidget(date_s);
    bar->addWidget(new QLabel(QStringLiteral("~"), this));
    bar->addWidget(date_e);
    bar->addWidget(Edt_key);
    bar->addWidget(btn_search);
    bar->addWidget(btn_more);
    bar->addStretch(1);
    page->addLayout(bar);

    // The record and the grid.
    dataset = new MemDataset(this);
    dataset->setObjectName(m_config.datasetName);
    for (const auto &[name, type] : m_config.fields) {
        FieldDef &f = dataset->addField(name, type);
        // The "id" field is the dataset's key; no other field is.
        f.key = name == QLatin1String("id");
    }
    // Calculated fields are added after the stored fields and before the dataset opens.
    if (m_config.addCalculatedFields)
        m_config.addCalculatedFields(*dataset);
    dataset->open();
    grid = new DataGrid(this);
    // Amounts and the document number fit their columns at every font.
    QHash<QString, QString> widest{{m_config.numberField, WidestDocumentNumber(m_config.numberPrefix)}};
    for (const auto &[name, type] : m_config.fields)
        if (type == FieldType::Currency)
            widest.insert(name, WidestAmountText());
    SetColumnsWidestValues(grid, widest);
    grid->setObjectName(m_config.gridName);
    grid->setColumns(m_config.columns);
    grid->setDataset(dataset);
    grid->view()->verticalHeader()->setDefaultSectionSize(36);
    grid->view()->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->header()->setMinimumHeight(36);
    // The row header is shown only when the config asks for a row indicator.
    if (m_config.rowIndicator)
        grid->view()->verticalHeader()->show();
    page->addWidget(grid, 1);

    // Footer.
    auto *foot = new QHBoxLayout;
    foot->setSpacing(6);
    // The total as wide as the largest amount a page can show, and wider
    // for a larger one; the page numbers as a few digits.
    lab_sum = footerBox("lab_sum", WidestAmountText(), this);
    lab_count = footerBox("lab_count", QStringLiteral("9999"), this);
    lab_now = footerBox("lab_now", QStringLiteral("9999"), this);
    foot->addWidget(new QLabel(m_config.sumCaption, this));
    foot->addWidget(lab_sum);
    foot->addSpacing(6);
    foot->addWidget(new QLabel(QStringLiteral("共："), this));
    foot->addWidget(lab_count);
    foot->addWidget(new QLabel(QStringLiteral("页"), this));
    foot->addSpacing(6);
    foot->addWidget(new QLabel(QStringLiteral("当前第"), this));
    foot->addWidget(lab_now);
    foot->addWidget(new QLabel(QStringLiteral("页"), this));
    foot->addStretch(1);
    firstPageButton = barButton(QStringLiteral("首页"), "firstPageButton", this);
    previousPageButton = barButton(QStringLiteral("上一页"), "previousPageButton", this);
    nextPageButton = barButton(QStringLiteral("下一页"), "nextPageButton", this);
    lastPageButton = barButton(QStringLiteral("尾页"), "lastPageButton", this);
    for (QPushButton *b : {firstPageButton, previousPageButton, nextPageButton, lastPageButton})
        foot->addWidget(b);
    page->addLayout(foot);

    // The floating panel, over the grid below the keyword box.
    Group_search = new ConditionPanel(m_config.panel, this);

    // The grid menu.
    Pop_gridset = new QMenu(this);
    Pop_gridset->setObjectName(QStringLiteral("Pop_gridset"));
    auto *menuStyle = new GridMenuStyle;
    // The style is parented to the menu so that it is deleted with the menu, because
    // QWidget::setStyle does not take ownership.
    menuStyle->setParent(Pop_gridset);
    Pop_gridset->setStyle(menuStyle);
    numberColumnItem = Pop_gridset->addAction(m_config.numberMenuText);
    Mgridset = Pop_gridset->addAction(QStringLiteral("保存当前表格布局"));
    exportItem = Pop_gridset->addAction(QStringLiteral("导出Excel表格"));
    settingsItem = Pop_gridset->addAction(QStringLiteral("表格常用设置"));

    connect(btn_add, &QPushButton::clicked, this, &LedgerListPage::btn_addClick);
    connect(btn_edit, &QPushButton::clicked, this, &LedgerListPage::btn_editClick);
    connect(btn_del, &QPushButton::clicked, this, &LedgerListPage::btn_delClick);
    connect(btn_search, &QPushButton::clicked, this, &LedgerListPage::btn_searchClick);
    connect(btn_more, &QPushButton::clicked, this, &LedgerListPage::btn_moreClick);
    connect(Edt_key, &ButtonEdit::buttonClicked, this, &LedgerListPage::Edt_keyButtonClick);
    connect(Group_search, &ConditionPanel::searchClicked, this, &LedgerListPage::btn_hightClick);
    connect(Group_search, &ConditionPanel::closeClicked, this, &LedgerListPage::closePanelClick);
    connect(firstPageButton, &QPushButton::clicked, this, [this] { pageClick(PageButton::First); });
    connect(previousPageButton, &QPushButton::clicked, this, [this] { pageClick(PageButton::Previous); });
    connect(nextPageButton, &QPushButton::clicked, this, [this] { pageClick(PageButton::Next); });
    connect(lastPageButton, &QPushButton::clicked, this, [this] { pageClick(PageButton::Last); });
    connect(grid, &DataGrid::titleClicked, this, &LedgerListPage::titleClick);
    // A double click edits the row through the same rights checks as the edit button.
    connect(grid, &DataGrid::cellDoubleClicked, this, [this] { btn_editClick(); });
    connect(numberColumnItem, &QAction::triggered, this, &LedgerListPage::toggleNumberColumn);
    connect(Mgridset, &QAction::triggered, this, &LedgerListPage::MgridsetClick);
    connect(exportItem, &QAction::triggered, this, &LedgerListPage::exportClick);
    connect(settingsItem, &QAction::triggered, this, &LedgerListPage::settingsClick);

    // Runs after every widget exists, because it sets the dates, the sort marker and the stored
    // grid layout on them.
    FormCreate();
}

LedgerListPage::~LedgerListPage() = default;

void LedgerListPage::FormCreate()
{
    SetDateFormats();
    // Sort 0, or no session, shows the marker pointing down.
    m_markerDown = !sysmain || sysmain->sort == 0;
    updateSortMarker();
    const QDate today = vemo::clock().now().date();
    // With dateset 1 the start date is thirty days before today. Without a session the ten-day
    // default of 0 applies.
    date_s->setDate(DefaultStartDate(sysmain ? sysmain->dateset : 0, today));
    date_e->setDate(today);
    ApplyDisplaySettings(this);
    // The same "gridset" name is written by MgridsetClick, which passes false.
    GridLayoutIni(grid, QStringLiteral("gridset"), true);
}

void LedgerListPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows made by the program, not those from the window system, refresh the titles and run
    // a plain query.
    if (!event->spontaneous())
        FormShow();
}

void LedgerListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The panel is placed again under the keyword box, which moves when the page changes width.
    placePanel();
}

void LedgerListPage::FormShow()
{
    showTitles();
    btn_searchClick();
}

void LedgerListPage::placePanel()
{
    // The panel's top-left corner sits 2 pixels below the keyword box, in page coordinates.
    const QPoint below = Edt_key->mapTo(this, QPoint(0, Edt_key->height() + 2));
    const double bei = effectiveZoom(sysmain ? sysmain->bei : 1.0);
    // The configured size is scaled by the zoom, so 400 x 300 at zoom 1.25 gives 500 x 375.
    const QSize size(int(roundHalfEven(m_config.panel.size.width() * bei)),
                     int(roundHalfEven(m_config.panel.size.height() * bei)));
    Group_search->setGeometry(QRect(below, size));
}

// ---- Requests ------------------------------------------------------------------

void LedgerListPage::send(const QStringList &fields, const TStringEvent &done)
{
    // The lines of every request sent from the page are kept in m_lastRequest.
    m_lastRequest = fields;
    SendLedgerRequest(fields, done);
}

void LedgerListPage::sendList(ListMode mode, int page)
{
    ListQuery q;
    q.method = m_config.listMethod;
    q.mode = mode;
    q.page = page;
    q.fs2z = ::fs2z;
    q.sdate = date_s->text();
    q.edate = date_e->text();
    q.keyword = Edt_key->text();
    q.xkey1 = FXKey1;
    q.xkey2 = FXKey2;
    // The advanced query's extras are stored with its conditions, so the
    // page buttons repeat the query whose count they page through.
    if (mode == ListMode::Advanced)
        m_storedExtra = advancedExtraFields();
    else if (mode == ListMode::Plain)
        m_storedExtra.clear();
    q.advancedExtra = m_storedExtra;
    q.t = RequestTimestamp();
    // Without a session, perpage, fjzb and token stay empty and sort stays 0.
    if (sysmain) {
        q.perpage = sysmain->perpage;
        q.fjzb = sysmain->jzbnum;
        q.sort = sysmain->sort;
        q.token = sysmain->token;
    }
    send(ListRequestFields(q), TStringEvent(this, &LedgerListPage::ListDone));
}

void LedgerListPage::btn_searchClick()
{
    // While the advanced panel is open, the plain search is refused with a pointer to the panel's
    // own button, and nothing is sent.
    if (!Group_search->isHidden()) {
        dialogs().message(this, QStringLiteral("高级综合查询，请点下面按钮"));
        return;
    }
    // Clearing the conditions makes later page buttons page through this keyword query rather than
    // the last advanced one.
    FXKey1.clear();
    FXKey2.clear();
    sendList(ListMode::Plain, 1);
}

void LedgerListPage::btn_hightClick()
{
    FXKey1 = Group_search->firstCondition();
    FXKey2 = Group_search->secondCondition();
    sendList(ListMode::Advanced, 1);
}

void LedgerListPage::pageClick(PageButton button)
{
    // The footer's own texts decide the page, so paging follows the last reply shown.
    if (const auto page = PageWanted(button, lab_now->text(), lab_count->text()))
        sendList(ListMode::Page, *page);
}

void LedgerListPage::ListDone(const QString &reply)
{
    try {
        const ListReply r = ReadListReply(reply);
        if (!r.ok) {
            dialogs().message(this, r.message);
            return;
        }
        // Sum and count are taken only from the reply for page 1. Later pages keep the values of
        // their query's first page.
        lab_now->setText(r.page);
        if (IsFirstPage(r.page)) {
            lab_sum->setText(r.xsum);
            lab_count->setText(r.total);
        }
        JsonItemsToDataset(*dataset, r.items);
    } catch (const std::exception &) {
        // A reply without the members of a list changes nothing.
    }
}

// ---- Advanced panel ------------------------------------------------------------------

void LedgerListPage::Edt_keyButtonClick()
{
    // The keyword is cleared and locked while the panel is open, so the page buttons of an
    // advanced query send an empty keyword.
    Edt_key->clear();
    placePanel();
    Group_search->show();
    Group_search->raise();
    Edt_key->setEditReadOnly(true);
}

void LedgerListPage::closePanelClick()
{
    Group_search->hide();
    // Closing keeps FXKey1 and FXKey2, so the page buttons go on paging the advanced query until
    // the next plain search.
    Edt_key->setEditReadOnly(false);
}

// ---- Rows ---------------------------------------------------------------------------

QString LedgerListPage::rowText(int row, const QString &field) const
{
    const int f = dataset->fieldIndex(field);
    // An unknown field gives an empty text.
    if (f < 0)
        return {};
    const FieldDef &def = dataset->fields().at(f);
    const QVariant v = dataset->value(row, f);
    // Float and currency values come out in shortest form, so 35.0 gives "35"; other types use the
    // dataset's own format.
    if (def.type == FieldType::Float || def.type == FieldType::Currency)
        return ShortestDecimal(v.toDouble());
    return MemDataset::formatValue(v, def.type);
}

double LedgerListPage::rowNumber(int row, const QString &field) const
{
    return dataset->value(row, field).toDouble();
}

void LedgerListPage::runEditor(QDialog *editor)
{
    // A null editor does nothing.
    if (!editor)
        return;
    // A save that is stored after its editor was closed refreshes the list.
    if (auto *entry = qobject_cast<EntryEditor *>(editor))
        entry->setAfterLateSave([page = QPointer<LedgerListPage>(this)] {
            if (page)
                page->btn_searchClick();
        });
    const int result = vemo::runModal(editor);
    // The editor is deleted right after its modal run; an accepted one refreshes the list with a
    // plain query.
    delete editor;
    if (result == QDialog::Accepted)
        btn_searchClick();
}

void LedgerListPage::btn_addClick()
{
    const RightsVerdict v = CheckAdd(m_config.rights, sysmain ? sysmain->rights : QStringList());
    if (!v.allowed) {
        dialogs().message(this, v.message);
        return;
    }
    // Both ids are cleared before the editor is built for row -1, the add case.
    editid.clear();
    editjfid.clear();
    runEditor(createEditor(-1));
}

namespace {

RightsVerdict checkRow(const LedgerListPage &page, const MemDataset &ds, const QString &dateField)
{
    const int row = ds.currentRow();
    RowFacts facts;
    // A current row outside 0..recordCount-1 counts as no row, and that refuses without a message.
    facts.exists = row >= 0 && row < ds.recordCount();
    if (facts.exists) {
        facts.fuser = ds.value(row, QStringLiteral("fuser")).toString();
        facts.date = ds.value(row, dateField).toString();
    }
    return CheckRowAction(page.config().rights, sysmain ? sysmain->rights : QStringList(),
                          sysmain ? sysmain->suser : QString(), sysmain ? sysmain->xdate : QString(), facts);
}

} // namespace

void LedgerListPage::btn_editClick()
{
    const RightsVerdict v = checkRow(*this, *dataset, m_config.dateField);
    if (!v.allowed) {
        // An empty message means there is no row, so nothing is shown.
        if (!v.message.isEmpty())
            dialogs().message(this, v.message);
        return;
    }
    runEditor(createEditor(dataset->currentRow()));
}

void LedgerListPage::btn_delClick()
{
    const RightsVerdict v = checkRow(*this, *dataset, m_config.dateField);
    if (!v.allowed) {
        if (!v.message.isEmpty())
            dialogs().message(this, v.message);
        return;
    }
    const int row = dataset->currentRow();
    // The delete asks first, and cancelling sends nothing.
    if (!dialogs().confirm(this, deleteQuestion(row), QString(), QString(), QString(), ConfirmIcon::Information))
        return;
    // The id is taken now because the current row can change before the reply arrives; DeleteDone
    // finds the row again by this id.
    const QString id = rowText(row, QStringLiteral("id"));
    send(deleteFields(row), TStringEvent(this, [this, id](const QString &reply) { DeleteDone(reply, id); }));
}

void LedgerListPage::DeleteDone(const QString &reply, const QString &sentId)
{
    try {
        const WriteReply r = ReadWriteReply(reply);
        if (!r.ok) {
            dialogs().message(this, r.message);
            return;
        }
        // Any msg other than "delok" leaves the rows as they are and shows nothing.
        if (r.msg != QLatin1String("delok"))
            return;
        // The row whose id was sent, wherever the current row stands now.
        for (int row = 0; row < dataset->recordCount(); ++row) {
            if (rowText(row, QStringLiteral("id")) == sentId) {
                dataset->removeRow(row);
                break;
            }
        }
        if (dataset->recordCount() == 0)
            dataset->emptyDataset();
        dialogs().message(this, QStringLiteral("删除成功"));
    } catch (const std::exception &) {
    }
}

// ---- Grid and menu ---------------------------------------------------------------------

void LedgerListPage::updateSortMarker()
{
    QHeaderView *h = grid->header();
    const int col = grid->columnIndex(m_config.dateField);
    // Without a date column in the grid, no sort indicator is shown at all.
    h->setSortIndicatorShown(col >= 0);
    if (col >= 0)
        // Qt's styles draw the ascending indicator as the arrow pointing down.
        h->setSortIndicator(col, m_markerDown ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void LedgerListPage::titleClick(const QString &field)
{
    // A click on any other title only restores the marker and does not change the sort.
    if (field != m_config.dateField) {
        updateSortMarker();
        return;
    }
    // The header turned its marker on the click already: back first, so it
    // turns after the message.
    updateSortMarker();
    dialogs().message(this, QStringLiteral("更改默认排序，下次查询生效！"));
    // The stored sort flips between 0 (marker down) and 1 (marker up), and the new value applies
    // to the next query.
    m_markerDown = !m_markerDown;
    const int sort = m_markerDown ? 0 : 1;
    if (sysmain)
        sysmain->sort = sort;
    updateSortMarker();
    // The value is written under section "myset", key "sort". A failed write is reported, and the
    // session keeps the new sort either way.
    if (setini && !setini->writeInteger(QStringLiteral("myset"), QStringLiteral("sort"), sort))
        reportSettingsNotSaved(this, setini->lastError());
}

void LedgerListPage::btn_moreClick()
{
    // The menu opens at the bottom-left corner of the "更多" button.
    Pop_gridset->popup(btn_more->mapToGlobal(QPoint(0, btn_more->height())));
}

void LedgerListPage::toggleNumberColumn()
{
    grid->setColumnVisible(m_config.numberField, !grid->columnVisible(m_config.numberField));
}

void LedgerListPage::MgridsetClick()
{
    // On failure the message names the file that could not be written, in the platform's path
    // form.
    if (GridLayoutIni(grid, QStringLiteral("gridset"), false))
        dialogs().message(this, QStringLiteral("表格布局保存成功"));
    else
        dialogs().message(this,
                          QStringLiteral("表格布局保存失败，无法写入文件：")
                              + QDir::toNativeSeparators(gridLayoutPath(QStringLiteral("gridset"))));
}

void LedgerListPage::exportClick()
{
    ExportGridToExcel(grid, exportTitle());
}

void LedgerListPage::settingsClick()
{
    // The settings dialog has no parent and lives only for its modal run.
    TF_sys_set dlg(nullptr);
    vemo::runModal(&dlg);
}

} // namespace vemo::ledger
