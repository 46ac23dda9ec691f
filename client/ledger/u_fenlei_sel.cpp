/*
 * A picker dialog that loads one named list of values from the ledger service, filters it by
 * keyword and returns the chosen value through the global pickvalue; it also lets the user add,
 * rename and delete values. The opener fills pickftype and picktitle first. The first
 * non-spontaneous show sends the getlist request, and ListDone fills the in-memory dataset
 * cds_fenlei that the one-column grid displays. Edt_keyChange hides the rows that do not match and
 * keeps the current row on a visible one. Adds and renames go through the overlay panel
 * Group_save; ChangeDone turns each write reply into a dataset change through ReadFenleiChange and
 * ApplyFenleiChange, then filters again.
 */
#include "u_fenlei_sel.h"

#include "dataset.h"
#include "datagrid.h"
#include "ledgerlist.h"
#include "ledgerwidgets.h"
#include "u_data.h"
#include "u_style.h"
#include "xhttp.h"

#include "dialogs.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Shared with the opener: the list kind sent as ftype, the caption used for the window, title
// strip and column, and the chosen value that btn_okClick writes. The chosen value is empty when
// no visible row is current.
QString pickftype;
QString picktitle;
QString pickvalue;

namespace vemo::ledger {

bool FenleiMatches(const QString &name, const QString &keyword)
{
    // A keyword of only blanks matches every name, so clearing the box shows all rows. Otherwise
    // the keyword is matched untrimmed and case-sensitively, so "ab " does not match "xab".
    if (trimText(keyword).isEmpty())
        return true;
    return name.contains(keyword, Qt::CaseSensitive);
}

namespace {

// Text comes back only for strings and numbers, through jsonText. A missing key, null, bool, array
// or object gives an empty string, so an odd reply yields empty fields and does not throw here.
QString optionalText(const nlohmann::ordered_json &data, const char *name)
{
    const auto it = data.find(name);
    if (it == data.end() || !(it->is_string() || it->is_number()))
        return {};
    return jsonText(*it);
}

// Linear scan on the id text, where the first match wins. It returns -1 when no row has the id,
// which callers treat as nothing to change.
int rowOfId(const MemDataset &ds, const QString &id)
{
    for (int row = 0; row < ds.recordCount(); ++row) {
        if (ds.value(row, QStringLiteral("id")).toString() == id)
            return row;
    }
    return -1;
}

} // namespace

FenleiChange ReadFenleiChange(const nlohmann::ordered_json &data)
{
    // Data that is not an object yields an empty xstatus, which matches no case in
    // ApplyFenleiChange, so the rows stay as they are.
    if (!data.is_object())
        return {};
    return {optionalText(data, "xstatus"), optionalText(data, "id"), optionalText(data, "fname")};
}

void ApplyFenleiChange(MemDataset &ds, const FenleiChange &change, const QString &sentId)
{
    const int idField = ds.fieldIndex(QStringLiteral("id"));
    const int nameField = ds.fieldIndex(QStringLiteral("fname"));
    // A dataset lacking either column cannot take the change, so the change is ignored.
    if (idField < 0 || nameField < 0)
        return;
    if (change.xstatus == QLatin1String("add")) {
        // An add without an id would create a row that rowOfId could never find for a later rename
        // or delete.
        if (change.id.isEmpty())
            return;
        // Fields other than id and fname, such as fuser, are left as empty QVariants.
        QList<QVariant> values(ds.fieldCount());
        values[idField] = change.id;
        values[nameField] = change.fname;
        // The new row goes in front of the current row, or at the end when none is current. For
        // example, with 5 rows and row 2 current, the new value lands at 2, the old row 2 moves to
        // 3, and the row that insertRow reports becomes current.
        const int at = ds.currentRow() < 0 ? ds.recordCount() : ds.currentRow();
        ds.setCurrentRow(ds.insertRow(at, values));
    } else if (change.xstatus == QLatin1String("edit")) {
        // Edit and delete find the row by the id this client sent, not by any id in the reply. A
        // row that is already gone is skipped.
        const int row = rowOfId(ds, sentId);
        if (row >= 0)
            ds.setValue(row, nameField, change.fname);
    } else if (change.xstatus == QLatin1String("del")) {
        const int row = rowOfId(ds, sentId);
        if (row >= 0)
            ds.removeRow(row);
    }
}

} // namespace vemo::ledger

