/*
 * Builds the common framed window: a borderless modal dialog whose only layout holds a bordered
 * panel, and inside it a fixed-height title strip carrying a close button above a body widget that
 * subclasses fill through bodyLayout(). A click on the close button goes through the virtual slot
 * cyAdvSpeedButton1Click, which rejects the dialog unless a subclass overrides it. The close icon
 * comes from SharedIcon under one key, so every button made by MakeCloseButton shows the same
 * icon. fitContentsHeight is meant to run once the body has been filled and styled.
 */
#include "framed_dialog.h"

#include "closepicture.h"
#include "sharedicons.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

QIcon closePictureIcon()
{
    // The Normal mode gets a translucent white round plate and the Active mode an opaque one, both
    // with a white cross.
    return SharedIcon(QStringLiteral("framedClose"), [] {
        using vemo::ClosePlate;
        QIcon icon;
        icon.addPixmap(vemo::closeButtonPicture(QColor(255, 255, 255, 90), Qt::white, ClosePlate::Round),
                       QIcon::Normal);
        icon.addPixmap(vemo::closeButtonPicture(QColor(0xE8, 0x4C, 0x3D), Qt::white, ClosePlate::Round), QIcon::Active);
        return icon;
    });
}

QToolButton *MakeCloseButton(QWidget *parent, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setFixedSize(28, 28);
    b->setIcon(closePictureIcon());
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // Removes the button's frame and fill so only the icon shows over the header's gradient.
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return b;
}

FramedDialog::FramedDialog(const QString &caption, const QString &header, const QSize &size, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(caption);
    setModal(true);
    resize(size);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vemo::colorFromBgr(16775149));
    setPalette(pal);
    // Without auto-fill the palette's Window colour set above would not be painted behind the
    // children.
    setAutoFillBackground(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("framePanel"));
    // The border colour is read from Highlight once, here; later palette changes leave it as it
    // was.
    panel->setStyleSheet(QStringLiteral("#framePanel { border: 2px solid %1; }")
                             .arg(palette().color(QPalette::Highlight).name()));
    outer->addWidget(panel);

    auto *inner = new QVBoxLayout(panel);
    // The 2-pixel margins keep the header and body inside the 2-pixel border drawn by the style
    // sheet.
    inner->setContentsMargins(2, 2, 2, 2);
    inner->setSpacing(0);
    titlePanel = new vemo::TitleStrip(panel);
    titlePanel->setColor(vemo::colorFromBgr(15963681));
    titlePanel->setCaption(header);
    titlePanel->setFixedHeight(48);
    cyAdvSpeedButton1 = MakeCloseButton(titlePanel, QStringLiteral("cyAdvSpeedButton1"));
    titlePanel->addRight(cyAdvSpeedButton1);
    inner->addWidget(titlePanel);

    m_body = new QWidget(panel);
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(16, 12, 16, 14);
    m_bodyLayout->setSpacing(10);
    // Stretch 1 gives the body all extra height, since the header's height is fixed.
    inner->addWidget(m_body, 1);

    // Calling through a lambda reaches a subclass's override of the virtual slot.
    connect(cyAdvSpeedButton1, &QToolButton::clicked, this, [this] { cyAdvSpeedButton1Click(); });
}

void FramedDialog::cyAdvSpeedButton1Click()
{
    reject();
}

void FramedDialog::fitContentsHeight()
{
    // Activating first makes the layout measure the current contents.
    layout()->activate();
    int need = layout()->totalHeightForWidth(width());
    if (const QScreen *screen = this->screen())
        need = qMin(need, screen->availableGeometry().height());
    // The window only grows, never shrinks.
    if (need <= height())
        return;
    const int grow = need - height();
    // Moving up by half the growth keeps the centre: height 400 and need 460 give grow 60, so the
    // top moves up 30.
    setGeometry(x(), y() - grow / 2, width(), need);
}
