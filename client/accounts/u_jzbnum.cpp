/*
 * Runs the book management dialog. It lists the account's books with a built-in main book first,
 * lets an administrator add, change or delete books through a floating edit panel, and switches
 * the session to a book the user may use. Each action posts a request and handles the reply in a
 * callback: ListDone fills the dataset, UsersDone fills the member check list, and SaveDone
 * applies an add, edit or delete. editjzbuser, m_panelBook and m_sentId carry the book being
 * edited and the book last sent from the click to its callback, so a change of selection in
 * between does not redirect the reply.
 */
#include "u_jzbnum.h"
#include "u_system_son.h"

#include "datagrid.h"
#include "dataset.h"
#include "u_data.h"
#include "u_style.h"

#include "dialogs.h"
#include "modalrun.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Holds the comma-joined member names of the book being edited, empty for a new book. UsersDone
// ticks each listed user whose name appears in it.
QString editjzbuser;

namespace {

const QString kMainBookName = QStringLiteral("系统主账套");
const QString kAdminOnly = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员。");

bool isAdministrator()
{
    // The right "99" marks an administrator; without a session no one counts as one.
    return sysmain && sysmain->rights.contains(QStringLiteral("99"));
}

QString token()
{
    return sysmain ? sysmain->token : QString();
}

} // namespace

bool IsBookMember(const QString &suser, const QString &jzbuser)
{
    if (suser.isEmpty())
        return false;
    // KeepEmptyParts keeps the empty piece after the trailing comma that BookMemberList writes, so
    // "a,b," splits into a, b and "". An empty suser is rejected first, so it never matches that
    // piece.
    return jzbuser.split(QLatin1Char(','), Qt::KeepEmptyParts).contains(suser);
}

bool MayUseBook(const QStringList &rights, const QString &suser, const QString &bookId, const QString &jzbuser)
{
    // The main book, id "0", is open to every user; any other book needs the right 99 or the
    // user's name among its members.
    return rights.contains(QStringLiteral("99")) || bookId == QLatin1String("0") || IsBookMember(suser, jzbuser);
}

QString BookMemberList(const QStringList &tickedNames)
{
    // Each name is followed by a comma, the last one too: {"a","b"} gives "a,b,", and no names
    // give an empty string.
    QString out;
    for (const QString &name : tickedNames)
        out += name + QLatin1Char(',');
    return out;
}

bool PasswordQuery(QWidget *parent, const QString &caption, const QString &prompt, const QString &defaultValue,
                   QString &value)
{
    // value is set to defaultValue before the input dialog is shown; the result and the typed text
    // come from dialogs().input.
    value = defaultValue;
    return vemo::dialogs().input(parent, caption, prompt, value, true);
}