using namespace vemo::ledger;

// Builds, in order, the keyword box, the grid, the manage and choose buttons, the manage menu and
// the hidden edit panel that floats over the grid. It then wires the signals and applies fonts.
TF_fenlei_sel::TF_fenlei_sel(QWidget *parent)
    : FramedDialog(QStringLiteral("分类选择"), QStringLiteral("分类选择"), QSize(457, 558), parent)
{
    setObjectName(QStringLiteral("F_fenlei_sel"));

    Edt_key = new QLineEdit(body());
    Edt_key->setObjectName(QStringLiteral("Edt_key"));
    Edt_key->setPlaceholderText(QStringLiteral("关键词模糊查询 "));
    Edt_key->setMinimumHeight(36);
    bodyLayout()->addWidget(Edt_key);

    cds_fenlei = new vemo::MemDataset(this);
    cds_fenlei->setObjectName(QStringLiteral("cds_fenlei"));
    // id is the key field, while only fname has a grid column; fuser is held but not shown.
    cds_fenlei->addField(QStringLiteral("id"), vemo::FieldType::String).key = true;
    cds_fenlei->addField(QStringLiteral("fname"), vemo::FieldType::String);
    cds_fenlei->addField(QStringLiteral("fuser"), vemo::FieldType::String);
    cds_fenlei->open();
    DBG_list = new vemo::DataGrid(body());
    DBG_list->setObjectName(QStringLiteral("DBG_list"));
    vemo::GridColumn col;
    col.field = QStringLiteral("fname");
    col.title = QStringLiteral("分类选择");
    DBG_list->setColumns({col});
    DBG_list->setDataset(cds_fenlei);
    DBG_list->header()->hide();
    DBG_list->header()->setStretchLastSection(true);
    DBG_list->view()->verticalHeader()->setDefaultSectionSize(38);
    DBG_list->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DBG_list->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both the view and its viewport are filtered, so a press on the rows or focus entering the
    // grid closes the edit panel (see eventFilter).
    DBG_list->view()->viewport()->installEventFilter(this);
    DBG_list->view()->installEventFilter(this);
    bodyLayout()->addWidget(DBG_list, 1);

    auto *bottom = new QHBoxLayout;
    btn_add = new QPushButton(QStringLiteral("管理"), body());
    btn_add->setObjectName(QStringLiteral("btn_add"));
    btn_ok = new QPushButton(QStringLiteral("选择"), body());
    btn_ok->setObjectName(QStringLiteral("btn_ok"));
    for (QPushButton *b : {btn_add, btn_ok}) {
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumSize(110, 40);
    }
    bottom->addWidget(btn_add);
    bottom->addStretch(1);
    bottom->addWidget(btn_ok);
    bodyLayout()->addLayout(bottom);

    // The menu's three actions lead to addClick, renameClick and deleteClick. The manage button
    // opens it on a left click or on a context-menu request.
    Pop_fenlei = new QMenu(this);
    Pop_fenlei->setObjectName(QStringLiteral("Pop_fenlei"));
    addItem = Pop_fenlei->addAction(QStringLiteral("增加"));
    renameItem = Pop_fenlei->addAction(QStringLiteral("修改"));
    deleteItem = Pop_fenlei->addAction(QStringLiteral("删除"));
    btn_add->setContextMenuPolicy(Qt::CustomContextMenu);

    // The edit panel over the grid.
    Group_save = new QFrame(DBG_list);
    // As a child of the grid, the panel sits outside every layout and is placed in grid
    // coordinates by showSavePanel.
    Group_save->setObjectName(QStringLiteral("Group_save"));
    Group_save->setFrameShape(QFrame::Box);
    Group_save->setAutoFillBackground(true);
    auto *panel = new QVBoxLayout(Group_save);
    auto *head = new QHBoxLayout;
    saveCaption = new QLabel(QStringLiteral("增加"), Group_save);
    Img_close = new QToolButton(Group_save);
    Img_close->setObjectName(QStringLiteral("Img_close"));
    Img_close->setText(QStringLiteral("×"));
    Img_close->setAutoRaise(true);
    Img_close->setCursor(Qt::PointingHandCursor);
    head->addWidget(saveCaption, 1);
    head->addWidget(Img_close);
    panel->addLayout(head);
    Edt_txt = new QLineEdit(Group_save);
    Edt_txt->setObjectName(QStringLiteral("Edt_txt"));
    Edt_txt->setMaxLength(80);
    Edt_txt->setMinimumHeight(36);
    // Hidden holder for the id of the row being renamed. saveClick sends an insert while it is
    // empty and an update otherwise.
    Edt_id = new QLineEdit(Group_save);
    Edt_id->setObjectName(QStringLiteral("Edt_id"));
    Edt_id->hide();
    saveButton = new QPushButton(QStringLiteral("保存"), Group_save);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setCursor(Qt::PointingHandCursor);
    panel->addWidget(Edt_txt);
    panel->addWidget(saveButton);
    Group_save->hide();

    connect(Edt_key, &QLineEdit::textChanged, this, &TF_fenlei_sel::Edt_keyChange);
    // A double-click on a cell chooses, as the choose button does.
    connect(DBG_list, &vemo::DataGrid::cellDoubleClicked, this, [this] { btn_okClick(); });
    connect(DBG_list->view(), &QTableView::clicked, this, &TF_fenlei_sel::hideSavePanel);
    connect(btn_ok, &QPushButton::clicked, this, &TF_fenlei_sel::btn_okClick);
    // A left click pops the menu 102 pixels above the button's top-left corner, so the menu opens
    // above the button.
    connect(btn_add, &QPushButton::clicked, this, [this] { Pop_fenlei->popup(btn_add->mapToGlobal(QPoint(0, -102))); });
    connect(btn_add, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { Pop_fenlei->popup(btn_add->mapToGlobal(at)); });
    connect(addItem, &QAction::triggered, this, &TF_fenlei_sel::addClick);
    connect(renameItem, &QAction::triggered, this, &TF_fenlei_sel::renameClick);
    connect(deleteItem, &QAction::triggered, this, &TF_fenlei_sel::deleteClick);
    connect(saveButton, &QPushButton::clicked, this, &TF_fenlei_sel::saveClick);
    // Enter in the box saves, as the save button does (not the dialog's
    // default button).
    Edt_txt->installEventFilter(this);
    connect(Img_close, &QToolButton::clicked, this, &TF_fenlei_sel::hideSavePanel);

    // Runs last because it sets fonts on DBG_list and Pop_fenlei, which must already exist.
    FormCreate();
}

