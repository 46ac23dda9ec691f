/*
 * Builds the mobile-editions dialog as two side-by-side group boxes, each made by codeBox from a
 * title, a picture resource and a caption. The constructor stores the returned boxes and labels in
 * its members, then FormCreate styles the window and fits its height.
 */
#include "u_oshouji.h"

#include "u_style.h"
#include "shellresources.h"
#include "weblinks.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Makes a titled box with a 340×340 picture centred above a wrapped caption and a stretch below
// them. The two new labels are handed back through the out-pointers.
QGroupBox *codeBox(QWidget *parent, const QString &title, const QString &picture, const QString &text,
                   QLabel **image, QLabel **label)
{
    auto *box = new QGroupBox(title, parent);
    auto *l = new QVBoxLayout(box);
    *image = new QLabel(box);
    (*image)->setFixedSize(340, 340);
    (*image)->setPixmap(QPixmap(picture).scaled(340, 340, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    (*image)->setScaledContents(true);
    *label = new QLabel(text, box);
    (*label)->setWordWrap(true);
    l->addWidget(*image, 0, Qt::AlignHCenter);
    l->addWidget(*label);
    l->addStretch(1);
    return box;
}

} // namespace

TF_oshouji::TF_oshouji(QWidget *parent)
    : FramedDialog(QStringLiteral("手机版下载说明"), QStringLiteral("手机版下载"), QSize(790, 570), parent)
{
    setObjectName(QStringLiteral("F_oshouji"));
    // Registers the static library's pictures before codeBox loads ":/shell/android_code.png" and
    // ":/shell/miniapp_code.png".
    vemo::initShellResources();
    auto *row = new QHBoxLayout;
    GroupBox1 = codeBox(body(), QStringLiteral("安卓手机版扫码下载"), QStringLiteral(":/shell/android_code.png"),
                        QStringLiteral("安卓手机版仅支持【Android】手机安装，请使用浏览器扫码。"), &img_android,
                        &lab_android);
    GroupBox2 = codeBox(body(), QStringLiteral("微信小程序版扫码直接使用"), QStringLiteral(":/shell/miniapp_code.png"),
                        QStringLiteral("【微信小程序版】适合所有安装了微信的手机使用，请使用【微信】扫码。"), &img_miniapp,
                        &lab_miniapp);
    row->addWidget(GroupBox1);
    row->addWidget(GroupBox2);
    bodyLayout()->addLayout(row, 1);
    FormCreate();
}

void TF_oshouji::FormCreate()
{
    ApplyDisplaySettings(this);
    fitContentsHeight();
}
