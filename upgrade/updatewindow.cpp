/*
 * Builds the upgrade tool's frameless window and runs one upgrade at a time on a worker thread.
 * The constructor lays out the title strip, instructions, progress bar, buttons and status line.
 * FormCreate then centres the window, picks the download address from the arguments and retries
 * any waiting version record. downloadClick fills an UpgradeRequest and starts runUpgrade on a
 * QThread, and progress and the outcome return to the GUI thread as queued calls to IdHTTP1Work
 * and downloadFinished. A non-null m_worker marks a running transfer, and m_cancel, shared through
 * the request, lets stopTransfer end it on close or destruction.
 */
#include "updatewindow.h"

#include "closepicture.h"
#include "dialogs.h"
#include "fontheight.h"
#include "textutil.h"
#include "titlestrip.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

using namespace vemo::upgrade;

// Title of every dialog that showMessage opens.
const QString Tf_update::ApplicationTitle = QStringLiteral("Vemo收支记账软件升级和修复工具");

namespace {

const QString StatusReady = QStringLiteral("就绪...");
const QString StatusDownloading = QStringLiteral("正在下载升级文件...");
const QString MsgNetwork = QStringLiteral("网络异常，请稍后再试");
const QString MsgConnection = QStringLiteral("网络连接错误，请稍后再试");
const QString MsgRefused = QStringLiteral("网络开小差了，数据下载异常，请重新下载升级");
const QString MsgSuccess = QStringLiteral("升级成功");
const QString MsgFailedPrefix = QStringLiteral("升级失败：");

// Vertical gradient, lighter at the top and darker at the bottom, sized for the whole strip or for
// the close button's back.
QPixmap titlePicture(int width, int height)
{
    QPixmap pm(width, height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0xF4, 0xF9, 0xFF));
    g.setColorAt(1, QColor(0xC9, 0xE1, 0xFA));
    p.fillRect(pm.rect(), g);
    return pm;
}

// Close glyph on a square plate; the constructor makes one for each icon mode.
QPixmap closePicture(const QColor &plate, const QColor &cross)
{
    return vemo::closeButtonPicture(plate, cross, vemo::ClosePlate::Square);
}

} // namespace