TF_fenlei_sel::~TF_fenlei_sel() = default;

void TF_fenlei_sel::FormCreate()
{
    // Without sysmain the grid keeps the inherited font. The menu's font is read from the dialog
    // only after ApplyDisplaySettings, so it follows those settings.
    if (sysmain)
        setPixelFont(DBG_list, sysmain->font, sysmain->fontsize);
    ApplyDisplaySettings(this);
    setPixelFont(Pop_fenlei, font().family(), fontHeightOf(this));
}

void TF_fenlei_sel::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    // m_shown limits the list request to the first show. Spontaneous shows from the window system,
    // such as restoring a minimized window, do not send it.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        FormShow();
    }
}

void TF_fenlei_sel::FormShow()
{
    setWindowTitle(picktitle);
    titlePanel->setCaption(picktitle);
    DBG_list->setColumnTitle(QStringLiteral("fname"), picktitle);
    // Without sysmain the request goes out with empty jzb and token values.
    send({QStringLiteral("s=Wfenlei.getlist"), QStringLiteral("ftype=") + pickftype,
          QStringLiteral("jzb=") + (sysmain ? sysmain->jzbnum : QString()),
          QStringLiteral("token=") + (sysmain ? sysmain->token : QString()), QStringLiteral("t=") + RequestTimestamp()},
         TStringEvent(this, &TF_fenlei_sel::ListDone));
}

