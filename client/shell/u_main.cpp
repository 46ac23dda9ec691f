#include "u_main.h"

#include "calculatordialog.h"
#include "u_data.h"
#include "u_style.h"
#include "vemowidgets.h"

#include "clock.h"
#include "dialogs.h"
#include "inifile.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "u_index.h"
#include "u_jzbnum.h"
#include "u_okefu.h"
#include "u_oshouji.h"
#include "u_sys_pwd.h"
#include "u_sys_set.h"
#include "u_system_son.h"
#include "u_up.h"
#include "weblinks.h"

#include <QTextEdit>

TF_main *F_main = nullptr;

namespace {

const QString kNoLedgerRight = QStringLiteral("您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。");
const QString kNoReceivablesRight = QStringLiteral("您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。");
const QString kAdminOnly = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员。");
const QString kAdminOnlyPassword = QStringLiteral("【该功能仅限管理员操作】，请联系您的账本管理员帮你修改密码。");
const QString kHomeTitle = QStringLiteral("我的主页");

QMap<QString, TF_main::PageFactory> &pageRegistry()
{
    static QMap<QString, TF_main::PageFactory> registry = [] {
        QMap<QString, TF_main::PageFactory> r;
        r.insert(QStringLiteral("Tf_index"), [](QWidget *parent) { return new Tf_index(parent); });
        return r;
    }();
    return registry;
}

TF_main::ModalRunner &modalRunner()
{
    static TF_main::ModalRunner runner;
    return runner;
}

// A small drawn picture: a rounded square with a glyph.
QIcon glyphIcon(const QString &glyph, const QColor &bg, int side = 28)
{
    QPixmap pm(side * 2, side * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(1, 1, side - 2, side - 2), 6, 6);
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setPixelSize(side * 55 / 100);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 0, side, side), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

QToolButton *toolButton(QWidget *parent, const QString &name, const QIcon &icon, const QString &hint, int side)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(icon);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setFixedSize(side, side);
    b->setIconSize(QSize(side * 78 / 100, side * 78 / 100));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *bottomLink(QWidget *parent, const QString &name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, vemo::colorFromBgr(16747287));
    l->setPalette(pal);
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

QScreen *screenOf(QWidget *w)
{
    QScreen *s = w->screen();
    return s ? s : QGuiApplication::primaryScreen();
}

} // namespace

// ---- Decisions ---------------------------------------------------------------

NavDecision DecideNavigation(NavAction action, const QStringList &rights)
{
    NavDecision d;
    auto page = [&](const char *right, const QString &refusal, const char *cls, const QString &title,
                    std::optional<QString> kind, bool clear) {
        if (right && !rights.contains(QString::fromLatin1(right))) {
            d.refusal = refusal;
            return;
        }
        d.pageClass = QString::fromLatin1(cls);
        d.title = title;
        d.fs2z = std::move(kind);
        d.clearEditjfid = clear;
    };
    switch (action) {
    case NavAction::Income:
        page("0", kNoLedgerRight, "TF_jzb", QStringLiteral("收入记账"), QStringLiteral("sr"), true);
        break;
    case NavAction::Expense:
        page("0", kNoLedgerRight, "TF_jzb", QStringLiteral("支出记账"), QStringLiteral("zc"), true);
        break;
    case NavAction::IncomeExpenseStats:
        page("0", kNoLedgerRight, "TF_jzbtj", QStringLiteral("收支统计"), QStringLiteral("srzc"), false);
        break;
    case NavAction::Receivables:
        page("3", kNoReceivablesRight, "TF_ysyf", QStringLiteral("应收款管理"), QStringLiteral("sr"), false);
        break;
    case NavAction::Payables:
        page("3", kNoReceivablesRight, "TF_ysyf", QStringLiteral("应付款管理"), QStringLiteral("zc"), false);
        break;
    case NavAction::ReceivablesStats:
        page("3", kNoReceivablesRight, "TF_ysyftj", QStringLiteral("应收应付款统计"), QStringLiteral("ysyf"), false);
        break;
    case NavAction::HomePage:
        page(nullptr, QString(), "Tf_index", kHomeTitle, std::nullopt, false);
        break;
    case NavAction::SubUsers:
        if (rights.contains(QStringLiteral("99")))
            d.dialogClass = QStringLiteral("TF_system_son");
        else
            d.refusal = kAdminOnly;
        break;
    case NavAction::AdminPassword:
        if (rights.contains(QStringLiteral("99")))
            d.dialogClass = QStringLiteral("TF_sys_pwd");
        else
            d.refusal = kAdminOnlyPassword;
        break;
    }
    return d;
}

