/*
 * A dialog that lists sub-users in an in-memory dataset shown by a grid, with buttons to add,
 * change and delete them. Each time the dialog is shown it posts a wkuser.getusers request, and
 * ListDone fills the dataset from the reply's items array. Add and change open TF_system_add
 * modally, with editid and editsauth set first. After an accepted add the list is reloaded; after
 * an accepted change the matching row is updated in place. Delete posts wkuser.userdelete, and
 * DeleteDone removes the row whose login name is held in m_deleting.
 */
#include "u_system_son.h"
#include "u_system_add.h"

#include "datagrid.h"
#include "dataset.h"
#include "u_data.h"
#include "u_style.h"

#include "dialogs.h"
#include "modalrun.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TF_system_son::TF_system_son(QWidget *parent)
    : FramedDialog(QStringLiteral("子用户管理"), QStringLiteral("子用户管理"), QSize(997, 630), parent)
{
    setObjectName(QStringLiteral("F_system_son"));
    auto *bar = new QHBoxLayout;
    // Each button is made on body(), given a minimum width of 96 and added to the bar in call
    // order, so the bar reads add, change, delete and then a stretch that pushes them left.
    auto button = [this, bar](const char *name, const QString &text) {
        QPushButton *b = MakeWideButton(body(), name, text, 36);
        b->setMinimumWidth(96);
        bar->addWidget(b);
        return b;
    };
    btn_add = button("btn_add", QStringLiteral("增加"));
    btn_edit = button("btn_edit", QStringLiteral("修改"));
    btn_del = button("btn_del", QStringLiteral("删除"));
    bar->addStretch(1);
    bodyLayout()->addLayout(bar);

    // id is the key field; sauth is kept for editing but has no grid column.
    cds_user = new vemo::MemDataset(this);
    cds_user->addField(QStringLiteral("id"), vemo::FieldType::Integer).key = true;
    cds_user->addField(QStringLiteral("suser"), vemo::FieldType::String, QStringLiteral("用户名"));
    cds_user->addField(QStringLiteral("sname"), vemo::FieldType::String, QStringLiteral("姓名"));
    cds_user->addField(QStringLiteral("sauth"), vemo::FieldType::String);
    cds_user->addField(QStringLiteral("xauths"), vemo::FieldType::String, QStringLiteral("用户权限"));
    cds_user->open();

    DBG_user = new vemo::DataGrid(body());
    DBG_user->setObjectName(QStringLiteral("DBG_user"));
    // Only sname, suser and xauths are shown, with widths 200, 150 and 600.
    DBG_user->setColumns({{QStringLiteral("sname"), QStringLiteral("姓名"), 200},
                          {QStringLiteral("suser"), QStringLiteral("用户名"), 150},
                          {QStringLiteral("xauths"), QStringLiteral("用户权限"), 600}});
    DBG_user->setDataset(cds_user);
    MakeRowGrid(DBG_user, 33);
    DBG_user->header()->setFixedHeight(33);
    bodyLayout()->addWidget(DBG_user, 1);
    bodyLayout()->addSpacing(18);

    connect(btn_add, &QPushButton::clicked, this, &TF_system_son::btn_addClick);
    connect(btn_edit, &QPushButton::clicked, this, &TF_system_son::btn_editClick);
    connect(btn_del, &QPushButton::clicked, this, &TF_system_son::btn_delClick);
    // Title clicks and cell clicks set and clear m_titleClicked, which DBG_userDblClick reads so
    // that a double click on the header opens no editor.
    connect(DBG_user, &vemo::DataGrid::titleClicked, this, &TF_system_son::DBG_userTitleClick);
    connect(DBG_user->view(), &QTableView::clicked, this, &TF_system_son::DBG_userCellClick);
    connect(DBG_user, &vemo::DataGrid::cellDoubleClicked, this, &TF_system_son::DBG_userDblClick);
    // Runs last because FormCreate sets the grid's font and fits the height to the contents built
    // above.
    FormCreate();
}

void TF_system_son::FormCreate()
{
    // When sysmain is null the grid keeps its default font.
    if (sysmain)
        setPixelFont(DBG_user, sysmain->font, sysmain->fontsize);
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

void TF_system_son::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    // Runs after the base showEvent, so every showing reloads the list from the service.
    FormShow();
}

void TF_system_son::FormShow()
{
    LoadList();
}

void TF_system_son::LoadList()
{
    // The token is empty when sysmain is null; the reply arrives in ListDone.
    PostAccountRequest({QStringLiteral("xtime=") + RequestTimestamp(), QStringLiteral("s=wkuser.getusers"),
                        QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + (sysmain ? sysmain->token : QString())},
                       TStringEvent(this, &TF_system_son::ListDone));
}

