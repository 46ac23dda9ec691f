#pragma once

#include "dialogs.h"

namespace vemo {

// The real boxes: QMessageBox with plain text, QInputDialog, QFileDialog.
class QtUserDialogs final : public UserDialogs {
public:
    void message(QWidget *parent, const QString &text, const QString &title) override;
    bool confirm(QWidget *parent, const QString &text, const QString &title, const QString &okText,
                 const QString &cancelText, ConfirmIcon icon) override;
    bool input(QWidget *parent, const QString &title, const QString &prompt, QString &value,
               bool masked) override;
    QString saveFileName(QWidget *parent, const QString &title, const QString &filter,
                         const QString &defaultSuffix, const QString &proposedName,
                         bool confirmOverwrite) override;
    QString openFileName(QWidget *parent, const QString &title, const QString &filter) override;
};

// Installs the Qt dialogs as the program's dialogs, with Qt's own texts
// (standard buttons, file dialogs) in Chinese where the translation is there.
void installQtDialogs();

} // namespace vemo
