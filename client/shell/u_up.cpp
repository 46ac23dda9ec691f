#include "u_up.h"

#include "textutil.h"
#include "u_data.h"
#include "u_style.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QProcess>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class ProcessHandOver final : public UpgradeHandOver {
public:
    void startDetached(const QString &program, const QStringList &arguments) override
    {
        QProcess::startDetached(program, arguments);
    }
    void quitApplication() override { quitOnceTheLoopRuns(0); }

private:
    // quit() does nothing until the main loop runs, and the offer after login
    // comes from the main window's first show, before that loop starts: try
    // again from the event loop until the application is quitting.
    static void quitOnceTheLoopRuns(int attempt)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        bool quitting = false;
        const QMetaObject::Connection seen =
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [&quitting] { quitting = true; });
        QCoreApplication::quit();
        QObject::disconnect(seen);
        // Bounded: a loop that keeps running after a quit (a window refused to
        // close) is not pressed further.
        if (!quitting && attempt < 1000)
            QTimer::singleShot(0, app, [attempt] { quitOnceTheLoopRuns(attempt + 1); });
    }
};

UpgradeHandOver *g_handOver = nullptr;

} // namespace

UpgradeHandOver &upgradeHandOver()
{
    static ProcessHandOver real;
    return g_handOver ? *g_handOver : real;
}

void setUpgradeHandOver(UpgradeHandOver *handOver)
{
    g_handOver = handOver;
}

TF_up::TF_up(QWidget *parent)
    : FramedDialog(QStringLiteral("软件升级"), QStringLiteral("软件在线升级"), QSize(584, 413), parent)
{
    setObjectName(QStringLiteral("F_up"));

    GroupBox1 = new QGroupBox(QStringLiteral("更新说明"), body());
    auto *group = new QVBoxLayout(GroupBox1);
    meo_msg = new QTextEdit(GroupBox1);
    meo_msg->setObjectName(QStringLiteral("meo_msg"));
    meo_msg->setReadOnly(true);
    meo_msg->setFrameShape(QFrame::NoFrame);
    meo_msg->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    meo_msg->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meo_msg->setStyleSheet(QStringLiteral("QTextEdit { background: %1; padding: 5px; }")
                               .arg(vemo::colorFromBgr(0xF0FBFF).name()));
    group->addWidget(meo_msg);
    bodyLayout()->addWidget(GroupBox1, 1);

    auto *buttons = new QHBoxLayout;
    btn_save1 = new QPushButton(QStringLiteral("暂时不升级"), body());
    btn_save = new QPushButton(QStringLiteral("马上升级新版本"), body());
    btn_save->setDefault(true);
    buttons->addWidget(btn_save1);
    buttons->addStretch(1);
    buttons->addWidget(btn_save);
    bodyLayout()->addLayout(buttons);

    connect(btn_save, &QPushButton::clicked, this, &TF_up::btn_saveClick);
    connect(btn_save1, &QPushButton::clicked, this, &TF_up::btn_save1Click);

    FormCreate();
}

void TF_up::FormCreate()
{
    // The notes come from the service: shown as plain text, never rendered.
    meo_msg->setPlainText(sysmain ? sysmain->svermsg : QString());
    ApplyDisplaySettings(this);
    fitContentsHeight();
}

QString TF_up::upgradeToolPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vemoupgrade");
}

void TF_up::btn_saveClick()
{
    UpgradeHandOver &handOver = upgradeHandOver();
    handOver.quitApplication();
    // One argument, the download address, even when it is empty or holds blanks.
    handOver.startDetached(upgradeToolPath(), {sysmain ? sysmain->upurl : QString()});
    accept();
}

void TF_up::btn_save1Click()
{
    reject();
}

void TF_up::cyAdvSpeedButton1Click()
{
    reject();
}
