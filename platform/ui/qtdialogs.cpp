#include "qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace vemo {

namespace {

QWidget *ownerOf(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}

QString titleOr(const QString &title)
{
    return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

} // namespace

void QtUserDialogs::message(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Information, titleOr(title), text, QMessageBox::Ok, ownerOf(parent));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtUserDialogs::confirm(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Question, titleOr(title), text, QMessageBox::Ok | QMessageBox::Cancel,
                    ownerOf(parent));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

bool QtUserDialogs::input(QWidget *parent, const QString &title, const QString &prompt, QString &value,
                          bool masked)
{
    bool ok = false;
    const QString got = QInputDialog::getText(ownerOf(parent), titleOr(title), prompt,
                                              masked ? QLineEdit::Password : QLineEdit::Normal, value, &ok);
    if (ok)
        value = got;
    return ok;
}

QString QtUserDialogs::saveFileName(QWidget *parent, const QString &title, const QString &filter,
                                    const QString &defaultSuffix, const QString &proposedName,
                                    bool confirmOverwrite)
{
    QFileDialog dlg(ownerOf(parent), title, QString(), filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    QString suffix = defaultSuffix;
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dlg.setDefaultSuffix(suffix);
    dlg.selectFile(proposedName);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

QString QtUserDialogs::openFileName(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(ownerOf(parent), title, QString(), filter);
}

void installQtDialogs()
{
    static QtUserDialogs qtDialogs;
    setDialogs(&qtDialogs);
}

} // namespace vemo