void SetUpPageWindow(QWidget *page, bool whiteBackground)
{
    if (!page->parentWidget())
        page->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    page->resize(1178, 748);
    if (whiteBackground) {
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, Qt::white);
        page->setPalette(pal);
        page->setAutoFillBackground(true);
    }
}

void ApplyNavigationEffects(const NavDecision &decision)
{
    if (!decision.refusal.isEmpty())
        return;
    if (decision.fs2z)
        fs2z = *decision.fs2z;
    if (decision.clearEditjfid)
        editjfid.clear();
}

ZoomStep EnlargeStep(double bei)
{
    bei = effectiveZoom(bei);
    if (bei > 2.0)
        return {false, bei, false};
    return {true, bei + 0.1, false};
}

ZoomStep ShrinkStep(double bei)
{
    bei = effectiveZoom(bei);
    if (bei <= 1.0)
        return {false, bei, true};
    return {true, bei - 0.1, false};
}

QString ZoomText(double bei)
{
    return QString::number(bei, 'g', 15);
}

QRect MaximiseToggleGeometry(const QRect &window, const QSize &screen, int taskbarHeight)
{
    if (window.width() == screen.width()) {
        const QSize size = screen.width() >= 1440 ? QSize(1440, 900)
                                                  : QSize(screen.width(), screen.height() - 50);
        return QRect(QPoint(int(vemo::divTrunc(screen.width() - size.width(), 2)),
                            int(vemo::divTrunc(screen.height() - size.height(), 2))),
                     size);
    }
    return QRect(0, 0, screen.width(), screen.height() - taskbarHeight);
}

QString ClockText(const QDateTime &now)
{
    return QStringLiteral("电脑时间:") + now.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(' ');
}

// ---- The window --------------------------------------------------------------

void TF_main::RegisterPage(const QString &pageClass, PageFactory factory)
{
    if (factory)
        pageRegistry().insert(pageClass, std::move(factory));
    else
        pageRegistry().remove(pageClass);
}

bool TF_main::HasPage(const QString &pageClass)
{
    return pageRegistry().contains(pageClass);
}

void TF_main::SetModalRunner(ModalRunner runner)
{
    modalRunner() = std::move(runner);
}

int TF_main::runModal(QDialog *dialog)
{
    return RunModal(dialog);
}

int TF_main::RunModal(QDialog *dialog)
{
    if (modalRunner())
        return modalRunner()(dialog);
    return dialog->exec();
}

