/*
 * Builds the customer-service dialog inside FramedDialog's body: a 400×400 chat code with a red
 * caption on the left, and on the right a clickable link to the service's chat page above a group
 * box of wrapped notes. The constructor lays out every part first, then FormCreate applies the
 * display settings to the finished window and only after that fits the dialog's height to its
 * contents.
 */
#include "u_okefu.h"

#include "u_style.h"
#include "shellresources.h"
#include "weblinks.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

TF_okefu::TF_okefu(QWidget *parent)
    : FramedDialog(QStringLiteral("在线客服"), QStringLiteral("在线客服"), QSize(790, 570), parent)
{
    setObjectName(QStringLiteral("F_okefu"));
    // The pictures live in a static library, so they must be registered before the
    // ":/shell/kefu_code.png" pixmap is loaded below.
    vemo::initShellResources();
    auto *row = new QHBoxLayout;
    row->setSpacing(20);

    auto *codeColumn = new QVBoxLayout;
    img_code = new QLabel(body());
    img_code->setObjectName(QStringLiteral("img_code"));
    img_code->setFixedSize(400, 400);
    // The picture is forced to exactly 400×400, ignoring its aspect ratio, to match the label's
    // fixed size.
    img_code->setPixmap(QPixmap(QStringLiteral(":/shell/kefu_code.png"))
                            .scaled(400, 400, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    img_code->setScaledContents(true);
    lab_code = new QLabel(QStringLiteral("微信【扫一扫】联系微信客服"), body());
    QPalette red = lab_code->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lab_code->setPalette(red);
    lab_code->setAlignment(Qt::AlignHCenter);
    codeColumn->addWidget(img_code);
    codeColumn->addWidget(lab_code);
    codeColumn->addStretch(1);
    row->addLayout(codeColumn);

    auto *textColumn = new QVBoxLayout;
    lab_link = new QLabel(body());
    lab_link->setObjectName(QStringLiteral("lab_link"));
    lab_link->setTextFormat(Qt::RichText);
    // Both the address and the account name are HTML-escaped before going into the rich-text
    // anchor, so a quote or angle bracket in either cannot break the markup.
    lab_link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(vemo::serviceChatUrl().toString(QUrl::FullyEncoded).toHtmlEscaped(),
                               vemo::serviceAccountName().toHtmlEscaped()));
    lab_link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    lab_link->setCursor(Qt::PointingHandCursor);
    // The handler ignores the href it is given and opens serviceChatUrl() again, so the opened
    // address is the QUrl itself and not text parsed back out of the anchor.
    connect(lab_link, &QLabel::linkActivated, this, [](const QString &) { vemo::openExternalUrl(vemo::serviceChatUrl()); });
    textColumn->addWidget(lab_link);

    GroupBox1 = new QGroupBox(QStringLiteral("服务说明"), body());
    auto *notes = new QVBoxLayout(GroupBox1);
    lab_notes = new QLabel(GroupBox1);
    lab_notes->setWordWrap(true);
    // Plain text keeps the appended complaint address literal; the line breaks come from the "\n"
    // in the notes.
    lab_notes->setTextFormat(Qt::PlainText);
    lab_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lab_notes->setText(
        QStringLiteral("1、通过我们多年的客户服务经验总结，把你遇到的问题，【拍照或截图】，发给客服，是最便捷高效的沟通解决问题方式。\n"
                       "2、如果你需要，【远程协助】帮你解决问题，请加QQ好友。\n"
                       "3、如果你对我们客服的服务不满意，请牢记投诉邮箱\n")
        + vemo::complaintAddress());
    notes->addWidget(lab_notes);
    // Stretch 1 gives the notes box the spare height, and the text column's stretch gives it the
    // spare width while the code column stays at its fixed size.
    textColumn->addWidget(GroupBox1, 1);
    row->addLayout(textColumn, 1);

    bodyLayout()->addLayout(row, 1);
    FormCreate();
}

void TF_okefu::FormCreate()
{
    ApplyDisplaySettings(this);
    fitContentsHeight();
}
