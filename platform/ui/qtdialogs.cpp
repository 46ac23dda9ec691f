/*
 * Implements the program's dialog interface with Qt's stock boxes: QMessageBox with plain text for
 * messages and confirmations, QInputDialog for input, and QFileDialog for file names. Each box
 * uses the active window as owner and applicationTitle() as title when none is given, and is sized
 * to its font so a large font still fits. installQtDialogs registers one static instance through
 * setDialogs and loads Qt's own Chinese texts once.
 */
#include "qtdialogs.h"

#include "textwrap.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace vemo {

namespace {

QWidget *ownerOf(QWidget *parent)
{
    // A null parent falls back to the active window, which may itself be null.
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
    // Example: a 20-pixel line gives 960 by 520, capped at nine tenths of the screen and never
    // below the size hint.
    QSize size(48 * line, 26 * line);
    if (const QScreen *screen = dlg.screen())
        size = size.boundedTo(screen->availableSize() * 9 / 10);
    dlg.resize(size.expandedTo(dlg.sizeHint()));
    // The places beside the list as wide as their names.
    if (auto *split = dlg.findChild<QSplitter *>()) {
        const QList<int> sizes = split->sizes();
        // The places pane becomes 8 lines wide only when exactly two panes share more than 16
        // lines, so the list keeps at least 8.
        if (sizes.size() == 2 && sizes[0] + sizes[1] > 16 * line)
            split->setSizes({8 * line, sizes[0] + sizes[1] - 8 * line});
    }
    // The detail list: the name takes what the size, type and date leave.
    for (QTreeView *list : dlg.findChildren<QTreeView *>()) {
        QHeaderView *h = list->header();
        h->setStretchLastSection(false);
        h->setMinimumSectionSize(line * 4);
        // Columns from 1 on fit their contents and column 0 stretches, so the names get the rest.
        for (int i = 1; i < h->count(); ++i)
            h->setSectionResizeMode(i, QHeaderView::ResizeToContents);
        h->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

// An input box as wide as its window's title, so the title shows whole:
// its box takes the width (the dialog's layout sets the dialog's own).
void widenForTitle(QInputDialog &dlg, const QString &title)
{
    // Room for the caption and the window manager's buttons beside it.
    int width = dlg.fontMetrics().horizontalAdvance(title) + 6 * dlg.fontMetrics().height();
    // Example: a 300-pixel title with a 20-pixel line asks for 420 pixels, capped at nine tenths
    // of the screen.
    if (const QScreen *screen = dlg.screen())
        width = std::min(width, screen->availableSize().width() * 9 / 10);
    // The line edit gets the minimum width because the dialog's layout derives the dialog's width
    // from its contents.
    if (auto *box = dlg.findChild<QLineEdit *>())
        box->setMinimumWidth(width);
}

// A box's text, its lines never wrapped with one character left alone.
void setBoxText(QMessageBox &box, const QString &text)
{
    box.setText(KeepLastCharactersTogether(text));
}

} // namespace

void QtUserDialogs::message(QWidget *parent, const QString &text, const QString &title)
{
    // The text is left empty here and set after the plain-text format, so markup in it is shown
    // verbatim.
    QMessageBox box(QMessageBox::Information, titleOr(title), QString(), QMessageBox::Ok, ownerOf(parent));
    box.setTextFormat(Qt::PlainText);
    setBoxText(box, text);
    box.exec();
}

bool QtUserDialogs::confirm(QWidget *parent, const QString &text, const QString &title, const QString &okText,
                            const QString &cancelText, ConfirmIcon icon)
{
    const QString shown = confirmIconName(icon, !okText.isEmpty() || !cancelText.isEmpty());
    // Any other icon name shows no icon.
    const QMessageBox::Icon boxIcon = shown == QLatin1String("information") ? QMessageBox::Information
        : shown == QLatin1String("question")                                ? QMessageBox::Question
                                                                            : QMessageBox::NoIcon;
    QMessageBox box(boxIcon, titleOr(title), QString(), QMessageBox::Ok | QMessageBox::Cancel, ownerOf(parent));
    box.setTextFormat(Qt::PlainText);
    setBoxText(box, text);
    // Cancel is both default and escape button, so Enter or Esc alone never confirms.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    if (!okText.isEmpty())
        box.button(QMessageBox::Ok)->setText(okText);
    if (!cancelText.isEmpty())
        box.button(QMessageBox::Cancel)->setText(cancelText);
    // Only Ok confirms; closing the window counts as Cancel.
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
    // Labels are set to plain text so the prompt is never read as markup.
    for (QLabel *label : dlg.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    widenForTitle(dlg, titleOr(title));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // The caller's value changes only on acceptance.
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
    // Overwrite confirmation is switched off when the caller does not ask for it.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    QString suffix = defaultSuffix;
    // A leading dot is dropped: ".txt" becomes "txt", since QFileDialog adds the separating dot
    // itself.
    if (suffix.startsWith(u'.'))
        suffix.remove(0, 1);
    dlg.setDefaultSuffix(suffix);
    dlg.selectFile(proposedName);
    sizeToFont(dlg);
    // An empty string means cancelled or nothing chosen.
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
    // Static, so the instance handed to setDialogs lives until the program ends.
    static QtUserDialogs qtDialogs;
    setDialogs(&qtDialogs);
    static QTranslator qtTexts;
    // The isEmpty test makes repeated calls load and install only once; when the translation is
    // not found nothing is installed.
    if (qtTexts.isEmpty()
        && qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
}

} // namespace vemo