TF_main::TF_main(QWidget *parent, Contents contents) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_main"));
    setWindowTitle(QStringLiteral("Vemo收支记账软件"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    if (!F_main)
        F_main = this;
    resize(1440, 889);
    if (contents == Contents::Now)
        buildContents();
    FormCreate();
}

void TF_main::setVisible(bool visible)
{
    if (visible && !m_built) {
        // Built with the settings the window was styled with at creation.
        buildContents();
        ApplyDisplaySettingsToControls(this, sessionDisplaySettings());
        shrinkUserNames();
    }
    QWidget::setVisible(visible);
}

void TF_main::buildContents()
{
    m_built = true;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Title strip.
    title = new vemo::TitleStrip(this);
    title->setObjectName(QStringLiteral("title"));
    title->setColor(vemo::colorFromBgr(15963681));
    title->setCaption(QStringLiteral("Vemo收支记账软件"));
    title->setFixedHeight(46);
    img_logo = new QLabel(title);
    img_logo->setObjectName(QStringLiteral("img_logo"));
    img_logo->setPixmap(glyphIcon(QStringLiteral("V"), QColor(0xff, 0x98, 0x00), 32).pixmap(64, 64));
    img_logo->setScaledContents(true); // the picture follows the zoom with its label
    img_logo->setFixedSize(32, 32);
    vemo::DragMoveFilter::install(img_logo);
    title->addLeft(img_logo);
    plColorPanel1 = new QWidget(title);
    plColorPanel1->setObjectName(QStringLiteral("plColorPanel1"));
    vemo::DragMoveFilter::install(plColorPanel1);
    auto *tools = new QHBoxLayout(plColorPanel1);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(2);
    const QColor toolBg(0x19, 0x76, 0xd2);
    img_zhiset1 = toolButton(plColorPanel1, QStringLiteral("img_zhiset1"), glyphIcon(QStringLiteral("字"), toolBg),
                             QStringLiteral("字体调整"), 34);
    img_zhiset = toolButton(plColorPanel1, QStringLiteral("img_zhiset"), glyphIcon(QStringLiteral("±"), toolBg),
                            QStringLiteral("界面大小字体一块调整"), 34);
    cyAdvSpeedButton3 = toolButton(plColorPanel1, QStringLiteral("cyAdvSpeedButton3"),
                                   glyphIcon(QStringLiteral("—"), toolBg), QString(), 34);
    cyAdvSpeedButton2 = toolButton(plColorPanel1, QStringLiteral("cyAdvSpeedButton2"),
                                   glyphIcon(QStringLiteral("□"), toolBg), QString(), 34);
    cyAdvSpeedButton1 = toolButton(plColorPanel1, QStringLiteral("cyAdvSpeedButton1"),
                                   glyphIcon(QStringLiteral("×"), QColor(0xe5, 0x39, 0x35)), QString(), 34);
    for (QToolButton *b : {img_zhiset1, img_zhiset, cyAdvSpeedButton3, cyAdvSpeedButton2, cyAdvSpeedButton1})
        tools->addWidget(b);
    title->addRight(plColorPanel1);
    outer->addWidget(title);

    auto *middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    outer->addLayout(middle, 1);

    // Left column: user panel and navigation.
    auto *left = new QWidget(this);
    left->setObjectName(QStringLiteral("pnl_left"));
    left->setFixedWidth(241);
    left->setStyleSheet(QStringLiteral("#pnl_left{background:#f5f8fc;border-right:1px solid #dde3ea;}"));
    auto *leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->setSpacing(0);
    pnl_l2 = new QWidget(left);
    pnl_l2->setObjectName(QStringLiteral("pnl_l2"));
    auto *userLay = new QGridLayout(pnl_l2);
    userLay->setContentsMargins(10, 10, 10, 10);
    img_user = new QLabel(pnl_l2);
    img_user->setObjectName(QStringLiteral("img_user"));
    img_user->setPixmap(glyphIcon(QStringLiteral("用"), QColor(0x60, 0x7d, 0x8b), 48).pixmap(96, 96));
    img_user->setScaledContents(true);
    img_user->setFixedSize(48, 48);
    lab_fuser = new QLabel(pnl_l2);
    lab_fuser->setObjectName(QStringLiteral("lab_fuser"));
    lab_fname = new QLabel(pnl_l2);
    lab_fname->setObjectName(QStringLiteral("lab_fname"));
    lab_zhangtao = bottomLink(pnl_l2, QStringLiteral("lab_zhangtao"), QStringLiteral("当前账套:"));
    lab_jzbname = new QLabel(sysmain ? sysmain->jzbname : QString(), pnl_l2);
    lab_jzbname->setObjectName(QStringLiteral("lab_jzbname"));
    QFont bold = lab_jzbname->font();
    bold.setBold(true);
    lab_jzbname->setFont(bold);
    BCButtonFocus8 = toolButton(pnl_l2, QStringLiteral("BCButtonFocus8"),
                                glyphIcon(QStringLiteral("换"), QColor(0x43, 0xa0, 0x47)), QStringLiteral("账本切换"), 30);
    userLay->addWidget(img_user, 0, 0, 2, 1);
    userLay->addWidget(lab_fuser, 0, 1, 1, 2);
    userLay->addWidget(lab_fname, 1, 1, 1, 2);
    userLay->addWidget(lab_zhangtao, 2, 0, 1, 2);
    userLay->addWidget(BCButtonFocus8, 2, 2);
    userLay->addWidget(lab_jzbname, 3, 0, 1, 3);
    leftLay->addWidget(pnl_l2);

    Scro_left = new QScrollArea(left);
    Scro_left->setObjectName(QStringLiteral("Scro_left"));
    Scro_left->setWidgetResizable(true);
    Scro_left->setFrameShape(QFrame::NoFrame);
    Scro_left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Scro_left->verticalScrollBar()->setSingleStep(44);
    auto *bars = new QWidget(Scro_left);
    bars->setObjectName(QStringLiteral("navbars"));
    auto *barsLay = new QVBoxLayout(bars);
    barsLay->setContentsMargins(0, 0, 0, 0);
    barsLay->setSpacing(0);
    const QColor navBg(0x21, 0x96, 0xf3);
    auto makeBar = [&](const char *name, const QString &caption, const QStringList &items, const QStringList &glyphs,
                       bool collapsed) {
        auto *bar = new NavBar(caption, bars);
        bar->setObjectName(QString::fromLatin1(name));
        for (int i = 0; i < items.size(); ++i)
            bar->addItem(items[i], glyphIcon(glyphs.value(i), navBg));
        bar->setCollapsed(collapsed);
        barsLay->addWidget(bar);
        return bar;
    };
    JvXPBar5 = makeBar("JvXPBar5", QStringLiteral("日常收支记账"),
                       {QStringLiteral("收入记账"), QStringLiteral("支出记账"), QStringLiteral("收支综合统计")},
                       {QStringLiteral("收"), QStringLiteral("支"), QStringLiteral("统")}, false);
    JvXPBar4 = makeBar("JvXPBar4", QStringLiteral("应收应付款管理"),
                       {QStringLiteral("应收款管理"), QStringLiteral("应付款管理"), QStringLiteral("应收应付统计")},
                       {QStringLiteral("应"), QStringLiteral("付"), QStringLiteral("统")}, false);
    JvXPBar3 = makeBar("JvXPBar3", QStringLiteral("系统设置"),
                       {QStringLiteral("账套切换"), QStringLiteral("子用户管理"), QStringLiteral("管理员修改密码")},
                       {QStringLiteral("账"), QStringLiteral("用"), QStringLiteral("密")}, true);
    JvXPBar6 = makeBar("JvXPBar6", QStringLiteral("更多介绍"),
                       {QStringLiteral("手机版下载"), QStringLiteral("软件升级"), QStringLiteral("客服中心"),
                        QStringLiteral("帮助中心")},
                       {QStringLiteral("机"), QStringLiteral("升"), QStringLiteral("客"), QStringLiteral("帮")}, true);
    barsLay->addStretch(1);
    Scro_left->setWidget(bars);
    leftLay->addWidget(Scro_left, 1);
    middle->addWidget(left);

    // Right: page header, page area.
    auto *right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("pnl_header"));
    header->setFixedHeight(48);
    header->setStyleSheet(QStringLiteral("#pnl_header{border-bottom:1px solid #dde3ea;}"));
    auto *headerLay = new QHBoxLayout(header);
    headerLay->setContentsMargins(10, 0, 10, 0);
    img_titlepic = new QLabel(header);
    img_titlepic->setObjectName(QStringLiteral("img_titlepic"));
    img_titlepic->setPixmap(glyphIcon(QStringLiteral("▶"), QColor(0xe5, 0x39, 0x35), 20).pixmap(40, 40));
    img_titlepic->setScaledContents(true);
    img_titlepic->setFixedSize(20, 20);
    vemo::DragMoveFilter::install(img_titlepic);
    lab_title = new QLabel(header);
    lab_title->setObjectName(QStringLiteral("lab_title"));
    QPalette red = lab_title->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lab_title->setPalette(red);
    headerLay->addWidget(img_titlepic);
    headerLay->addWidget(lab_title, 1);
    pageTools = new QWidget(header);
    pageTools->setObjectName(QStringLiteral("pageTools"));
    auto *pageToolsLay = new QHBoxLayout(pageTools);
    pageToolsLay->setContentsMargins(0, 0, 0, 0);
    pageToolsLay->setSpacing(4);
    const QColor headBg(0x42, 0xa5, 0xf5);
    BCButtonFocus7 = toolButton(pageTools, QStringLiteral("BCButtonFocus7"), glyphIcon(QStringLiteral("主"), headBg),
                                QStringLiteral("账本主页"), 38);
    btn_jzbnum = toolButton(pageTools, QStringLiteral("btn_jzbnum"), glyphIcon(QStringLiteral("账"), headBg),
                            QStringLiteral("账本切换"), 38);
    BCButtonFocus2 = toolButton(pageTools, QStringLiteral("BCButtonFocus2"), glyphIcon(QStringLiteral("算"), headBg),
                                QStringLiteral("便捷计算器"), 38);
    BCButtonFocus3 = toolButton(pageTools, QStringLiteral("BCButtonFocus3"), glyphIcon(QStringLiteral("用"), headBg),
                                QStringLiteral("添加记账子用户，分权限管理"), 38);
    BCButtonFocus4 = toolButton(pageTools, QStringLiteral("BCButtonFocus4"), glyphIcon(QStringLiteral("密"), headBg),
                                QStringLiteral("登陆密码修改"), 38);
    BCButtonFocus9 = toolButton(pageTools, QStringLiteral("BCButtonFocus9"), glyphIcon(QStringLiteral("客"), headBg),
                                QStringLiteral("在线客服"), 38);
    for (QToolButton *b : {BCButtonFocus7, btn_jzbnum, BCButtonFocus2, BCButtonFocus3, BCButtonFocus4, BCButtonFocus9})
        pageToolsLay->addWidget(b);
    headerLay->addWidget(pageTools);
    right->addWidget(header);

    PnlMain = new QWidget(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    m_pageLayout = new QVBoxLayout(PnlMain);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    right->addWidget(PnlMain, 1);
    middle->addLayout(right, 1);

    // Bottom bar.
    auto *bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("pnl_bottom"));
    bottom->setFixedHeight(34);
    bottom->setStyleSheet(QStringLiteral("#pnl_bottom{background:#f5f8fc;border-top:1px solid #dde3ea;}"));
    auto *bottomLay = new QHBoxLayout(bottom);
    bottomLay->setContentsMargins(10, 0, 0, 0);
    Lab_up = bottomLink(bottom, QStringLiteral("Lab_up"), QStringLiteral("系统升级"));
    Lab_shouji = bottomLink(bottom, QStringLiteral("Lab_shouji"), QStringLiteral("手机版下载"));
    Lab_kefu = bottomLink(bottom, QStringLiteral("Lab_kefu"), QStringLiteral("在线客服"));
    lab_time = new QLabel(bottom);
    lab_time->setObjectName(QStringLiteral("lab_time"));
    lab_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    img_ladong = new QLabel(bottom);
    img_ladong->setObjectName(QStringLiteral("img_ladong"));
    img_ladong->setFixedSize(30, 34);
    img_ladong->setCursor(Qt::SizeFDiagCursor);
    img_ladong->setAlignment(Qt::AlignCenter);
    img_ladong->setText(QStringLiteral("◢"));
    bottomLay->addWidget(Lab_up);
    bottomLay->addSpacing(16);
    bottomLay->addWidget(Lab_shouji);
    bottomLay->addSpacing(16);
    bottomLay->addWidget(Lab_kefu);
    bottomLay->addWidget(lab_time, 1);
    bottomLay->addWidget(img_ladong);
    outer->addWidget(bottom);

    for (QWidget *w : {static_cast<QWidget *>(Lab_up), static_cast<QWidget *>(Lab_shouji),
                       static_cast<QWidget *>(Lab_kefu), static_cast<QWidget *>(img_ladong),
                       static_cast<QWidget *>(lab_zhangtao)})
        w->installEventFilter(this);

    jisuanqi = new CalculatorDialog(this);
    clockTimer = new QTimer(this);
    clockTimer->setInterval(30000);
    connect(clockTimer, &QTimer::timeout, this, &TF_main::clockTick);
    clockTimer->start();

    pop_max = new QMenu(this);
    pop_max->setObjectName(QStringLiteral("pop_max"));
    MenuItem7 = pop_max->addAction(glyphIcon(QStringLiteral("+"), toolBg), QStringLiteral("放大一些"));
    MenuItem8 = pop_max->addAction(glyphIcon(QStringLiteral("-"), toolBg), QStringLiteral("缩小一些"));
    connect(MenuItem7, &QAction::triggered, this, &TF_main::MenuItem7Click);
    connect(MenuItem8, &QAction::triggered, this, &TF_main::MenuItem8Click);

    // Wiring.
    connect(img_zhiset1, &QToolButton::clicked, this, &TF_main::img_zhiset1Click);
    connect(img_zhiset, &QToolButton::clicked, this, &TF_main::img_zhisetClick);
    connect(cyAdvSpeedButton1, &QToolButton::clicked, this, &TF_main::cyAdvSpeedButton1Click);
    connect(cyAdvSpeedButton2, &QToolButton::clicked, this, &TF_main::cyAdvSpeedButton2Click);
    connect(cyAdvSpeedButton3, &QToolButton::clicked, this, &TF_main::cyAdvSpeedButton3Click);
    connect(BCButtonFocus8, &QToolButton::clicked, this, &TF_main::btn_jzbnumClick);
    connect(BCButtonFocus7, &QToolButton::clicked, this, &TF_main::BCButtonFocus7Click);
    connect(btn_jzbnum, &QToolButton::clicked, this, &TF_main::btn_jzbnumClick);
    connect(BCButtonFocus2, &QToolButton::clicked, this, &TF_main::BCButtonFocus2Click);
    connect(BCButtonFocus3, &QToolButton::clicked, this, &TF_main::BCButtonFocus3Click);
    connect(BCButtonFocus4, &QToolButton::clicked, this, &TF_main::BCButtonFocus4Click);
    connect(BCButtonFocus9, &QToolButton::clicked, this, &TF_main::Lab_kefuClick);

    const QList<QList<void (TF_main::*)()>> handlers = {
        {&TF_main::JvXPBar5Items0Click, &TF_main::JvXPBar5Items1Click, &TF_main::JvXPBar5Items2Click},
        {&TF_main::JvXPBar4Items0Click, &TF_main::JvXPBar4Items1Click, &TF_main::JvXPBar4Items5Click},
        {&TF_main::btn_jzbnumClick, &TF_main::BCButtonFocus3Click, &TF_main::BCButtonFocus4Click},
        {&TF_main::Lab_shoujiClick, &TF_main::Lab_upClick, &TF_main::Lab_kefuClick, &TF_main::JvXPBar6Items3Click},
    };
    const QList<NavBar *> allBars{JvXPBar5, JvXPBar4, JvXPBar3, JvXPBar6};
    for (int b = 0; b < allBars.size(); ++b) {
        NavBar *bar = allBars[b];
        const QList<void (TF_main::*)()> items = handlers[b];
        connect(bar, &NavBar::itemClicked, this, [this, bar, items](int index) {
            SelectNavItem(bar, index);
            if (index >= 0 && index < items.size())
                (this->*items[index])();
        });
    }

}

