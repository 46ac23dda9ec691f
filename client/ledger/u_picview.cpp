/*
 * A window that shows one picture in a scroll area, turns it by quarter turns and saves it as a
 * JPEG file. loadPicture decodes bytes, and showPicture stores the image in m_picture and sizes
 * the label to it. turnClick and saveAsClick work on m_picture, and done clears it when the dialog
 * closes. JpegFileName forces the .jpg ending on the chosen path.
 */
#include "u_picview.h"

#include "u_style.h"

#include "dialogs.h"
#include "titlestrip.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QTransform>
#include <QVBoxLayout>

namespace vemo::ledger {

QImage TurnQuarterClockwise(const QImage &picture)
{
    // A null picture gives a null result.
    if (picture.isNull())
        return {};
    // A turn by a whole quarter copies pixels; nothing is resampled.
    return picture.transformed(QTransform().rotate(90));
}

// Replaces the extension after the last slash with .jpg. For example, "/tmp/a.png" gives
// "/tmp/a.jpg", "/tmp/photo" gives "/tmp/photo.jpg", and "/tmp/v1.2/pic" gives "/tmp/v1.2/pic.jpg"
// because that dot is before the slash. An empty path, or one ending in a slash, gives an empty
// result.
QString JpegFileName(const QString &chosen)
{
    const qsizetype slash = chosen.lastIndexOf(u'/');
    const qsizetype nameStart = slash + 1;
    if (nameStart >= chosen.size())
        return {};
    const qsizetype point = chosen.lastIndexOf(u'.');
    const qsizetype stem = point >= nameStart ? point : chosen.size();
    return chosen.left(stem) + QStringLiteral(".jpg");
}

} // namespace vemo::ledger

using namespace vemo::ledger;

namespace {

const QString kSaveTitle = QStringLiteral("图片保存");

// The caption proposed as a file name: a title holding a slash names no
// other folder.
QString proposedFileName(const QString &caption)
{
    // For example, the caption "a/b" is proposed as "a_b". NUL characters are removed as well.
    QString name = caption;
    name.replace(u'/', u'_');
    name.remove(QChar(u'\0'));
    return name;
}

} // namespace

Tf_picview::Tf_picview(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("f_picview"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    buttonPanel = new QWidget(this);
    buttonPanel->setObjectName(QStringLiteral("buttonPanel"));
    buttonPanel->setFixedHeight(48);
    buttonPanel->setAutoFillBackground(true);
    QPalette info = buttonPanel->palette();
    // The button strip takes the application's tooltip background colour.
    info.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    buttonPanel->setPalette(info);
    auto *buttons = new QHBoxLayout(buttonPanel);
    buttons->setContentsMargins(0, 0, 7, 0);
    buttons->setSpacing(7);
    buttons->addStretch(1);
    saveAsButton = new QPushButton(QStringLiteral("图片另存为"), buttonPanel);
    saveAsButton->setObjectName(QStringLiteral("saveAsButton"));
    turnButton = new QPushButton(QStringLiteral("旋转90度"), buttonPanel);
    turnButton->setObjectName(QStringLiteral("turnButton"));
    for (QPushButton *b : {saveAsButton, turnButton}) {
        b->setFixedSize(156, 34);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(false);
        buttons->addWidget(b, 0, Qt::AlignVCenter);
    }

    pictureBox = new QScrollArea(this);
    pictureBox->setObjectName(QStringLiteral("pictureBox"));
    // The label is not stretched, so it keeps the picture's size and large pictures scroll from
    // the top-left corner.
    pictureBox->setWidgetResizable(false);
    pictureBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pictureBox->viewport()->setAutoFillBackground(true);
    pictureBox->viewport()->setPalette(white);
    img_view = new QLabel;
    img_view->setObjectName(QStringLiteral("img_view"));
    img_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label starts empty and zero-sized until a picture is shown.
    img_view->resize(0, 0);
    pictureBox->setWidget(img_view);
    // Dragging the picture moves the window.
    vemo::DragMoveFilter::install(img_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buttonPanel);
    layout->addWidget(pictureBox, 1);

    resize(979, 660);

    connect(saveAsButton, &QPushButton::clicked, this, &Tf_picview::saveAsClick);
    connect(turnButton, &QPushButton::clicked, this, &Tf_picview::turnClick);

    FormCreate();
}

Tf_picview::~Tf_picview() = default;

void Tf_picview::FormCreate()
{
    ApplyDisplaySettings(this);
}

bool Tf_picview::loadPicture(const QByteArray &bytes)
{
    // The format is detected from the bytes. Bytes that do not decode return false and leave the
    // current picture shown.
    const QImage picture = QImage::fromData(bytes);
    if (picture.isNull())
        return false;
    showPicture(picture);
    return true;
}

void Tf_picview::showPicture(const QImage &picture)
{
    m_picture = picture;
    // A null image empties the label and shrinks it to zero size.
    if (picture.isNull()) {
        img_view->clear();
        img_view->resize(0, 0);
        return;
    }
    img_view->setPixmap(QPixmap::fromImage(picture));
    img_view->resize(picture.size());
}

void Tf_picview::turnClick()
{
    if (m_picture.isNull())
        return;
    // Each click turns the stored picture a further quarter, so four clicks bring it back to the
    // start.
    showPicture(TurnQuarterClockwise(m_picture));
}

void Tf_picview::saveAsClick()
{
    using vemo::dialogs;
    if (m_picture.isNull())
        return;
    const QString chosen = dialogs().saveFileName(this, kSaveTitle, QStringLiteral("图片(*.jpg)"),
                                                  QStringLiteral(".jpg"), proposedFileName(windowTitle()));
    const QString path = JpegFileName(chosen);
    if (path.isEmpty())
        return;
    // The dialog asked about the name it gave; a name the rule changed may
    // meet another file.
    if (path != chosen && QFileInfo::exists(path)
        && !dialogs().confirm(this, QStringLiteral("文件 %1 已存在，要替换它吗？").arg(QDir::toNativeSeparators(path))))
        return;
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed open,
    // encode or commit therefore leaves any existing file unchanged and shows the path in a
    // message.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !m_picture.save(&file, "JPEG") || !file.commit())
        dialogs().message(this, QStringLiteral("图片保存失败：") + path);
}

void Tf_picview::done(int result)
{
    // The picture is dropped on every close result, so the next open starts empty.
    showPicture(QImage());
    QDialog::done(result);
}
