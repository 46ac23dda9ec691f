#pragma once

#include "upgradejob.h"

#include <QWidget>

#include <atomic>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QThread;
class QToolButton;

namespace vemo::upgrade {

// What the window works with; the defaults are the program's own.
struct UpdateConfig {
    QString builtInUrl = builtInDownloadUrl();
    QString folder = GetAppPath();
    QByteArray publisherKey = builtInPublisherKey();
    QString toolVersion = builtInRelease().version;
    QString pendingFolder = defaultPendingFolder();
    DownloadSettings settings = builtInDownloadSettings();
};

} // namespace vemo::upgrade

// The upgrade tool's one window: downloads the signed client into the tool's
// folder on a worker thread and puts it in place of the old one.
class Tf_update : public QWidget {
    Q_OBJECT
public:
    static const QString ApplicationTitle;

    explicit Tf_update(const QStringList &arguments,
                       const vemo::upgrade::UpdateConfig &config = vemo::upgrade::UpdateConfig(),
                       QWidget *parent = nullptr);
    ~Tf_update() override;

    // The download address chosen at creation (before the "durl" override).
    const QString &updateUrl() const { return UpdateUrl; }
    bool downloading() const { return m_worker != nullptr; }

    QFrame *framePanel = nullptr;
    QFrame *Pnl_title = nullptr;
    QLabel *img_title = nullptr;
    QLabel *l_title = nullptr;
    QFrame *closePanel = nullptr;
    QLabel *closeBackImage = nullptr;
    QToolButton *cySkinButton1 = nullptr;
    QLabel *notesLabel = nullptr;
    QLabel *lbl1 = nullptr;
    QLabel *lbl2 = nullptr;
    QLabel *progressLabel = nullptr;
    QProgressBar *downloadProgress = nullptr;
    QPushButton *downloadButton = nullptr;
    QPushButton *closeButton = nullptr;
    QStatusBar *statusLine = nullptr;

public slots:
    void downloadClick();
    void closeClick();
    void cySkinButton1Click();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(const QStringList &arguments);
    void l_titleMouseDown();
    void IdHTTP1WorkBegin(qint64 expected);
    void IdHTTP1Work(qint64 count, qint64 total);
    void IdHTTP1WorkEnd();
    void downloadFinished(const vemo::upgrade::UpgradeOutcome &outcome);
    void showMessage(const QString &text);
    void stopTransfer();

    vemo::upgrade::UpdateConfig m_config;
    QString UpdateUrl;
    QThread *m_worker = nullptr;
    std::atomic<bool> m_cancel{false};
    int m_progressShift = 0;
};