TF_main::~TF_main()
{
    if (F_main == this)
        F_main = nullptr;
}

void TF_main::FormCreate()
{
    ApplyDisplaySettings(this);
    centreOnScreen(this);
    if (m_built)
        shrinkUserNames();
}

void TF_main::shrinkUserNames()
{
    for (QLabel *l : {lab_zhangtao, lab_fname})
        setPixelFont(l, QString(), int(vemo::roundHalfEven(fontHeightOf(l) * 0.88)));
}

void TF_main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TF_main::FormShow()
{
    if (sysmain) {
        lab_fname->setText(sysmain->sname);
        lab_fuser->setText(sysmain->suser);
    }
    clockTick();
    OpenPage(QStringLiteral("Tf_index"), kHomeTitle);
    if (sysmain && sysmain->svermsg != QLatin1String("0"))
        openUpgradeWindow();
    centreOnScreen(this);
}

// ---- Pages -------------------------------------------------------------------

void TF_main::OpenPage(const QString &pageClass, const QString &pageTitle)
{
    try {
        lab_title->setText(QStringLiteral("[") + (sysmain ? sysmain->jzbname : QString()) + QStringLiteral("]-")
                           + pageTitle);
        CloseChildPages();
        const auto it = pageRegistry().constFind(pageClass);
        if (it == pageRegistry().constEnd())
            return;
        QWidget *page = (*it)(PnlMain);
        if (!page)
            return;
        page->setParent(PnlMain, Qt::Widget);
        page->move(0, 0);
        m_pageLayout->addWidget(page);
        m_page = page;
        page->show();
    } catch (...) {
        // An error while a page is built leaves the page area empty.
    }
}