Tf_jzbnum::Tf_jzbnum(QWidget *parent)
    : FramedDialog(QStringLiteral("账套管理"), QStringLiteral("账套管理"), QSize(770, 635), parent)
{
    setObjectName(QStringLiteral("f_jzbnum"));
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    bodyLayout()->setSpacing(0);

    // Two columns are not shown in the grid: id finds the row a reply belongs to, and jzbnum is
    // what a switch or delete compares with the session.
    cds_fenlei = new vemo::MemDataset(this);
    cds_fenlei->addField(QStringLiteral("id"), vemo::FieldType::String);
    cds_fenlei->addField(QStringLiteral("jzbname"), vemo::FieldType::String, QStringLiteral("账套名称"));
    cds_fenlei->addField(QStringLiteral("jzbnum"), vemo::FieldType::String);
    cds_fenlei->addField(QStringLiteral("jzbother"), vemo::FieldType::String, QStringLiteral("备注"));
    cds_fenlei->addField(QStringLiteral("jzbsort"), vemo::FieldType::Integer, QStringLiteral("排序"));
    cds_fenlei->addField(QStringLiteral("jzbuser"), vemo::FieldType::String, QStringLiteral("账套成员"));
    cds_fenlei->open();

    DBG_list = new vemo::DataGrid(body());
    DBG_list->setObjectName(QStringLiteral("DBG_list"));
    DBG_list->setColumns({{QStringLiteral("jzbname"), QStringLiteral("账套名称"), 200},
                          {QStringLiteral("jzbother"), QStringLiteral("备注"), 235},
                          {QStringLiteral("jzbsort"), QStringLiteral("排序"), 60, false},
                          {QStringLiteral("jzbuser"), QStringLiteral("账套成员"), 300}});
    DBG_list->setDataset(cds_fenlei);
    // Whole-row single selection with no editing: the current row is the book that every menu
    // action and the switch button act on.
    MakeRowGrid(DBG_list, 38);
    bodyLayout()->addWidget(DBG_list, 1);

    bottomBar = new QWidget(body());
    bottomBar->setObjectName(QStringLiteral("bottomBar"));
    bottomBar->setFixedHeight(49);
    auto *bar = new QHBoxLayout(bottomBar);
    bar->setContentsMargins(10, 6, 10, 6);
    btn_add = new QPushButton(QStringLiteral("管理"), bottomBar);
    btn_add->setObjectName(QStringLiteral("btn_add"));
    switchButton = new QPushButton(QStringLiteral("切换到该账套"), bottomBar);
    switchButton->setObjectName(QStringLiteral("switchButton"));
    for (QPushButton *b : {btn_add, switchButton}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(120);
        b->setCursor(Qt::PointingHandCursor);
    }
    bar->addWidget(btn_add);
    bar->addStretch(1);
    bar->addWidget(switchButton);
    bodyLayout()->addWidget(bottomBar);

    // The three book actions sit in a popup menu that only btn_addClick opens, and it opens only
    // for an administrator.
    Pop_fenlei = new QMenu(this);
    Pop_fenlei->setObjectName(QStringLiteral("Pop_fenlei"));
    addBookAction = Pop_fenlei->addAction(QStringLiteral("增加账套"));
    changeBookAction = Pop_fenlei->addAction(QStringLiteral("修改账套"));
    deleteBookAction = Pop_fenlei->addAction(QStringLiteral("删除账套"));

    // The edit panel floats over the grid.
    group_save = new QFrame(this);
    // It is a child of the dialog itself, not of bodyLayout, so placePanel positions it by hand
    // and raise() keeps it above the grid.
    group_save->setObjectName(QStringLiteral("group_save"));
    group_save->setFixedSize(432, 488);
    group_save->setAutoFillBackground(true);
    // The border takes the palette's highlight colour as it stands when the dialog is built.
    group_save->setStyleSheet(QStringLiteral("#group_save{background:white;border:2px solid %1;}")
                                  .arg(palette().color(QPalette::Highlight).name()));
    auto *panelLay = new QVBoxLayout(group_save);
    panelLay->setContentsMargins(2, 2, 2, 12);
    panelHeader = new vemo::TitleStrip(group_save);
    panelHeader->setColor(vemo::colorFromBgr(15963681));
    panelHeader->setCaption(QStringLiteral("账套管理"));
    panelHeader->setFixedHeight(40);
    Img_close = MakeCloseButton(panelHeader, QStringLiteral("Img_close"));
    panelHeader->addRight(Img_close);
    panelLay->addWidget(panelHeader);
    auto *form = new QFormLayout;
    form->setContentsMargins(14, 10, 14, 0);
    jzbname = new QLineEdit(group_save);
    jzbname->setObjectName(QStringLiteral("jzbname"));
    jzbname->setMaxLength(60);
    jzbother = new QLineEdit(group_save);
    jzbother->setObjectName(QStringLiteral("jzbother"));
    jzbother->setMaxLength(60);
    cklist_user = new QListWidget(group_save);
    cklist_user->setObjectName(QStringLiteral("cklist_user"));
    form->addRow(QStringLiteral("账套名称："), jzbname);
    form->addRow(QStringLiteral("账套备注："), jzbother);
    form->addRow(QStringLiteral("账套成员："), cklist_user);
    panelLay->addLayout(form, 1);
    addMembersLink = new QLabel(QStringLiteral("添加子账号账套成员>"), group_save);
    addMembersLink->setObjectName(QStringLiteral("addMembersLink"));
    addMembersLink->setCursor(Qt::PointingHandCursor);
    addMembersLink->setAlignment(Qt::AlignRight);
    QPalette linkPal = addMembersLink->palette();
    linkPal.setColor(QPalette::WindowText, QColor(0x17, 0x8a, 0xff));
    addMembersLink->setPalette(linkPal);
    // Left clicks on this link, and presses and drags on the panel header (filtered below), are
    // handled in eventFilter.
    addMembersLink->installEventFilter(this);
    auto *linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(14, 0, 14, 0);
    linkRow->addWidget(addMembersLink);
    panelLay->addLayout(linkRow);
    saveButton = MakeWideButton(group_save, "saveButton", QStringLiteral("保存"), 40);
    auto *saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(14, 6, 14, 0);
    saveRow->addWidget(saveButton);
    panelLay->addLayout(saveRow);
    panelHeader->installEventFilter(this);
    // Hidden until addBookClick or changeBookClick shows it.
    group_save->hide();

    connect(btn_add, &QPushButton::clicked, this, &Tf_jzbnum::btn_addClick);
    connect(switchButton, &QPushButton::clicked, this, &Tf_jzbnum::switchClick);
    connect(addBookAction, &QAction::triggered, this, &Tf_jzbnum::addBookClick);
    connect(changeBookAction, &QAction::triggered, this, &Tf_jzbnum::changeBookClick);
    connect(deleteBookAction, &QAction::triggered, this, &Tf_jzbnum::deleteBookClick);
    connect(saveButton, &QPushButton::clicked, this, &Tf_jzbnum::saveClick);
    connect(Img_close, &QToolButton::clicked, this, &Tf_jzbnum::Img_closeClick);
    // Runs after the connections, with every widget already built.
    FormCreate();
}

