#include "modalrun.h"
#include "qtdialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <gtest/gtest.h>

TEST(QtDialogs, StandardButtonTextsAreChinese)
{
    vemo::installQtDialogs();
    vemo::installQtDialogs(); // a second call installs nothing twice
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

// A box given no caption carries the program's title, one given a caption
// carries that.
TEST(QtDialogs, BoxWithoutCaptionCarriesTheApplicationTitle)
{
    vemo::setApplicationTitle(QStringLiteral("Vemo收支记账软件"));
    for (const QString &given : {QString(), QStringLiteral("提示")}) {
        QString caption;
        QTimer::singleShot(0, [&caption] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                caption = box->windowTitle();
                box->close();
            }
        });
        vemo::QtUserDialogs().message(nullptr, QStringLiteral("设置成功，重新打开后生效！"), given);
        EXPECT_EQ(caption, given.isEmpty() ? QStringLiteral("Vemo收支记账软件") : given);
    }
    vemo::setApplicationTitle(QString());
}

// The modal hook: a runner answers in place of the loop, an empty one
// restores the loop, a null dialog is refused.
TEST(ModalRun, RunnerAnswersInPlaceOfTheLoop)
{
    QDialog dialog;
    QList<QDialog *> seen;
    vemo::setModalRunner([&seen](QDialog *d) {
        seen.append(d);
        return 7;
    });
    EXPECT_EQ(vemo::runModal(&dialog), 7);
    EXPECT_EQ(seen, QList<QDialog *>{&dialog});
    EXPECT_EQ(vemo::runModal(nullptr), int(QDialog::Rejected));
    EXPECT_EQ(seen.size(), 1);

    vemo::setModalRunner({});
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.done(3); });
    EXPECT_EQ(vemo::runModal(&dialog), 3) << "the dialog's own loop ran";
    EXPECT_EQ(seen.size(), 1);
}

// The open and save dialogs grow with their font, so a large display font
// still leaves room for the folders and the names.
TEST(QtDialogs, FileDialogsOpenAtASizeThatFitsTheirFont)
{
    const QFont before = QApplication::font("QFileDialog");
    for (int pixels : {12, 24}) {
        QFont f = QApplication::font();
        f.setPixelSize(pixels);
        QApplication::setFont(f, "QFileDialog");
        const int line = QFontMetrics(f).height();
        for (bool save : {false, true}) {
            QSize size;
            QStringList cutTitles; // detail columns narrower than their titles
            QTimer::singleShot(0, [&size, &cutTitles] {
                if (QWidget *dlg = QApplication::activeModalWidget()) {
                    size = dlg->size();
                    for (QTreeView *list : dlg->findChildren<QTreeView *>()) {
                        const QHeaderView *h = list->header();
                        for (int i = 1; i < h->count(); ++i) {
                            const QString t = h->model()->headerData(i, Qt::Horizontal).toString();
                            if (h->sectionSize(i) < h->fontMetrics().horizontalAdvance(t))
                                cutTitles << t;
                        }
                    }
                    dlg->close();
                }
            });
            if (save)
                vemo::QtUserDialogs().saveFileName(nullptr, QStringLiteral("导出"), QStringLiteral("*.xlsx"),
                                                   QStringLiteral(".xlsx"), QStringLiteral("a.xlsx"), true);
            else
                vemo::QtUserDialogs().openFileName(nullptr, QStringLiteral("上传"), QStringLiteral("*.jpg"));
            // As far as the screen allows.
            const QSize room = QApplication::primaryScreen()->availableSize() * 9 / 10;
            EXPECT_GE(size.width(), qMin(40 * line, room.width())) << pixels << " px, save " << save;
            EXPECT_GE(size.height(), qMin(20 * line, room.height())) << pixels << " px, save " << save;
            EXPECT_TRUE(cutTitles.isEmpty()) << cutTitles.join(',').toStdString();
        }
    }
    QApplication::setFont(before, "QFileDialog");
}

// The input box is as wide as its long caption, so the window title is not
// cut; the book deletion's password prompt has one.
TEST(QtDialogs, InputBoxIsWideEnoughForItsCaption)
{
    const QString caption = QStringLiteral("为了你的数据安全，删除账套需要验证你的密码");
    int width = 0;
    int needed = 0;
    QTimer::singleShot(0, [&] {
        if (QWidget *dlg = QApplication::activeModalWidget()) {
            width = dlg->width();
            needed = dlg->fontMetrics().horizontalAdvance(caption);
            dlg->close();
        }
    });
    QString value;
    vemo::QtUserDialogs().input(nullptr, caption, QStringLiteral("请输入登陆密码"), value, true);
    ASSERT_GT(needed, 0);
    EXPECT_GT(width, needed);
}
