/*
 * Builds the home page: a painted banner on top and, below it, a scroll area with two columns. The
 * left column holds the quick start texts and a help button, and the right column holds two round
 * clickable icons above a hidden picture. The constructor paints the banner and icons with the
 * helpers in the anonymous namespace and fills the left column from kTexts, keeping each label in
 * texts. QLabel emits no click signal, so clicks on the icons reach eventFilter instead: releasing
 * the left button on wxIcon toggles img_wx, and on serviceIcon it opens the service chat address.
 * FormCreate runs last, once every child exists, so the display settings reach the whole tree.
 */
#include "u_index.h"

#include "textwrap.h"

#include "textutil.h"
#include "u_main.h"
#include "u_style.h"
#include "shellresources.h"
#include "weblinks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One quick start line: UTF-8 text, a colour packed as blue-green-red for vemo::colorFromBgr, and
// whether the label is bold.
struct IndexText {
    const char *text;
    quint32 bgr;
    bool bold;
};

// Lines appear in this order, top to bottom, and the texts list keeps the same order.
const IndexText kTexts[] = {
    {"操作流程 快速入门", 6184703, true},
    {"收入记账：你所有收到的钱，记收入记账。", 3947580, true},
    {"（通常我们为了便于统计分析，需要填一些收入科目、账户、人员、所属业务项目等，进行详细记账）", 3947580, false},
    {"支出记账：你所有花出去的钱，记支出记账。", 3947580, true},
    {"（通常我们为了便于统计分析，需要填写一些支出科目、账户、人员、所属业务项目等，进行详细记账）", 3947580, false},
    {"应收款记账：用来记别人欠你的钱，你目前还没有收款。", 3947580, true},
    {"（当别人还款时，需要在这个模块里面，点击相应的记录，进行还款，还款操作会记入【收入记账】模块里面）", 3947580,
     false},
    {"应付款记账：用来记你欠别人的钱，你目前为止还没有还款。", 3947580, false},
    {"（当别人还款时，需要在这个模块里面，点击相应的记录，进行还款，还款操作会记入【收入记账】模块里面）", 3947580,
     false},
    {"第一次使用软件，我们首先应做点什么？", 6184703, true},
    {"1、用2-3分钟熟悉一下软件，打开每个模块看看里面都有什么，做到心中有数。", 3947580, false},
    {"2、在记账时，尽可能信息填的详细，有利于以后按各种条件，进行归类统计，或查询分析。", 3947580, false},
    {"3、熟悉在各个终端设备上使用软件，电脑上安装电脑版的，Android(安卓)手机安装安卓版的，微信和苹果设备安装微信小程序版的。",
     3947580, false},
    {"有关多用户、多账套、分权限管理协同记账的说明", 6184703, true},
    {"3、管理员账号具有软件的最高权限，可以查看所有数据和管理账套和管理子用户。", 3947580, false},
};

// Paints the 1178x330 banner, which is as wide as the page size set by SetUpPageWindow and as tall
// as the banner label.
QPixmap bannerPicture()
{
    QPixmap pm(1178, 330);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient runs along the diagonal from the top-left corner to the bottom-right one.
    QLinearGradient g(0, 0, 1178, 330);
    g.setColorAt(0, QColor(0x21, 0x96, 0xF3));
    g.setColorAt(1, QColor(0x6F, 0xC3, 0xFF));
    p.fillRect(pm.rect(), g);
    // A few soft circles behind the name.
    p.setPen(Qt::NoPen);
    // An alpha of 28 out of 255 keeps the circles faint over the gradient.
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(980, 80), 190, 190);
    p.drawEllipse(QPointF(1120, 300), 140, 140);
    p.drawEllipse(QPointF(120, 320), 110, 110);
    // A ledger page.
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRoundedRect(QRectF(860, 70, 190, 200), 12, 12);
    p.setPen(QPen(QColor(0x21, 0x96, 0xF3), 5, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(890, 110 + i * 34), QPointF(i % 2 ? 980 : 1020, 110 + i * 34));
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(64);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(90, 80, 760, 90), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vemo收支记账"));
    f.setPixelSize(30);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(94, 180, 760, 50), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("收入 · 支出 · 应收应付 · 多账套协同记账"));
    return pm;
}

QPixmap roundIcon(const QColor &color, const QString &text)
{
    // A new QPixmap has undefined contents, so it is filled transparent before the circle is
    // drawn, leaving the corners clear.
    QPixmap pm(80, 80);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The 2 px inset keeps the antialiased edge of the circle inside the 80x80 pixmap.
    p.drawEllipse(QRectF(2, 2, 76, 76));
    p.setPen(Qt::white);
    QFont f;
    f.setPixelSize(24);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 80, 80), Qt::AlignCenter, text);
    return pm;
}