void TF_main::CloseChildPages()
{
    // A closed page is freed: a reply that arrives for it later is dropped.
    const QList<QWidget *> pages = PnlMain->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *page : pages) {
        page->hide();
        page->close();
        m_pageLayout->removeWidget(page);
        page->deleteLater();
    }
    m_page = nullptr;
}

void TF_main::SelectNavItem(NavBar *bar, int index)
{
    for (NavBar *b : {JvXPBar5, JvXPBar4, JvXPBar3, JvXPBar6})
        b->uncheckAll();
    if (bar)
        bar->setItemChecked(index, true);
}

// ---- Navigation items ------------------------------------------------------------

void TF_main::navigate(NavAction action)
{
    const NavDecision d = DecideNavigation(action, sysmain ? sysmain->rights : QStringList());
    if (!d.refusal.isEmpty()) {
        vemo::dialogs().message(this, d.refusal);
        return;
    }
    ApplyNavigationEffects(d);
    // Pages and dialogs that are not part of the build open nothing: the
    // page shown stays, and so does its title.
    if (!d.pageClass.isEmpty() && HasPage(d.pageClass))
        OpenPage(d.pageClass, d.title);
    if (d.dialogClass == QLatin1String("TF_system_son")) {
        TF_system_son dlg(this);
        runModal(&dlg);
    } else if (d.dialogClass == QLatin1String("TF_sys_pwd")) {
        TF_sys_pwd dlg(this);
        runModal(&dlg);
    }
}

