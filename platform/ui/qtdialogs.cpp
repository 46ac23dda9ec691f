#include "qtdialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>

namespace vemo {

namespace {

QWidget *ownerOf(QWidget *parent)
{
    return parent ? parent : QApplication::activeWindow();
}

QString titleOr(const QString &title)
{
    return title.isEmpty() ? applicationTitle() : title;
}

// A file dialog opens at a size that fits its font: the default one leaves
// a large display font no room for the folder list and the names.
void sizeToFont(QFileDialog &dlg)
{
    const int line = dlg.fontMetrics().height();
    QSize size(48 * line, 26 * line);
    if (const QScreen *screen = dlg.screen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dlg.resize(size.expandedTo(dlg.sizeHint()));
}

} // namespace

void QtUserDialogs::message(QWidget *parent, const QString &text, const QString &title)
{
    QMessageBox box(QMessageBox::Information, titleOr(title), text, QMessageBox::Ok, ownerOf(parent));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtUserDialogs::confirm(QWidget *parent, const QString &text, const QString &title, const QString &okText,
                            const QString &cancelText)
{
    const bool ownTexts = !okText.isEmpty() || !cancelText.isEmpty();
    QMessageBox box(ownTexts ? QMessageBox::NoIcon : QMessageBox::Question, titleOr(title), text,
                    QMessageBox::Ok | QMessageBox::Cancel, ownerOf(parent));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    if (!okText.isEmpty())
        box.button(QMessageBox::Ok)->setText(okText);
    if (!cancelText.isEmpty())
        box.button(QMessageBox::Cancel)->setText(cancelText);
    return box.exec() == QMessageBox::Ok;
}

bool QtUserDialogs::input(QWidget *parent, const QString &title, const QString &prompt, QString &value,
                          bool masked)
{
    QInputDialog dlg(ownerOf(parent));
    dlg.setWindowTitle(titleOr(title));
    dlg.setLabelText(prompt);
    dlg.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    dlg.setTextValue(value);
    for (QLabel *label : dlg.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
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
    sizeToFont(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

QString QtUserDialogs::openFileName(QWidget *parent, const QString &title, const QString &filter)
{
    QFileDialog dlg(ownerOf(parent), title, QString(), filter);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    sizeToFont(dlg);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

void installQtDialogs()
{
    static QtUserDialogs qtDialogs;
    setDialogs(&qtDialogs);
    static QTranslator qtTexts;
    if (qtTexts.isEmpty()
        && qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
}

} // namespace vemo