// The pixmap is stretched to exactly size with IgnoreAspectRatio, so a picture of any shape fills
// the fixed label.
QLabel *pictureLabel(QWidget *parent, const QPixmap &pm, const QSize &size)
{
    auto *l = new QLabel(parent);
    l->setFixedSize(size);
    l->setPixmap(pm.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    return l;
}

} // namespace

Tf_index::Tf_index(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("f_index"));
    // Registers the shell resources before the ":/shell/wx_code.png" picture is loaded further
    // down.
    vemo::initShellResources();
    // Without a parent this makes the page a frameless window; in every case it sizes the page to
    // 1178x748 and gives it a white background.
    SetUpPageWindow(this, true);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    banner = new QLabel(this);
    banner->setObjectName(QStringLiteral("banner"));
    // The height is fixed to the pixmap's height, and setScaledContents stretches the picture to
    // whatever width the layout gives.
    banner->setFixedHeight(330);
    banner->setPixmap(bannerPicture());
    banner->setScaledContents(true);
    page->addWidget(banner);

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setFrameShape(QFrame::NoFrame);
    // A resizable widget makes inner follow the viewport width, so the word-wrapped labels reflow
    // instead of scrolling sideways.
    ScrollBox1->setWidgetResizable(true);
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *inner = new QWidget(ScrollBox1);
    inner->setAutoFillBackground(true);
    // inner takes the page's white palette and fills its background with it; otherwise the scroll
    // area's default background would show.
    inner->setPalette(palette());
    auto *columns = new QHBoxLayout(inner);
    columns->setContentsMargins(40, 20, 40, 20);
    columns->setSpacing(30);

    auto *left = new QVBoxLayout;
    left->setSpacing(8);
    for (const IndexText &t : kTexts) {
        // The text passes through vemo::KeepLastCharactersTogether before it is shown.
        auto *l = new QLabel(vemo::KeepLastCharactersTogether(QString::fromUtf8(t.text)), inner);
        l->setWordWrap(true);
        QPalette lp = l->palette();
        lp.setColor(QPalette::WindowText, vemo::colorFromBgr(t.bgr));
        l->setPalette(lp);
        QFont f = l->font();
        f.setBold(t.bold);
        l->setFont(f);
        left->addWidget(l);
        texts.append(l);
    }
    helpButton = new QPushButton(QStringLiteral("查看更多帮助信息>>"), inner);
    helpButton->setCursor(Qt::PointingHandCursor);
    left->addSpacing(10);
    left->addWidget(helpButton, 0, Qt::AlignLeft);
    left->addStretch(1);
    // A stretch factor of 1 gives the text column all the spare width, while the icon column keeps
    // its natural width.
    columns->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setSpacing(12);
    auto *icons = new QHBoxLayout;
    wxIcon = pictureLabel(inner, roundIcon(QColor(0x2A, 0xAE, 0x67), QStringLiteral("微信")), QSize(80, 80));
    serviceIcon = pictureLabel(inner, roundIcon(QColor(0x21, 0x96, 0xF3), QStringLiteral("客服")), QSize(80, 80));
    for (QLabel *img : {wxIcon, serviceIcon}) {
        img->setCursor(Qt::PointingHandCursor);
        // Installing this widget as the filter is what lets eventFilter see clicks on the two
        // icons.
        img->installEventFilter(this);
        icons->addWidget(img);
    }
    wxIcon->setObjectName(QStringLiteral("wxIcon"));
    serviceIcon->setObjectName(QStringLiteral("serviceIcon"));
    right->addLayout(icons);
    img_wx = pictureLabel(inner, QPixmap(QStringLiteral(":/shell/wx_code.png")), QSize(178, 170));
    img_wx->setObjectName(QStringLiteral("img_wx"));
    // The picture stays hidden until wxIcon is clicked.
    img_wx->setVisible(false);
    right->addWidget(img_wx, 0, Qt::AlignHCenter);
    right->addStretch(1);
    columns->addLayout(right);

    ScrollBox1->setWidget(inner);
    page->addWidget(ScrollBox1, 1);

    connect(helpButton, &QPushButton::clicked, this, &Tf_index::helpClick);
    FormCreate();
}

void Tf_index::FormCreate()
{
    ApplyDisplaySettings(this);
}

bool Tf_index::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left-button release counts as a click, so a press followed by dragging off the icon
    // still fires on release.
    if (event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == wxIcon) {
            wxIconClick();
            // Returning true consumes the event so the label does not handle it as well.
            return true;
        }
        if (watched == serviceIcon) {
            serviceIconClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Tf_index::helpClick()
{
    vemo::openExternalUrl(vemo::makerSiteUrl());
}

void Tf_index::wxIconClick()
{
    // Each click flips the picture between shown and hidden; the layout makes room for it while it
    // is shown.
    img_wx->setHidden(!img_wx->isHidden());
}

void Tf_index::serviceIconClick()
{
    vemo::openExternalUrl(vemo::serviceChatUrl());
}
