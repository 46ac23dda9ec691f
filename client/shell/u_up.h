#pragma once

#include "framed_dialog.h"

#include <QStringList>

class QGroupBox;
class QPushButton;
class QTextEdit;

// Starts the upgrade tool and ends the client. Tests install a recorder.
class UpgradeHandOver {
public:
    virtual ~UpgradeHandOver() = default;
    // Starts `program` with `arguments` as an argument vector (no shell),
    // without waiting; the result is not examined.
    virtual void startDetached(const QString &program, const QStringList &arguments) = 0;
    // Asks the application to terminate.
    virtual void quitApplication() = 0;
};

UpgradeHandOver &upgradeHandOver();
void setUpgradeHandOver(UpgradeHandOver *handOver); // not owned; nullptr restores the real one

// The upgrade window: shows the update notes and hands over to the upgrade
// tool.
class TF_up : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_up(QWidget *parent = nullptr);

    // The upgrade tool in the client's own folder.
    static QString upgradeToolPath();

    QGroupBox *GroupBox1 = nullptr;
    QTextEdit *meo_msg = nullptr;
    QPushButton *btn_save = nullptr;
    QPushButton *btn_save1 = nullptr;

public slots:
    void btn_saveClick();
    void btn_save1Click();
    void cyAdvSpeedButton1Click() override;

private:
    void FormCreate();
};