void TF_main::JvXPBar5Items0Click() { navigate(NavAction::Income); }
void TF_main::JvXPBar5Items1Click() { navigate(NavAction::Expense); }
void TF_main::JvXPBar5Items2Click() { navigate(NavAction::IncomeExpenseStats); }
void TF_main::JvXPBar4Items0Click() { navigate(NavAction::Receivables); }
void TF_main::JvXPBar4Items1Click() { navigate(NavAction::Payables); }
void TF_main::JvXPBar4Items5Click() { navigate(NavAction::ReceivablesStats); }
void TF_main::BCButtonFocus7Click() { navigate(NavAction::HomePage); }
void TF_main::BCButtonFocus3Click() { navigate(NavAction::SubUsers); }
void TF_main::BCButtonFocus4Click() { navigate(NavAction::AdminPassword); }

void TF_main::btn_jzbnumClick()
{
    Tf_jzbnum dlg(this);
    if (runModal(&dlg) != QDialog::Accepted)
        return;
    lab_jzbname->setText(sysmain ? sysmain->jzbname : QString());
    OpenPage(QStringLiteral("Tf_index"), kHomeTitle);
}

void TF_main::BCButtonFocus2Click()
{
    // Styled when it first opens and after the display settings change;
    // otherwise it opens as and where it was left.
    const DisplaySettings now = sessionDisplaySettings();
    if (m_calculatorStyle != now) {
        ApplyDisplaySettings(jisuanqi, now);
        m_calculatorStyle = now;
    }
    runModal(jisuanqi);
}