void TF_fenlei_sel::send(const QStringList &fields, const TStringEvent &done)
{
    // The fields are recorded before sending, so lastRequest reflects the request even if no reply
    // ever comes.
    m_lastRequest = fields;
    SendLedgerRequest(fields, done);
}

void TF_fenlei_sel::bringToFront()
{
    raise();
    activateWindow();
}

void TF_fenlei_sel::ListDone(const QString &reply)
{
    // The dialog is raised and activated before the reply is handled, including before any failure
    // message.
    bringToFront();
    // Parse and JSON exceptions are swallowed. In that case, as with a failed reply, m_loaded
    // stays false and the choose button does nothing.
    try {
        const ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            vemo::dialogs().message(this, env.message);
            return;
        }
        const auto it = env.data.find("items");
        // A reply without an items array leaves both the rows and m_loaded untouched.
        if (it == env.data.end() || !it->is_array())
            return;
        vemo::JsonItemsToDataset(*cds_fenlei, *it);
        m_loaded = true;
        // Filters again so a keyword typed before the list arrived is applied to the new rows.
        Edt_keyChange();
    } catch (const std::exception &) {
    }
}

bool TF_fenlei_sel::rowShown(int row) const
{
    // -1, out-of-range rows and rows hidden by the filter all count as not shown.
    return row >= 0 && row < cds_fenlei->recordCount() && !DBG_list->view()->isRowHidden(row);
}

// Example: with rows "food", "fuel" and "rent" and keyword "f", rows 0 and 1 stay visible and row
// 2 is hidden. If row 2 was current, row 0 becomes current. If nothing matches, firstShown stays
// -1 and no row is current.
void TF_fenlei_sel::Edt_keyChange()
{
    const QString keyword = Edt_key->text();
    int firstShown = -1;
    for (int row = 0; row < cds_fenlei->recordCount(); ++row) {
        const bool shown = FenleiMatches(cds_fenlei->value(row, QStringLiteral("fname")).toString(), keyword);
        DBG_list->view()->setRowHidden(row, !shown);
        if (shown && firstShown < 0)
            firstShown = row;
    }
    if (!rowShown(cds_fenlei->currentRow()))
        cds_fenlei->setCurrentRow(firstShown);
}

void TF_fenlei_sel::btn_okClick()
{
    // Without a list there is nothing to choose from; the opener's box stays.
    if (!m_loaded)
        return;
    // A hidden or missing current row still accepts the dialog, but with an empty pickvalue.
    const int row = cds_fenlei->currentRow();
    pickvalue = rowShown(row) ? cds_fenlei->value(row, QStringLiteral("fname")).toString() : QString();
    accept();
}

// The width leaves a 10-pixel margin on each side, with a floor of 200. For example, a 437-pixel
// grid gives 417, and a 150-pixel grid gives 200. The height follows the panel's size hint.
void TF_fenlei_sel::showSavePanel(const QString &caption)
{
    saveCaption->setText(caption);
    const int w = DBG_list->width() - 20;
    Group_save->setGeometry(10, 10, qMax(200, w), Group_save->sizeHint().height());
    Group_save->show();
    Group_save->raise();
    Edt_txt->setFocus();
}

void TF_fenlei_sel::hideSavePanel()
{
    Group_save->hide();
}

void TF_fenlei_sel::addClick()
{
    // Clearing the hidden id makes the next save an insert.
    Edt_id->clear();
    Edt_txt->clear();
    showSavePanel(QStringLiteral("增加"));
}

