/*
 * Builds and runs the frameless main window: a title strip, a left column with the user panel and
 * navigation bars, a page header, a page area and a footer. The first TF_main constructed becomes
 * F_main and the main window. Its controls are built either in the constructor or on the first
 * setVisible(true), after which wire connects the buttons and installs event filters on the
 * clickable labels. Pages come from factories in a name-keyed registry and are shown one at a time
 * in PnlMain. Navigation, zoom and upgrade actions go through helpers such as DecideNavigation,
 * RestyleFactors and EnlargeStep. The zoom factor is kept in sysmain->bei and written to setini.
 */
#include "u_main.h"

#include "calculatordialog.h"
#include "u_data.h"
#include "u_style.h"
#include "vemowidgets.h"

#include "clock.h"
#include "dialogs.h"
#include "inifile.h"
#include "modalrun.h"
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
#include <QWindow>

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

// Points at the first TF_main constructed and is cleared again by that window's destructor.
TF_main *F_main = nullptr;

namespace {

QMap<QString, TF_main::PageFactory> &pageRegistry()
{
    // Built on first use, so it exists before any RegisterPage or OpenPage call whatever their
    // order; it starts with Tf_index only.
    static QMap<QString, TF_main::PageFactory> registry = [] {
        QMap<QString, TF_main::PageFactory> r;
        r.insert(QStringLiteral("Tf_index"), [](QWidget *parent) { return new Tf_index(parent); });
        return r;
    }();
    return registry;
}

// A small drawn picture: a rounded square with a glyph.
QIcon glyphIcon(const QString &glyph, const QColor &bg, int side = 28)
{
    // The pixmap is twice the logical size with a device pixel ratio of 2, so painting in side
    // units stays sharp: side 28 gives a 56x56 pixmap drawn in 28x28 coordinates.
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
    // The glyph is 55% of the side with integer division: side 28 gives 1540/100 = 15 px.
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
    // The icon is 78% of the button, so 34 gives 26, 38 gives 29 and 30 gives 23 px.
    b->setIconSize(QSize(side * 78 / 100, side * 78 / 100));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *bottomLink(QWidget *parent, const QString &name, const QString &text)
{
    // Gives the label a link look only; clicks arrive through TF_main::eventFilter once wire
    // installs the filter.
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
    // A widget that is not on a screen yet can report no screen, so the primary screen is used
    // instead; that can still be null, and callers must check.
    return s ? s : QGuiApplication::primaryScreen();
}

} // namespace

// ---- Pages ------------------------------------------------------------------------

void SetUpPageWindow(QWidget *page, bool whiteBackground)
{
    // Only a page without a parent is made into a frameless window; an embedded page keeps its
    // widget flags.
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

// ---- The window --------------------------------------------------------------

void TF_main::RegisterPage(const QString &pageClass, PageFactory factory)
{
    // A non-empty factory replaces any entry with the same name, and an empty one removes the
    // entry.
    if (factory)
        pageRegistry().insert(pageClass, std::move(factory));
    else
        pageRegistry().remove(pageClass);
}

TF_main::TF_main(QWidget *parent, Contents contents) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("F_main"));
    setWindowTitle(QStringLiteral("Vemo收支记账软件"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // A later TF_main does not take over F_main or the main window role from the first one.
    if (!F_main) {
        F_main = this;
        SetMainWindow(this);
    }
    resize(1440, 889);
    // With any other Contents value the controls are built on the first setVisible(true).
    if (contents == Contents::Now)
        buildContents();
    // FormCreate runs in both cases; before the build it styles only the bare window and skips the
    // name labels.
    FormCreate();
}

void TF_main::setVisible(bool visible)
{
    // Styling in FormCreate ran before these controls existed, so they are styled here once built
    // and the name labels are then shrunk.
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
    // Set first so that a later setVisible or FormCreate sees that the contents exist and does not
    // build them a second time.
    m_built = true;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildTitleStrip(outer);

    auto *middle = new QHBoxLayout();
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    outer->addLayout(middle, 1);

    // Left column: user panel and navigation.
    auto *left = new QWidget(this);
    left->setObjectName(QStringLiteral("pnl_left"));
    // The left column has a fixed width, and all horizontal growth goes to the page area.
    left->setFixedWidth(241);
    left->setStyleSheet(QStringLiteral("#pnl_left{background:#f5f8fc;border-right:1px solid #dde3ea;}"));
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildUserPanel(left, column);
    buildNavigation(left, column);
    middle->addWidget(left);

    // Right: page header, page area.
    auto *right = new QVBoxLayout();
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    buildPageHeader(right);
    PnlMain = new QWidget(this);
    PnlMain->setObjectName(QStringLiteral("PnlMain"));
    // The page area holds exactly one page at a time, added and removed by OpenPage and
    // CloseChildPages.
    m_pageLayout = new QVBoxLayout(PnlMain);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    right->addWidget(PnlMain, 1);
    middle->addLayout(right, 1);

    buildFooter(outer);
    // The tools must be built before wire, because wire connects the zoom menu actions created
    // there.
    buildTools();
    wire();
}

void TF_main::buildTitleStrip(QBoxLayout *outer)
{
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
    // Each entry writes the new button into its member pointer, and the table order is the
    // left-to-right order in the title strip.
    const struct {
        QToolButton **button;
        const char *name;
        QString glyph;
        QColor colour;
        QString hint;
    } buttons[] = {
        {&img_zhiset1, "img_zhiset1", QStringLiteral("字"), toolBg, QStringLiteral("字体调整")},
        {&img_zhiset, "img_zhiset", QStringLiteral("±"), toolBg, QStringLiteral("界面大小字体一块调整")},
        {&minimiseButton, "minimiseButton", QStringLiteral("—"), toolBg, QString()},
        {&maximiseButton, "maximiseButton", QStringLiteral("□"), toolBg, QString()},
        {&closeButton, "closeButton", QStringLiteral("×"), QColor(0xe5, 0x39, 0x35), QString()},
    };
    for (const auto &b : buttons) {
        *b.button = toolButton(plColorPanel1, QString::fromLatin1(b.name), glyphIcon(b.glyph, b.colour), b.hint, 34);
        tools->addWidget(*b.button);
    }
    title->addRight(plColorPanel1);
    outer->addWidget(title);
}

void TF_main::buildUserPanel(QWidget *left, QBoxLayout *column)
{
    pnl_l2 = new QWidget(left);
    pnl_l2->setObjectName(QStringLiteral("pnl_l2"));
    auto *userLay = new QGridLayout(pnl_l2);
    userLay->setContentsMargins(10, 10, 10, 10);
    img_user = new QLabel(pnl_l2);
    img_user->setObjectName(QStringLiteral("img_user"));
    // A 96 px picture in a 48 px scaled label keeps the picture sharp at double pixel density.
    img_user->setPixmap(glyphIcon(QStringLiteral("用"), QColor(0x60, 0x7d, 0x8b), 48).pixmap(96, 96));
    img_user->setScaledContents(true);
    img_user->setFixedSize(48, 48);
    lab_fuser = new QLabel(pnl_l2);
    lab_fuser->setObjectName(QStringLiteral("lab_fuser"));
    lab_fname = new QLabel(pnl_l2);
    lab_fname->setObjectName(QStringLiteral("lab_fname"));
    lab_zhangtao = bottomLink(pnl_l2, QStringLiteral("lab_zhangtao"), QStringLiteral("当前账套:"));
    // Without sysmain the book name starts empty; btn_jzbnumClick refreshes it later.
    lab_jzbname = new QLabel(sysmain ? sysmain->jzbname : QString(), pnl_l2);
    lab_jzbname->setObjectName(QStringLiteral("lab_jzbname"));
    QFont bold = lab_jzbname->font();
    bold.setBold(true);
    lab_jzbname->setFont(bold);
    bookSwitchButton =
        toolButton(pnl_l2, QStringLiteral("bookSwitchButton"),
                   glyphIcon(QStringLiteral("换"), QColor(0x43, 0xa0, 0x47)), QStringLiteral("账本切换"), 30);
    // The picture spans rows 0 and 1 beside the two names; row 2 holds the book link and the
    // switch button, and row 3 holds the book name across all three columns.
    userLay->addWidget(img_user, 0, 0, 2, 1);
    userLay->addWidget(lab_fuser, 0, 1, 1, 2);
    userLay->addWidget(lab_fname, 1, 1, 1, 2);
    userLay->addWidget(lab_zhangtao, 2, 0, 1, 2);
    userLay->addWidget(bookSwitchButton, 2, 2);
    userLay->addWidget(lab_jzbname, 3, 0, 1, 3);
    column->addWidget(pnl_l2);
}

void TF_main::buildNavigation(QWidget *left, QBoxLayout *column)
{
    Scro_left = new QScrollArea(left);
    Scro_left->setObjectName(QStringLiteral("Scro_left"));
    Scro_left->setWidgetResizable(true);
    Scro_left->setFrameShape(QFrame::NoFrame);
    Scro_left->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One scroll step moves 44 px.
    Scro_left->verticalScrollBar()->setSingleStep(44);
    auto *bars = new QWidget(Scro_left);
    bars->setObjectName(QStringLiteral("navbars"));
    auto *barsLay = new QVBoxLayout(bars);
    barsLay->setContentsMargins(0, 0, 0, 0);
    barsLay->setSpacing(0);
    const QColor navBg(0x21, 0x96, 0xf3);
    // Each NavigationTable entry becomes one NavBar whose object name comes from the table; the
    // lookups at the end of this method rely on those names.
    for (const NavBarSpec &entry : NavigationTable()) {
        auto *bar = new NavBar(entry.caption, bars);
        bar->setObjectName(entry.name);
        for (const NavItemSpec &item : entry.items)
            bar->addItem(item.caption, glyphIcon(item.glyph, navBg));
        bar->setCollapsed(entry.collapsed);
        barsLay->addWidget(bar);
        m_bars.append(bar);
        // The lambda keeps its own copy of the items, so an index from the bar can be checked
        // against that list before its action is run.
        const QList<NavItemSpec> items = entry.items;
        connect(bar, &NavBar::itemClicked, this, [this, bar, items](int index) {
            SelectNavItem(bar, index);
            // An index outside the item list still clears and sets the check marks but runs no
            // action.
            if (index >= 0 && index < items.size())
                runNavAction(items[index].action);
        });
    }
    barsLay->addStretch(1);
    Scro_left->setWidget(bars);
    column->addWidget(Scro_left, 1);
    // findChild searches by object name, so a table without that name leaves the pointer null.
    incomeExpenseBar = bars->findChild<NavBar *>(QStringLiteral("incomeExpenseBar"));
    receivablesBar = bars->findChild<NavBar *>(QStringLiteral("receivablesBar"));
    settingsBar = bars->findChild<NavBar *>(QStringLiteral("settingsBar"));
    moreBar = bars->findChild<NavBar *>(QStringLiteral("moreBar"));
}

void TF_main::buildPageHeader(QBoxLayout *right)
{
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
    // The page title is drawn in red.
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
    const struct {
        QToolButton **button;
        const char *name;
        QString glyph;
        QString hint;
    } buttons[] = {
        {&homeButton, "homeButton", QStringLiteral("主"), QStringLiteral("账本主页")},
        {&btn_jzbnum, "btn_jzbnum", QStringLiteral("账"), QStringLiteral("账本切换")},
        {&calculatorButton, "calculatorButton", QStringLiteral("算"), QStringLiteral("便捷计算器")},
        {&subUsersButton, "subUsersButton", QStringLiteral("用"), QStringLiteral("添加记账子用户，分权限管理")},
        {&passwordButton, "passwordButton", QStringLiteral("密"), QStringLiteral("登陆密码修改")},
        {&serviceButton, "serviceButton", QStringLiteral("客"), QStringLiteral("在线客服")},
    };
    // The table order is the left-to-right order of the header buttons.
    for (const auto &b : buttons) {
        *b.button = toolButton(pageTools, QString::fromLatin1(b.name), glyphIcon(b.glyph, headBg), b.hint, 38);
        pageToolsLay->addWidget(*b.button);
    }
    headerLay->addWidget(pageTools);
    right->addWidget(header);
}

void TF_main::buildFooter(QBoxLayout *outer)
{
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
    // The corner resize grip; pressing and dragging it is handled in eventFilter.
    img_ladong->setFixedSize(30, 34);
    img_ladong->setCursor(Qt::SizeFDiagCursor);
    img_ladong->setAlignment(Qt::AlignCenter);
    img_ladong->setText(QStringLiteral("◢"));
    bottomLay->addWidget(Lab_up);
    bottomLay->addSpacing(16);
    bottomLay->addWidget(Lab_shouji);
    bottomLay->addSpacing(16);
    bottomLay->addWidget(Lab_kefu);
    // A stretch of 1 pushes the grip to the right end, and the zero right margin puts it flush
    // with the window corner.
    bottomLay->addWidget(lab_time, 1);
    bottomLay->addWidget(img_ladong);
    outer->addWidget(bottom);
}

void TF_main::buildTools()
{
    // The calculator is created once and reused; calculatorClick styles it when the display
    // settings differ.
    jisuanqi = new CalculatorDialog(this);
    clockTimer = new QTimer(this);
    // The clock label is updated every 30 s; FormShow also calls clockTick once, so the time shows
    // without waiting.
    clockTimer->setInterval(30000);
    connect(clockTimer, &QTimer::timeout, this, &TF_main::clockTick);
    clockTimer->start();

    pop_max = new QMenu(this);
    pop_max->setObjectName(QStringLiteral("pop_max"));
    const QColor toolBg(0x19, 0x76, 0xd2);
    enlargeItem = pop_max->addAction(glyphIcon(QStringLiteral("+"), toolBg), QStringLiteral("放大一些"));
    shrinkItem = pop_max->addAction(glyphIcon(QStringLiteral("-"), toolBg), QStringLiteral("缩小一些"));
}

void TF_main::wire()
{
    // These labels emit no click signals, so their presses and releases are dispatched in
    // eventFilter.
    for (QWidget *w : {static_cast<QWidget *>(Lab_up), static_cast<QWidget *>(Lab_shouji),
                       static_cast<QWidget *>(Lab_kefu), static_cast<QWidget *>(img_ladong),
                       static_cast<QWidget *>(lab_zhangtao)})
        w->installEventFilter(this);
    connect(enlargeItem, &QAction::triggered, this, &TF_main::enlargeClick);
    connect(shrinkItem, &QAction::triggered, this, &TF_main::shrinkClick);
    // Both book switch buttons share btn_jzbnumClick, and the header's service button opens the
    // same dialog as the Lab_kefu link.
    const struct {
        QToolButton *button;
        void (TF_main::*handler)();
    } clicks[] = {
        {img_zhiset1, &TF_main::img_zhiset1Click},
        {img_zhiset, &TF_main::img_zhisetClick},
        {closeButton, &TF_main::closeClick},
        {maximiseButton, &TF_main::maximiseClick},
        {minimiseButton, &TF_main::minimiseClick},
        {bookSwitchButton, &TF_main::btn_jzbnumClick},
        {homeButton, &TF_main::homeClick},
        {btn_jzbnum, &TF_main::btn_jzbnumClick},
        {calculatorButton, &TF_main::calculatorClick},
        {subUsersButton, &TF_main::subUsersClick},
        {passwordButton, &TF_main::passwordClick},
        {serviceButton, &TF_main::Lab_kefuClick},
    };
    for (const auto &c : clicks)
        connect(c.button, &QToolButton::clicked, this, c.handler);
}

void TF_main::runNavAction(NavAction action)
{
    // Five actions open their windows directly; all others go through navigate, which checks the
    // user's rights first.
    switch (action) {
    case NavAction::BookSwitch:
        btn_jzbnumClick();
        break;
    case NavAction::MobileApp:
        Lab_shoujiClick();
        break;
    case NavAction::Upgrade:
        Lab_upClick();
        break;
    case NavAction::Service:
        Lab_kefuClick();
        break;
    case NavAction::HelpCentre:
        helpCentreClick();
        break;
    default:
        navigate(action);
        break;
    }
}

TF_main::~TF_main()
{
    // Only the window registered as F_main clears the global and the main window.
    if (F_main == this) {
        F_main = nullptr;
        SetMainWindow(nullptr);
    }
}

void TF_main::FormCreate()
{
    ApplyDisplaySettings(this);
    centreOnScreen(this);
    // The name labels exist only after buildContents, so they are shrunk only then.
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
    // FormShow runs on the first show only, not when the window is shown again after being
    // minimised.
    if (!m_shownOnce) {
        m_shownOnce = true;
        FormShow();
    }
}

void TF_main::FormShow()
{
    // Without sysmain the user names stay empty.
    if (sysmain) {
        lab_fname->setText(sysmain->sname);
        lab_fuser->setText(sysmain->suser);
    }
    clockTick();
    OpenPage(QStringLiteral("Tf_index"), HomePageTitle());
    // Centred again because showing and filling the window can change its size.
    centreOnScreen(this);
    // The upgrade offer comes once the window is on the screen.
    if (sysmain && sysmain->svermsg != QLatin1String("0")) {
        m_offerUpgrade = true;
        // Watching the native window catches its Expose event; if it is already exposed, the offer
        // is made at once instead.
        if (QWindow *handle = windowHandle())
            handle->installEventFilter(this);
        if (windowHandle() && windowHandle()->isExposed())
            offerUpgradeLater();
    }
}

void TF_main::offerUpgradeLater()
{
    // The flag makes the offer fire once, even if the window is exposed again.
    if (!m_offerUpgrade)
        return;
    m_offerUpgrade = false;
    // A zero-delay timer opens the modal dialog after the current event has been handled, not from
    // inside the expose or show handling.
    QTimer::singleShot(0, this, [this] { openUpgradeWindow(); });
}

// ---- Pages -------------------------------------------------------------------

void TF_main::OpenPage(const QString &pageClass, const QString &pageTitle)
{
    try {
        // The title is "[" + book name + "]-" + pageTitle; with no sysmain it becomes "[]-" +
        // pageTitle.
        lab_title->setText(QStringLiteral("[") + (sysmain ? sysmain->jzbname : QString()) + QStringLiteral("]-")
                           + pageTitle);
        // The old page is closed before the lookup, so an unknown class or a null page leaves the
        // area empty.
        CloseChildPages();
        const auto it = pageRegistry().constFind(pageClass);
        if (it == pageRegistry().constEnd())
            return;
        QWidget *page = (*it)(PnlMain);
        if (!page)
            return;
        // Reparenting with Qt::Widget removes any window flags the page set for itself, such as
        // those SetUpPageWindow gives a page without a parent, so the page is embedded.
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
        // deleteLater frees the page after the current event has been handled, which matters when
        // the page itself sent the click that led here.
        page->deleteLater();
    }
    m_page = nullptr;
}

void TF_main::SelectNavItem(NavBar *bar, int index)
{
    // Check marks are cleared in every bar first, so only one item in the whole column stays
    // checked.
    for (NavBar *b : m_bars)
        b->uncheckAll();
    if (bar)
        bar->setItemChecked(index, true);
}

// ---- Navigation items ------------------------------------------------------------

void TF_main::navigate(NavAction action)
{
    // Without sysmain the decision is made with no rights at all.
    const NavDecision d = DecideNavigation(action, sysmain ? sysmain->rights : QStringList());
    // A refusal shows its message and stops before any effect, page or dialog.
    if (!d.refusal.isEmpty()) {
        vemo::dialogs().message(this, d.refusal);
        return;
    }
    ApplyNavigationEffects(d);
    if (!d.pageClass.isEmpty())
        OpenPage(d.pageClass, d.title);
    // The dialog class is chosen by name; each dialog lives on the stack for the length of its
    // modal run.
    if (d.dialogClass == QLatin1String("TF_system_son")) {
        TF_system_son dlg(this);
        vemo::runModal(&dlg);
    } else if (d.dialogClass == QLatin1String("TF_sys_pwd")) {
        TF_sys_pwd dlg(this);
        vemo::runModal(&dlg);
    }
}

void TF_main::incomeClick()
{
    navigate(NavAction::Income);
}
void TF_main::expenseClick()
{
    navigate(NavAction::Expense);
}
void TF_main::incomeExpenseStatsClick()
{
    navigate(NavAction::IncomeExpenseStats);
}
void TF_main::receivablesClick()
{
    navigate(NavAction::Receivables);
}
void TF_main::payablesClick()
{
    navigate(NavAction::Payables);
}
void TF_main::receivablesStatsClick()
{
    navigate(NavAction::ReceivablesStats);
}
void TF_main::homeClick()
{
    navigate(NavAction::HomePage);
}
void TF_main::subUsersClick()
{
    navigate(NavAction::SubUsers);
}
void TF_main::passwordClick()
{
    navigate(NavAction::AdminPassword);
}

void TF_main::btn_jzbnumClick()
{
    Tf_jzbnum dlg(this);
    // Cancelling leaves the book name and page untouched; on acceptance the home page is reopened
    // so its title shows the new book.
    if (vemo::runModal(&dlg) != QDialog::Accepted)
        return;
    lab_jzbname->setText(sysmain ? sysmain->jzbname : QString());
    OpenPage(QStringLiteral("Tf_index"), HomePageTitle());
}

void TF_main::calculatorClick()
{
    // Styled when it first opens and after the display settings change;
    // otherwise it opens as and where it was left.
    const DisplaySettings now = sessionDisplaySettings();
    // The calculator is restyled only when the session settings differ from the ones last applied
    // to it.
    if (m_calculatorStyle != now) {
        ApplyDisplaySettings(jisuanqi, now);
        m_calculatorStyle = now;
    }
    vemo::runModal(jisuanqi);
}

void TF_main::Lab_kefuClick()
{
    TF_okefu dlg(this);
    vemo::runModal(&dlg);
}

void TF_main::Lab_shoujiClick()
{
    TF_oshouji dlg(this);
    vemo::runModal(&dlg);
}

void TF_main::helpCentreClick()
{
    const QUrl url = vemo::makerSiteUrl();
    // When no browser opens, the full address is shown in a message for the user to copy.
    if (!vemo::openExternalUrl(url))
        vemo::dialogs().message(
            this, QStringLiteral("无法打开浏览器，请在浏览器中打开帮助中心：") + url.toString(QUrl::FullyEncoded));
}

void TF_main::openUpgradeWindow(const QString &notes)
{
    TF_up dlg(this);
    if (!notes.isEmpty())
        dlg.meo_msg->setPlainText(notes);
    vemo::runModal(&dlg);
}

void TF_main::Lab_upClick()
{
    // A pending upgrade message opens the upgrade window directly; otherwise the user is offered a
    // forced repair.
    if (sysmain && sysmain->svermsg != QLatin1String("0")) {
        openUpgradeWindow();
        return;
    }
    if (!vemo::dialogs().confirm(this, QStringLiteral("没有发现新版本，如果有异常问题可以尝试强制修复"),
                                 QStringLiteral("软件升级检测"), QStringLiteral("强制升级修复软件"),
                                 QStringLiteral("关闭")))
        return;
    // The repair text is set only while the upgrade window runs, then put back to "0" so later
    // clicks again report no new version.
    if (sysmain)
        sysmain->svermsg = QStringLiteral("点击下面，【马上升级新版本】尝试强制修复！");
    openUpgradeWindow();
    if (sysmain)
        sysmain->svermsg = QStringLiteral("0");
}

void TF_main::Lab_upRightClick()
{
    // A right click always opens the upgrade window, with a repair hint as its notes.
    openUpgradeWindow(QStringLiteral("你可以点击【马上升级新版本】按钮，升级修复"));
}

// ---- Display settings and zoom -------------------------------------------------

void TF_main::restyle(double newFactor)
{
    if (!sysmain)
        return;
    // Each factor from RestyleFactors is applied in turn, so sysmain->bei ends at the last one.
    for (double factor : RestyleFactors(sysmain->bei, newFactor)) {
        sysmain->bei = factor;
        ApplyDisplaySettings(this);
    }
    shrinkUserNames();
}

void TF_main::alignGrip()
{
    // The grip sits at the right end of the bottom bar's layout.
    if (QLayout *lay = img_ladong->parentWidget()->layout())
        lay->activate();
}

void TF_main::writeZoom(const QString &factor)
{
    // With no setini nothing is written and nothing is reported; a failed write is reported with
    // setini's last error.
    if (setini && !setini->writeString(QStringLiteral("myset"), QStringLiteral("bei"), factor))
        vemo::reportSettingsNotSaved(this, setini->lastError());
}

void TF_main::img_zhiset1Click()
{
    // The settings dialog has no parent and is freed by the unique_ptr when the method returns.
    auto dlg = std::make_unique<TF_sys_set>(nullptr);
    if (vemo::runModal(dlg.get()) != QDialog::Accepted || !sysmain)
        return;
    // The current factor is reapplied, so settings changed in the dialog take effect.
    restyle(sysmain->bei);
    centreOnScreen(this);
    alignGrip();
    OpenPage(QStringLiteral("Tf_index"), HomePageTitle());
}

void TF_main::img_zhisetClick()
{
    // The menu opens 3 px below the ± button: with the panel at (1200,6) in the window and the
    // button at x=36, 34 px high, it opens at (1236, 43) mapped to the screen.
    const QPoint inWindow = plColorPanel1->mapTo(this, QPoint(0, 0));
    const QPoint at(inWindow.x() + img_zhiset->x(), inWindow.y() + img_zhiset->height() + 3);
    pop_max->popup(mapToGlobal(at));
}

void TF_main::enlargeClick()
{
    if (!sysmain)
        return;
    const ZoomStep step = EnlargeStep(sysmain->bei);
    // When EnlargeStep reports no change, nothing is restyled or saved.
    if (!step.change)
        return;
    restyle(step.factor);
    writeZoom(ZoomText(sysmain->bei));
    centreOnScreen(this);
    alignGrip();
    OpenPage(QStringLiteral("Tf_index"), HomePageTitle());
}

void TF_main::shrinkClick()
{
    if (!sysmain)
        return;
    const ZoomStep step = ShrinkStep(sysmain->bei);
    // A restored step only saves "1" and tells the user; the window is not restyled here.
    if (step.restored) {
        writeZoom(QStringLiteral("1"));
        vemo::dialogs().message(this, QStringLiteral("已还原到默认大小"));
        return;
    }
    restyle(step.factor);
    writeZoom(ZoomText(sysmain->bei));
    OpenPage(QStringLiteral("Tf_index"), HomePageTitle());
    centreOnScreen(this);
    alignGrip();
}

// ---- Window tools -----------------------------------------------------------------

void TF_main::clockTick()
{
    lab_time->setText(ClockText(vemo::clock().now()));
}

void TF_main::closeClick()
{
    close();
}

void TF_main::minimiseClick()
{
    showMinimized();
}

void TF_main::maximiseClick()
{
    QScreen *s = screenOf(this);
    // Without any screen a 1920x1080 area is assumed. The third argument is the height the desktop
    // reserves: a full height of 1080 with 1040 available gives 40.
    const QRect full = s ? s->geometry() : QRect(0, 0, 1920, 1080);
    const QRect avail = s ? s->availableGeometry() : full;
    setGeometry(MaximiseToggleGeometry(geometry(), full.size(), full.height() - avail.height()));
}

bool TF_main::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // Events on the native window are only watched for the upgrade offer; returning false lets
    // them continue.
    if (watched == windowHandle()) {
        if (type == QEvent::Expose && windowHandle()->isExposed())
            offerUpgradeLater();
        return false;
    }
    if (watched == img_ladong) {
        auto *me = static_cast<QMouseEvent *>(event);
        if (type == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
            // The press point is kept in grip coordinates as the anchor for the drag.
            FDownX = int(me->position().x());
            FDownY = int(me->position().y());
            return true;
        }
        if (type == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
            // The window grows by the pointer's offset from the anchor, and the grip moves with
            // the corner: pressed at (10,10) and moved to (30,25), the width grows by 20 and the
            // height by 15.
            resize(width() + int(me->position().x()) - FDownX, height() + int(me->position().y()) - FDownY);
            return true;
        }
        return false;
    }
    // Lab_up reacts to a right press as well as a left release.
    if (type == QEvent::MouseButtonPress && watched == Lab_up
        && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        Lab_upRightClick();
        return true;
    }
    // A left release on one of the wired labels runs its action and is consumed; a release on any
    // other watched object goes to the base class.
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