void TF_main::Lab_kefuClick()
{
    TF_okefu dlg(this);
    runModal(&dlg);
}

void TF_main::Lab_shoujiClick()
{
    TF_oshouji dlg(this);
    runModal(&dlg);
}

void TF_main::JvXPBar6Items3Click()
{
    vemo::openExternalUrl(vemo::makerSiteUrl());
}

void TF_main::openUpgradeWindow(const QString &notes)
{
    TF_up dlg(this);
    if (!notes.isEmpty())
        dlg.meo_msg->setPlainText(notes);
    runModal(&dlg);
}

void TF_main::Lab_upClick()
{
    if (sysmain && sysmain->svermsg != QLatin1String("0")) {
        openUpgradeWindow();
        return;
    }
    if (!vemo::dialogs().confirm(this, QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"),
                                 QStringLiteral("软件升级检测"), QStringLiteral("强制升级修复软件"),
                                 QStringLiteral("关闭")))
        return;
    if (sysmain)
        sysmain->svermsg = QStringLiteral("点击下面，【马上升级新版本】尝试强制修复！");
    openUpgradeWindow();
    if (sysmain)
        sysmain->svermsg = QStringLiteral("0");
}

void TF_main::Lab_upRightClick()
{
    openUpgradeWindow(QStringLiteral("你可以点击【马上升级新版本】按钮，升级修复"));
}