void Tf_jzbnum::FormCreate()
{
    if (sysmain)
        setPixelFont(DBG_list, sysmain->font, sysmain->fontsize);
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

void Tf_jzbnum::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    // FormShow, which requests the book list, runs on the first show only; every show places the
    // panel again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
    placePanel();
}

void Tf_jzbnum::resizeEvent(QResizeEvent *event)
{
    FramedDialog::resizeEvent(event);
    placePanel();
}

void Tf_jzbnum::placePanel()
{
    // Centres the panel on the grid but never above the grid's top. With a grid at top 50 and 300
    // high, the centre y is 199, and 199 − 244 = −45, so the panel's top goes to 50.
    const QRect grid(DBG_list->mapTo(this, QPoint(0, 0)), DBG_list->size());
    group_save->move(grid.center().x() - group_save->width() / 2,
                     std::max(grid.top(), grid.center().y() - group_save->height() / 2));
}

void Tf_jzbnum::FormShow()
{
    // The reply goes to ListDone.
    PostAccountRequest({QStringLiteral("s=Wusernum.getlist"), QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + token()},
                       TStringEvent(this, &Tf_jzbnum::ListDone));
}

void Tf_jzbnum::ListDone(const QString &reply)
{
    const std::optional<ReplyJson> data = AcceptedReply(this, reply);
    if (!data)
        return;
    const auto items = data->find("items");
    // A reply without an items array is reported as incomplete, and the grid keeps its old rows.
    if (items == data->end() || !items->is_array()) {
        vemo::dialogs().message(this, IncompleteReplyText());
        return;
    }
    // The built-in main book stands first.
    ReplyJson rows = ReplyJson::array();
    // Built here rather than sent by the server, with id "0" and jzbnum "sys": the values that the
    // change, delete and switch checks look for.
    ReplyJson mainBook;
    mainBook["id"] = "0";
    mainBook["jzbname"] = kMainBookName.toStdString();
    mainBook["jzbnum"] = "sys";
    mainBook["jzbother"] = "主账套禁止修改、删除";
    mainBook["jzbsort"] = 0;
    mainBook["jzbuser"] = "管理员和子用户";
    rows.push_back(mainBook);
    for (const auto &item : *items)
        rows.push_back(item);
    vemo::JsonItemsToDataset(*cds_fenlei, rows);
}