void TF_fenlei_sel::renameClick()
{
    // Rename and delete act only on a current row that the filter shows.
    const int row = cds_fenlei->currentRow();
    if (!rowShown(row))
        return;
    Edt_id->setText(cds_fenlei->value(row, QStringLiteral("id")).toString());
    setStoredText(Edt_txt, cds_fenlei->value(row, QStringLiteral("fname")).toString());
    showSavePanel(QStringLiteral("修改"));
}

void TF_fenlei_sel::deleteClick()
{
    const int row = cds_fenlei->currentRow();
    if (!rowShown(row))
        return;
    if (!vemo::dialogs().confirm(this, QStringLiteral("是真的要删除吗？"), QStringLiteral("提示"), QString(), QString(),
                                 vemo::ConfirmIcon::Information))
        return;
    // The id is captured so ChangeDone removes the row by the id sent, even if the current row
    // moves meanwhile.
    const QString id = cds_fenlei->value(row, QStringLiteral("id")).toString();
    send({QStringLiteral("s=Wfenlei.delete"), QStringLiteral("id=") + id,
          QStringLiteral("token=") + (sysmain ? sysmain->token : QString()), QStringLiteral("t=") + RequestTimestamp()},
         TStringEvent(this, [this, id](const QString &reply) { ChangeDone(reply, id); }));
}

void TF_fenlei_sel::saveClick()
{
    // The button is disabled while a save is pending. This guard also stops Enter in Edt_txt from
    // sending a second request, because the event filter calls this method directly.
    if (!saveButton->isEnabled())
        return;
    // A name of only blanks is refused, but an accepted name is sent untrimmed.
    if (vemo::trimText(Edt_txt->text()).isEmpty()) {
        vemo::dialogs().message(this, QStringLiteral("请填写完整再保存"));
        return;
    }
    const QString id = Edt_id->text();
    const QString jzb = QStringLiteral("jzb=") + (sysmain ? sysmain->jzbnum : QString());
    const QString token = QStringLiteral("token=") + (sysmain ? sysmain->token : QString());
    const QString t = QStringLiteral("t=") + RequestTimestamp();
    QStringList fields;
    // An empty hidden id means a new value of the kind pickftype; otherwise the value with that id
    // is renamed.
    if (id.isEmpty())
        fields = {QStringLiteral("s=Wfenlei.insert"), QStringLiteral("fname=") + Edt_txt->text(),
                  QStringLiteral("ftype=") + pickftype, jzb, token, t};
    else
        fields = {QStringLiteral("s=Wfenlei.update"), QStringLiteral("id=") + id, jzb,
                  QStringLiteral("fname=") + Edt_txt->text(), token, t};
    saveButton->setEnabled(false);
    send(fields, TStringEvent(this, [this, id](const QString &reply) { ChangeDone(reply, id); }));
}

void TF_fenlei_sel::ChangeDone(const QString &reply, const QString &sentId)
{
    // The button is re-enabled first, so failed and throwing replies leave it usable. Delete
    // replies also pass here without having disabled it.
    saveButton->setEnabled(true);
    bringToFront();
    try {
        const ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            vemo::dialogs().message(this, env.message);
            return;
        }
        // The panel is hidden only on success, so after a failure the typed text stays for another
        // try.
        hideSavePanel();
        // Filtering after the change may hide a new or renamed value that does not match the
        // keyword, and may move the current row.
        ApplyFenleiChange(*cds_fenlei, ReadFenleiChange(env.data), sentId);
        Edt_keyChange();
        vemo::dialogs().message(this, QStringLiteral("操作成功"));
    } catch (const std::exception &) {
    }
}

bool TF_fenlei_sel::eventFilter(QObject *watched, QEvent *event)
{
    // Enter is consumed so it saves the panel's text instead of reaching the dialog's default
    // button.
    if (watched == Edt_txt && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            saveClick();
            return true;
        }
    }
    // The event is still passed on, so the grid handles the press or focus normally after the
    // panel closes.
    if ((watched == DBG_list->view() || watched == DBG_list->view()->viewport())
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn))
        hideSavePanel();
    return FramedDialog::eventFilter(watched, event);
}