// ---- Display settings and zoom -------------------------------------------------

void TF_main::restyle(double newFactor)
{
    if (!sysmain)
        return;
    const double old = effectiveZoom(sysmain->bei);
    sysmain->bei = 1.0 / old;
    ApplyDisplaySettings(this);
    sysmain->bei = newFactor;
    ApplyDisplaySettings(this);
}

void TF_main::alignGrip()
{
    // The grip sits at the right end of the bottom bar's layout.
    if (QLayout *lay = img_ladong->parentWidget()->layout())
        lay->activate();
}

void TF_main::img_zhiset1Click()
{
    auto dlg = std::make_unique<TF_sys_set>(nullptr);
    if (runModal(dlg.get()) != QDialog::Accepted || !sysmain)
        return;
    restyle(sysmain->bei);
    centreOnScreen(this);
    alignGrip();
    OpenPage(QStringLiteral("Tf_index"), kHomeTitle);
}

void TF_main::img_zhisetClick()
{
    const QPoint inWindow = plColorPanel1->mapTo(this, QPoint(0, 0));
    const QPoint at(inWindow.x() + img_zhiset->x(), inWindow.y() + img_zhiset->height() + 3);
    pop_max->popup(mapToGlobal(at));
}

void TF_main::MenuItem7Click()
{
    if (!sysmain)
        return;
    const ZoomStep step = EnlargeStep(sysmain->bei);
    if (!step.change)
        return;
    restyle(step.factor);
    if (setini)
        setini->writeString(QStringLiteral("myset"), QStringLiteral("bei"), ZoomText(sysmain->bei));
    centreOnScreen(this);
    alignGrip();
    OpenPage(QStringLiteral("Tf_index"), kHomeTitle);
}

void TF_main::MenuItem8Click()
{
    if (!sysmain)
        return;
    const ZoomStep step = ShrinkStep(sysmain->bei);
    if (step.restored) {
        if (setini)
            setini->writeString(QStringLiteral("myset"), QStringLiteral("bei"), QStringLiteral("1"));
        vemo::dialogs().message(this, QStringLiteral("已还原到默认大小"));
        return;
    }
    restyle(step.factor);
    if (setini)
        setini->writeString(QStringLiteral("myset"), QStringLiteral("bei"), ZoomText(sysmain->bei));
    OpenPage(QStringLiteral("Tf_index"), kHomeTitle);
    centreOnScreen(this);
    alignGrip();
}

// ---- Window tools -----------------------------------------------------------------

void TF_main::clockTick()
{
    lab_time->setText(ClockText(vemo::clock().now()));
}

void TF_main::cyAdvSpeedButton1Click()
{
    close();
}

void TF_main::cyAdvSpeedButton3Click()
{
    showMinimized();
}

void TF_main::cyAdvSpeedButton2Click()
{
    QScreen *s = screenOf(this);
    const QRect full = s ? s->geometry() : QRect(0, 0, 1920, 1080);
    const QRect avail = s ? s->availableGeometry() : full;
    setGeometry(MaximiseToggleGeometry(geometry(), full.size(), full.height() - avail.height()));
}

bool TF_main::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == img_ladong) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            FDownX = int(me->position().x());
            FDownY = int(me->position().y());
            return true;
        }
        if (type == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
            resize(width() + int(me->position().x()) - FDownX, height() + int(me->position().y()) - FDownY);
            return true;
        }
        return false;
    }
    if (type == QEvent::MouseButtonPress && watched == Lab_up
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        Lab_upRightClick();
        return true;
    }
    if (type == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == Lab_up)
            Lab_upClick();
        else if (watched == Lab_shouji)
            Lab_shoujiClick();
        else if (watched == Lab_kefu)
            Lab_kefuClick();
        else if (watched == lab_zhangtao)
            btn_jzbnumClick();
        else
            return QWidget::eventFilter(watched, event);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