Tf_update::Tf_update(const QStringList &arguments, const UpdateConfig &config, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_config(config)
{
    setObjectName(QStringLiteral("f_update"));
    setWindowTitle(QStringLiteral("Vemo收支记账软件在线升级"));
    setFixedSize(761, 499);
    const QFont f = vemo::fontWithHeight(QFont(QStringLiteral("宋体")), 19);
    setFont(f);
    const QColor back = vemo::colorFromBgr(16775149);
    const QColor border = vemo::colorFromBgr(16744448);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    framePanel = new QFrame(this);
    framePanel->setObjectName(QStringLiteral("framePanel"));
    framePanel->setStyleSheet(QStringLiteral("#framePanel { background: %1; border: 2px solid %2; }")
                                      .arg(back.name(), border.name()));
    outer->addWidget(framePanel);

    auto *body = new QVBoxLayout(framePanel);
    // These 2-pixel margins keep the children clear of the panel's 2-pixel border.
    body->setContentsMargins(2, 2, 2, 2);
    body->setSpacing(0);

    // Title strip: a picture under the caption, the close button at the right.
    Pnl_title = new QFrame(framePanel);
    Pnl_title->setFixedHeight(36);
    img_title = new QLabel(Pnl_title);
    // 757 is the window's 761 less the 2-pixel body margin on each side, so the picture spans the
    // strip.
    img_title->setPixmap(titlePicture(757, 36));
    img_title->setGeometry(0, 0, 757, 36);
    l_title = new QLabel(QStringLiteral("Vemo收支记账软件在线升级工具"), Pnl_title);
    l_title->setFont(vemo::fontWithHeight(font(), 15));
    l_title->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    l_title->setGeometry(10, 0, 424, 36);
    l_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    closePanel = new QFrame(Pnl_title);
    // Sits at the right end of the 757-pixel strip: 757 - 36 = 721.
    closePanel->setGeometry(757 - 36, 0, 36, 36);
    closeBackImage = new QLabel(closePanel);
    closeBackImage->setPixmap(titlePicture(36, 36));
    closeBackImage->setGeometry(0, 0, 36, 36);
    cySkinButton1 = new QToolButton(closePanel);
    // The 4-pixel inset centres the 28-pixel button in the 36-pixel panel: (36 - 28) / 2 = 4.
    cySkinButton1->setGeometry(4, 4, 28, 28);
    cySkinButton1->setIconSize(QSize(28, 28));
    cySkinButton1->setAutoRaise(true);
    cySkinButton1->setCursor(Qt::PointingHandCursor);
    cySkinButton1->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    {
        QIcon icon;
        icon.addPixmap(closePicture(QColor(0xE8, 0x4C, 0x3D), Qt::white), QIcon::Normal);
        icon.addPixmap(closePicture(QColor(0xB0, 0x2E, 0x22), Qt::white), QIcon::Active);
        icon.addPixmap(closePicture(QColor(0xC0, 0xC0, 0xC0), QColor(0xF0, 0xF0, 0xF0)), QIcon::Disabled);
        cySkinButton1->setIcon(icon);
    }
    // The frameless window has no system title bar, so presses on the caption and its picture go
    // to eventFilter, which starts a window move.
    img_title->installEventFilter(this);
    l_title->installEventFilter(this);
    body->addWidget(Pnl_title);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(16, 18, 16, 6);
    content->setSpacing(12);
    notesLabel = new QLabel(QStringLiteral("升级说明："), framePanel);
    lbl1 = new QLabel(QStringLiteral("请确认Vemo收支记账软件已关闭，点击下面的【下载升级文件】"), framePanel);
    lbl2 = new QLabel(QStringLiteral("按钮进行升级，升级成功后，关闭本窗口。"), framePanel);
    // These two labels get their own bold font, so the font loop below leaves them alone.
    for (QLabel *l : {lbl1, lbl2}) {
        QFont bf = font();
        bf.setBold(true);
        l->setFont(bf);
        l->setStyleSheet(QStringLiteral("color: red;"));
    }
    progressLabel = new QLabel(QStringLiteral("当前下载进度："), framePanel);
    downloadProgress = new QProgressBar(framePanel);
    downloadProgress->setFixedSize(726, 64);
    downloadProgress->setRange(0, 100);
    downloadProgress->setValue(0);
    downloadProgress->setTextVisible(false);
    content->addWidget(notesLabel);
    content->addWidget(lbl1);
    content->addWidget(lbl2);
    content->addWidget(progressLabel);
    content->addWidget(downloadProgress, 0, Qt::AlignHCenter);

    auto *buttons = new QHBoxLayout;
    downloadButton = new QPushButton(QStringLiteral("下载升级文件"), framePanel);
    downloadButton->setFixedSize(501, 51);
    closeButton = new QPushButton(QStringLiteral("关闭"), framePanel);
    closeButton->setFixedSize(191, 51);
    buttons->addWidget(downloadButton);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    content->addStretch();
    content->addLayout(buttons);
    body->addLayout(content, 1);

    statusLine = new QStatusBar(framePanel);
    statusLine->setSizeGripEnabled(false);
    statusLine->setStyleSheet(
        QStringLiteral("QStatusBar { background: %1; }").arg(vemo::colorFromBgr(vemo::SkyBlueBgr).name()));
    // The same ready text comes back after a cancelled transfer.
    statusLine->showMessage(StatusReady);
    body->addWidget(statusLine);

    // Style sheets stop font inheritance: give the window's font to every control.
    for (QWidget *child : findChildren<QWidget *>())
        if (!child->testAttribute(Qt::WA_SetFont))
            child->setFont(f);

    connect(downloadButton, &QPushButton::clicked, this, &Tf_update::downloadClick);
    // Both close controls end in close(), so closeEvent stops any transfer either way.
    connect(closeButton, &QPushButton::clicked, this, &Tf_update::closeClick);
    connect(cySkinButton1, &QToolButton::clicked, this, &Tf_update::cySkinButton1Click);

    // Runs after the layout is complete, so the fixed size is what the centring uses.
    FormCreate(arguments);
}

Tf_update::~Tf_update()
{
    // Joins a running worker before the widgets it posts to are destroyed; does nothing when idle.
    stopTransfer();
}

void Tf_update::FormCreate(const QStringList &arguments)
{
    // Centres on the primary screen's available area; skipped when there is no screen.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Fixed here; the settings-file override is applied later, at each download click.
    UpdateUrl = addressFromArguments(m_config.builtInUrl, arguments);
    retryVersionRecord(m_config.folder, m_config.pendingFolder);
}

bool Tf_update::eventFilter(QObject *watched, QEvent *event)
{
    // Only a left press on the caption or its picture is consumed; every other event goes to the
    // base class.
    if ((watched == l_title || watched == img_title) && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        l_titleMouseDown();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Tf_update::l_titleMouseDown()
{
    vemo::startWindowMove(this);
}

void Tf_update::closeClick()
{
    close();
}

void Tf_update::cySkinButton1Click()
{
    close();
}

void Tf_update::closeEvent(QCloseEvent *event)
{
    // Blocks until runUpgrade sees the cancel flag and returns, so the window never closes with
    // the transfer still running.
    stopTransfer();
    QWidget::closeEvent(event);
}

void Tf_update::stopTransfer()
{
    if (!m_worker)
        return;
    // The worker's download polls this flag. A finish call it has already queued finds m_worker
    // null and does nothing.
    m_cancel = true;
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
}

void Tf_update::showMessage(const QString &text)
{
    // Each message goes both to the status line and to a dialog.
    statusLine->showMessage(text);
    vemo::dialogs().message(this, text, ApplicationTitle);
}

void Tf_update::downloadClick()
{
    // Clicks are ignored while a worker exists; the button also stays disabled until
    // downloadFinished.
    if (m_worker)
        return;
    statusLine->showMessage(StatusDownloading);
    downloadButton->setEnabled(false);

    // The settings file is read at every click, so an edited "durl" applies without a restart. A
    // file that exists but cannot be read stops here and re-enables the button.
    const AddressOverride address = applyAddressOverride(UpdateUrl, m_config.folder);
    if (!address.ok) {
        showMessage(MsgFailedPrefix + QStringLiteral("无法读取设置文件 %1（%2）")
                                          .arg(QLatin1String(SettingsFileName), address.error));
        downloadButton->setEnabled(true);
        return;
    }

    UpgradeRequest request;
    request.url = address.address;
    request.folder = m_config.folder;
    request.publisherKey = m_config.publisherKey;
    request.toolVersion = m_config.toolVersion;
    request.pendingFolder = m_config.pendingFolder;
    request.settings = m_config.settings;
    request.cancel = &m_cancel;
    // Runs on the worker thread and drops repeats of the same pair to keep the GUI queue short.
    // The starting pair (-1, -2) matches no report, so the first one is always posted, for example
    // (0, -1) while the length is unknown.
    request.progress = [this, lastReceived = qint64(-1), lastTotal = qint64(-2)](qint64 received,
                                                                                  qint64 total) mutable {
        if (received == lastReceived && total == lastTotal)
            return;
        lastReceived = received;
        lastTotal = total;
        QMetaObject::invokeMethod(this, [this, received, total] { IdHTTP1Work(received, total); },
                                  Qt::QueuedConnection);
    };
    // Cleared before the thread starts, because an earlier stopTransfer may have left it set.
    m_cancel = false;
    // An expected length of 0 shows a busy bar until a total arrives.
    IdHTTP1WorkBegin(0);
    // The request is copied into the thread, but its cancel pointer and progress callback still
    // refer to this window, so the thread must be joined before the window goes.
    m_worker = QThread::create([this, request] {
        const UpgradeOutcome outcome = runUpgrade(request);
        QMetaObject::invokeMethod(this, [this, outcome] { downloadFinished(outcome); }, Qt::QueuedConnection);
    });
    m_worker->start();
}

void Tf_update::IdHTTP1WorkBegin(qint64 expected)
{
    m_progressShift = 0;
    if (expected <= 0) {
        downloadProgress->setRange(0, 0); // length not known yet
    } else {
        // Halves the length until it fits QProgressBar's int range: 5,000,000,000 bytes needs a
        // shift of 2, giving a maximum of 1,250,000,000.
        while ((expected >> m_progressShift) > INT_MAX)
            ++m_progressShift;
        downloadProgress->setRange(0, int(expected >> m_progressShift));
    }
    downloadProgress->setValue(0);
}

void Tf_update::IdHTTP1Work(qint64 count, qint64 total)
{
    // Progress queued before the worker finished or was stopped arrives too late and is dropped.
    if (!m_worker)
        return;
    // The range is reset on a first or changed total. The comparison uses the same shift, so an
    // unchanged total does not reset the bar.
    if (total > 0 && downloadProgress->maximum() != int(total >> m_progressShift))
        IdHTTP1WorkBegin(total);
    // While the length is unknown, the maximum is 0 and the busy bar keeps running. Otherwise the
    // count is capped at the total and shifted like the maximum.
    if (downloadProgress->maximum() > 0)
        downloadProgress->setValue(int(qMin(count, total) >> m_progressShift));
}

void Tf_update::IdHTTP1WorkEnd()
{
    // A bar that never learnt the length stops moving at its end.
    if (downloadProgress->maximum() == 0) {
        downloadProgress->setRange(0, 1);
        downloadProgress->setValue(1);
    }
}

void Tf_update::downloadFinished(const UpgradeOutcome &outcome)
{
    if (!m_worker)
        return; // the window was closed and the transfer stopped
    // The worker posts this call as its last step, so the wait only lets the thread end before it
    // is deleted.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;

    switch (outcome.kind) {
    case UpgradeOutcome::NetworkError:
        // A failed download empties the bar.
        downloadProgress->setRange(0, 100);
        downloadProgress->setValue(0);
        showMessage(MsgNetwork);
        showMessage(MsgConnection);
        break;
    case UpgradeOutcome::Refused:
        // For these outcomes the bar keeps how far the transfer got; only a busy bar is ended.
        IdHTTP1WorkEnd();
        showMessage(MsgRefused);
        break;
    case UpgradeOutcome::Failed:
        IdHTTP1WorkEnd();
        showMessage(MsgFailedPrefix + outcome.detail);
        break;
    case UpgradeOutcome::Installed:
        IdHTTP1WorkEnd();
        showMessage(MsgSuccess);
        break;
    case UpgradeOutcome::Cancelled:
        downloadProgress->setRange(0, 100);
        downloadProgress->setValue(0);
        // A cancel shows only the ready text, with no dialog.
        statusLine->showMessage(StatusReady);
        break;
    }
    // Every outcome, including a cancel, allows a new attempt.
    downloadButton->setEnabled(true);
}