void TF_system_son::ListDone(const QString &reply)
{
    // parseReply and the lookup can throw ReplyError; every such case ends in the same
    // incomplete-reply message as a missing items array.
    try {
        const ReplyEnvelope env = parseReply(reply);
        if (!env.ok) {
            // A refusal of the list itself ("data"."code") shows nothing.
            if (!env.retOk)
                vemo::dialogs().message(this, env.message);
            return;
        }
        // A reply without items, or with items that is not an array, counts as incomplete and
        // leaves the dataset as it was.
        const auto items = env.data.find("items");
        if (items == env.data.end() || !items->is_array()) {
            vemo::dialogs().message(this, IncompleteReplyText());
            return;
        }
        vemo::JsonItemsToDataset(*cds_user, *items);
    } catch (const ReplyError &) {
        vemo::dialogs().message(this, IncompleteReplyText());
    }
}

// Scans all records for the first whose field equals value, or returns -1, so a row is found by
// content even if it moved while a dialog or request was pending. With logins a, b, c and value b
// it returns 1.
int TF_system_son::rowWith(const QString &field, const QVariant &value) const
{
    for (int r = 0; r < cds_user->recordCount(); ++r) {
        if (cds_user->value(r, field) == value)
            return r;
    }
    return -1;
}

void TF_system_son::btn_addClick()
{
    // Id 0 and an empty editsauth mark a new user.
    editid = QStringLiteral("0");
    editsauth.clear();
    // The dialog lives on the stack and is destroyed when this method returns.
    TF_system_add dlg(this);
    if (vemo::runModal(&dlg) == QDialog::Accepted)
        LoadList(); // the new row, with its id, comes from the service
}

void TF_system_son::btn_editClick()
{
    const int row = cds_user->currentRow();
    // With no current row, as on an empty list, there is nothing to edit.
    if (row < 0)
        return;
    // The id is kept so rowWith can find the row again after the dialog closes.
    const QVariant id = cds_user->value(row, QStringLiteral("id"));
    editid = id.toString();
    TF_system_add dlg(this);
    dlg.edt_suser->setText(cds_user->value(row, QStringLiteral("suser")).toString());
    dlg.edt_sname->setText(cds_user->value(row, QStringLiteral("sname")).toString());
    editsauth = cds_user->value(row, QStringLiteral("sauth")).toString();
    dlg.edt_spwd->setText(QStringLiteral("7.2-8.6"));
    dlg.edt_pwd2->setText(QStringLiteral("7.2-8.6"));
    // The login name is shown but locked; only name and rights are written back below.
    dlg.edt_suser->setEnabled(false);
    if (vemo::runModal(&dlg) != QDialog::Accepted)
        return;
    // The row that was changed, wherever it stands now.
    const int changed = rowWith(QStringLiteral("id"), id);
    // If no row has that id any more, for example after a reload, nothing is written back.
    if (changed < 0)
        return;
    // sname comes from the dialog; sauth and xauths come from newsauth and newxauths, which this
    // method does not set.
    cds_user->setValue(changed, cds_user->fieldIndex(QStringLiteral("sname")), dlg.edt_sname->text());
    cds_user->setValue(changed, cds_user->fieldIndex(QStringLiteral("sauth")), newsauth);
    cds_user->setValue(changed, cds_user->fieldIndex(QStringLiteral("xauths")), newxauths);
}

void TF_system_son::btn_delClick()
{
    const int row = cds_user->currentRow();
    if (row < 0)
        return;
    // The question under its title line, as the delete questions of the lists.
    if (!vemo::dialogs().confirm(this, QStringLiteral("是否确认删除所选记录？\n是否确认删除所选用户？"),
                                 QStringLiteral("删除提醒")))
        return;
    // The login name, not the row index, is kept, so DeleteDone can find the row even if the list
    // changed meanwhile.
    m_deleting = cds_user->value(row, QStringLiteral("suser")).toString();
    PostAccountRequest({QStringLiteral("u=") + m_deleting, QStringLiteral("s=wkuser.userdelete"),
                        QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + (sysmain ? sysmain->token : QString())},
                       TStringEvent(this, &TF_system_son::DeleteDone));
}

void TF_system_son::DeleteDone(const QString &reply)
{
    // A reply that AcceptedReply refuses yields no value, and then nothing changes.
    const std::optional<ReplyJson> data = AcceptedReply(this, reply);
    if (!data)
        return;
    try {
        // Only a msg of exactly del counts as a deletion; any other text, or a ReplyError from a
        // missing member, leaves the list unchanged without a message.
        if (memberText(*data, "msg") != QLatin1String("del"))
            return;
    } catch (const ReplyError &) {
        return;
    }
    const int row = rowWith(QStringLiteral("suser"), m_deleting);
    // If no row has that login any more, nothing is removed, yet the success message is still
    // shown.
    if (row >= 0)
        cds_user->removeRow(row);
    // Once the last row is gone, the dataset is emptied explicitly.
    if (cds_user->recordCount() == 0)
        cds_user->emptyDataset();
    vemo::dialogs().message(this, QStringLiteral("删除成功"));
}

void TF_system_son::DBG_userTitleClick()
{
    m_titleClicked = true;
}

void TF_system_son::DBG_userCellClick()
{
    m_titleClicked = false;
}

void TF_system_son::DBG_userDblClick()
{
    // A double click right after a header click opens nothing; any cell click before it allows
    // editing again.
    if (!m_titleClicked)
        btn_editClick();
}