QString Tf_jzbnum::selected(const char *field) const
{
    return cds_fenlei->currentValue(QString::fromLatin1(field)).toString();
}

int Tf_jzbnum::rowWithId(const QString &id) const
{
    // A linear search by id, giving -1 when no row has it, for example after the book's row was
    // removed.
    for (int r = 0; r < cds_fenlei->recordCount(); ++r) {
        if (cds_fenlei->value(r, QStringLiteral("id")).toString() == id)
            return r;
    }
    return -1;
}

QPoint Tf_jzbnum::menuPosition() const
{
    // The menu opens above the bottom bar at the manage button's left edge, 82 pixels scaled by
    // bei; with bei 1.5 that is 123 pixels up.
    const double bei = sysmain ? sysmain->bei : 1.0;
    const int up = int(vemo::roundHalfAway(82 * bei));
    const QPoint local(btn_add->mapTo(this, QPoint(0, 0)).x(), bottomBar->mapTo(this, QPoint(0, 0)).y() - up);
    return mapToGlobal(local);
}

void Tf_jzbnum::btn_addClick()
{
    if (!isAdministrator()) {
        vemo::dialogs().message(this, kAdminOnly);
        return;
    }
    Pop_fenlei->setFont(font()); // the menu is a window of its own: it takes the styled font here
    Pop_fenlei->popup(menuPosition());
}

void Tf_jzbnum::sendUsers()
{
    // Every opening of the panel asks for the user list again; the reply goes to UsersDone.
    PostAccountRequest({QStringLiteral("s=Wkuser.getusers"), QStringLiteral("t=") + RequestTimestamp(),
                        QStringLiteral("token=") + token()},
                       TStringEvent(this, &Tf_jzbnum::UsersDone));
}

void Tf_jzbnum::addBookClick()
{
    // Empty editid and m_panelBook make saveClick insert, and an empty editjzbuser leaves every
    // user unticked.
    editid.clear();
    m_panelBook.clear();
    editjzbuser.clear();
    jzbname->clear();
    jzbother->clear();
    group_save->show();
    group_save->raise();
    sendUsers();
}

void Tf_jzbnum::changeBookClick()
{
    // Without a current row nothing happens.
    if (cds_fenlei->currentRow() < 0)
        return;
    editid = selected("id");
    if (editid == QLatin1String("0")) {
        vemo::dialogs().message(this, QStringLiteral("系统主账套，不能修改。"));
        return;
    }
    // m_panelBook keeps this id for saveClick even if the grid selection moves while the panel is
    // open.
    m_panelBook = editid;
    jzbname->setText(selected("jzbname"));
    jzbother->setText(selected("jzbother"));
    // Set before sendUsers, so UsersDone can tick this book's members.
    editjzbuser = selected("jzbuser");
    group_save->show();
    group_save->raise();
    sendUsers();
}

void Tf_jzbnum::UsersDone(const QString &reply)
{
    try {
        const ReplyEnvelope env = parseReply(reply);
        // Only a failed ret is reported; the list is cleared before data.code is looked at.
        if (!env.retOk) {
            vemo::dialogs().message(this, env.message);
            return;
        }
        cklist_user->clear();
        if (!env.ok)
            return; // a refused list stays empty, silently
        const auto items = env.data.find("items");
        if (items == env.data.end() || !items->is_array())
            throw ReplyError("member \"items\" is not an array");
        for (const auto &item : *items) {
            const QString name = memberText(item, "suser");
            auto *line = new QListWidgetItem(name, cklist_user);
            line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
            line->setCheckState(IsBookMember(name, editjzbuser) ? Qt::Checked : Qt::Unchecked);
            // A zero width lets the list decide each row's width; only the height of 27 is fixed.
            line->setSizeHint(QSize(0, 27));
        }
    } catch (const ReplyError &) {
        vemo::dialogs().message(this, IncompleteReplyText());
    }
}

QStringList Tf_jzbnum::tickedMembers() const
{
    // The ticked names are returned in list order, which is the order the server sent the users.
    QStringList names;
    for (int i = 0; i < cklist_user->count(); ++i) {
        if (cklist_user->item(i)->checkState() == Qt::Checked)
            names << cklist_user->item(i)->text();
    }
    return names;
}

void Tf_jzbnum::saveClick()
{
    // Only the name is required, and a name of spaces counts as empty; the note and members may be
    // empty.
    if (vemo::trimText(jzbname->text()).isEmpty()) {
        vemo::dialogs().message(this, QStringLiteral("请填写完整再保存"));
        return;
    }
    QStringList fields{QStringLiteral("jzbname=") + jzbname->text(), QStringLiteral("jzbother=") + jzbother->text(),
                       QStringLiteral("jzbuser=") + BookMemberList(tickedMembers()),
                       QStringLiteral("t=") + RequestTimestamp(), QStringLiteral("token=") + token()};
    // The book the panel was opened for, whatever was chosen since.
    editid = m_panelBook;
    // An empty id means insert. Otherwise prepend puts each new line first, so the request reads
    // s, id, then the other fields.
    if (editid.isEmpty()) {
        fields.prepend(QStringLiteral("s=Wusernum.insert"));
    } else {
        fields.prepend(QStringLiteral("id=") + editid);
        fields.prepend(QStringLiteral("s=Wusernum.update"));
    }
    // SaveDone finds the row to change by this id.
    m_sentId = editid;
    PostAccountRequest(fields, TStringEvent(this, &Tf_jzbnum::SaveDone));
}

void Tf_jzbnum::deleteBookClick()
{
    // An empty list or no current row leaves nothing to delete.
    if (cds_fenlei->recordCount() == 0 || cds_fenlei->currentRow() < 0)
        return;
    // The id stays the deletion's own: the edit panel keeps its book.
    const QString id = selected("id");
    if (id == QLatin1String("0")) {
        vemo::dialogs().message(this, QStringLiteral("系统主账套，不能删除。"));
        return;
    }
    QString typed;
    // Cancelling the dialog, having no session, or typing text that differs from the session's
    // login password all end here with the same message.
    if (!PasswordQuery(this, QStringLiteral("为了你的数据安全，删除账套需要验证你的密码"), QStringLiteral("请输入登陆密码"),
                       QString(), typed)
        || !sysmain || typed != sysmain->loginpwd) {
        vemo::dialogs().message(this, QStringLiteral("密码验证错误！！不能删除！"));
        return;
    }
    if (!vemo::dialogs().confirm(this, QStringLiteral("是否确认删除账套【") + selected("jzbname")
                                           + QStringLiteral("】\n删除账套，该账套下的数据也会删除")))
        return;
    // SaveDone removes the row with this id when the reply's status is "del".
    m_sentId = id;
    PostAccountRequest({QStringLiteral("s=Wusernum.delete"), QStringLiteral("id=") + id,
                        QStringLiteral("t=") + RequestTimestamp(), QStringLiteral("token=") + token()},
                       TStringEvent(this, &Tf_jzbnum::SaveDone));
}

void Tf_jzbnum::SaveDone(const QString &reply)
{
    const std::optional<ReplyJson> data = AcceptedReply(this, reply);
    if (!data)
        return;
    try {
        // The panel is hidden as soon as the reply is accepted, even when reading its members
        // fails below.
        group_save->hide();
        const QString status = memberText(*data, "xstatus");
        // The reply acts on the book whose id was sent, wherever it stands now.
        const int row = rowWithId(m_sentId);
        auto set = [this](int r, const char *field, const QString &value) {
            cds_fenlei->setValue(r, cds_fenlei->fieldIndex(QString::fromLatin1(field)), value);
        };
        if (status == QLatin1String("add")) {
            // The new row goes at the end with the reply's id, name, book number, note and
            // members; jzbsort is left unset.
            const int r = cds_fenlei->appendRow();
            for (const char *field : {"id", "jzbname", "jzbnum", "jzbother", "jzbuser"})
                set(r, field, memberText(*data, field));
        } else if (status == QLatin1String("edit") && row >= 0) {
            for (const char *field : {"jzbname", "jzbother", "jzbuser"})
                set(row, field, memberText(*data, field));
        } else if (status == QLatin1String("del") && row >= 0) {
            // Deleting the book in use moves the session to the main book.
            if (sysmain && cds_fenlei->value(row, QStringLiteral("jzbnum")).toString() == sysmain->jzbnum) {
                // m_sessionMoved makes done() report Accepted, so the opener reacts as it would to
                // a switch.
                sysmain->jzbnum = QStringLiteral("sys");
                sysmain->jzbname = kMainBookName;
                m_sessionMoved = true;
            }
            // Removed only after its jzbnum has been compared with the session.
            cds_fenlei->removeRow(row);
        }
        vemo::dialogs().message(this, QStringLiteral("操作成功"));
    } catch (const ReplyError &) {
        vemo::dialogs().message(this, IncompleteReplyText());
    }
}

void Tf_jzbnum::addMembersClick()
{
    // The sub-account window opens only for an administrator.
    if (!isAdministrator()) {
        vemo::dialogs().message(this, kAdminOnly);
        return;
    }
    // The sub-account window has no parent and runs through runModal. The user list is requested
    // again afterwards, so new sub-accounts show up.
    TF_system_son son(nullptr);
    vemo::runModal(&son);
    sendUsers();
}

void Tf_jzbnum::switchClick()
{
    if (cds_fenlei->currentRow() < 0 || !sysmain)
        return;
    // The session's rights and name are checked against the current row before anything changes.
    if (!MayUseBook(sysmain->rights, sysmain->suser, selected("id"), selected("jzbuser"))) {
        vemo::dialogs().message(this, QStringLiteral("你没有该账套的操作权限，请联系你的管理员分配套餐"));
        return;
    }
    // The session takes the chosen book, and accept() closes the dialog with Accepted.
    sysmain->jzbnum = selected("jzbnum");
    sysmain->jzbname = selected("jzbname");
    accept();
}

void Tf_jzbnum::Img_closeClick()
{
    // Closing the panel keeps editid and m_panelBook; the next add or change sets them again.
    group_save->hide();
}

// Every way of closing the dialog passes through done, since accept and reject call it with their
// result.
void Tf_jzbnum::done(int result)
{
    // A session moved to the main book counts as a switch for the opener.
    QDialog::done(m_sessionMoved ? int(QDialog::Accepted) : result);
}

bool Tf_jzbnum::eventFilter(QObject *watched, QEvent *event)
{
    // A left-button release on the link opens the sub-account window, and the event stops here.
    if (watched == addMembersLink && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        addMembersClick();
        return true;
    }
    // Dragging the panel's header moves the panel inside the window.
    if (watched == panelHeader) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // m_grab is the press point in header coordinates; each later move shifts the panel by
            // how far the cursor has gone from it.
            m_grab = me->position().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
            group_save->move(group_save->mapToParent(me->position().toPoint() - m_grab));
            return true;
        }
    }
    // Every other event and object goes to the base class's filter.
    return FramedDialog::eventFilter(watched, event);
}
