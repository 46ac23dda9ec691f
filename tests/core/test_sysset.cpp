/*
 * Tests the settings dialog TF_sys_set, which shows a session's font, font size, rows per page,
 * date range and sort order and writes them into the myset section of an ini file. The fixture
 * writes a small settings file into a temporary folder, fills a Tsysmain session to match it, and
 * routes user dialogs into a recorder so their messages can be checked. The tests cover filling
 * the controls, texts that fit, saving through ColorSpeedButton1Click, closing through
 * cyAdvSpeedButton1Click, holding out-of-range values within the boxes, loading through the data
 * module, a font outside the list and a failed write.
 */
#include "dialogs.h"
#include "inifile.h"
#include "u_data.h"
#include "u_style.h"
#include "u_sys_set.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The file starts with a comment and a section the dialog does not edit, so the save test can
// check that both stay in place.
const char *const initialIni = "; client settings\n"
                               "[sys]\n"
                               "qd=pc\n"
                               "[myset]\n"
                               "bei=1.5\n"
                               "font=黑体\n";

class SysSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The dialog is styled when shown and the styling writes a log, so this keeps that log in
        // the temporary folder.
        setStyleLogFolder(dir.path());
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(initialIni);
        f.close();
        // The ini object is created after the file exists and is shared by every dialog in the
        // test.
        ini = std::make_unique<vemo::IniFile>(iniPath());
        session.font = QStringLiteral("黑体");
        session.fontsize = 30;
        session.perpage = QStringLiteral("40");
        session.dateset = 2;
        session.sort = 1;
        // A zoom of 1.5, which the size checks multiply the designed sizes by.
        session.bei = 1.5;
    }

    void TearDown() override { setStyleLogFolder(QString()); }

    QString iniPath() const { return dir.filePath("jzb_set.ini"); }
    QByteArray fileText() const
    {
        QFile f(iniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The session's five settings as one text, for comparisons.
    static QString settingsOf(const Tsysmain &s)
    {
        // bei is left out because the dialog saves only these five settings.
        return QStringLiteral("%1|%2|%3|%4|%5").arg(s.font).arg(s.fontsize).arg(s.perpage).arg(s.dateset).arg(s.sort);
    }

    QTemporaryDir dir;
    std::unique_ptr<vemo::IniFile> ini;
    Tsysmain session;
    // rec lives for the whole test, so every message box is recorded instead of opening.
    vemo::ScopedRecordingDialogs rec;
};

} // namespace

TEST_F(SysSetTest, ShowFillsTheControlsFromTheSession)
{
    TF_sys_set dlg(&session, ini.get());
    dlg.show();
    EXPECT_EQ(dlg.box_font->currentText(), "黑体");
    EXPECT_EQ(dlg.Spin_fontsize->value(), 30);
    EXPECT_EQ(dlg.Spin_perpage->value(), 40);
    EXPECT_EQ(dlg.box_dateset->currentText(), "当前本日的记账");
    EXPECT_EQ(dlg.box_sort->currentText(), "按日期正序显示记账");
    EXPECT_EQ(dlg.box_font->count(), 7);
    // 450 by 537 styled at zoom 1.5, or more where the texts need it.
    EXPECT_GE(dlg.width(), 675);
    EXPECT_GE(dlg.height(), 806);
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    dlg.hide();
}

TEST_F(SysSetTest, TextsAreNotClippedAtTheFontHeights)
{
    const struct {
        const char *font;
        int fontsize;
        double bei;
        QSize least;
    } cases[] = {
        {"微软雅黑", 24, 1.0, {450, 537}},
        {"宋体", 30, 1.0, {450, 537}},
        {"Noto Serif CJK SC", 20, 1.5, {675, 806}}, // also an item outside the list
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fontsize);
        session.font = QString::fromUtf8(c.font);
        session.fontsize = c.fontsize;
        session.bei = c.bei;
        TF_sys_set dlg(&session, ini.get());
        dlg.show();
        EXPECT_GE(dlg.width(), c.least.width());
        EXPECT_GE(dlg.height(), c.least.height());
        const QRect inside = dlg.rect();
        // Every visible descendant must lie fully inside the dialog. Wrapped labels need at least
        // their height for their width, and other labels at least their hinted width. Combo boxes
        // and buttons need at least their hinted width and their minimum height.
        for (QWidget *w : dlg.findChildren<QWidget *>()) {
            if (!w->isVisibleTo(&dlg) || w->parentWidget() == nullptr)
                continue;
            const std::string name = (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                                : w->objectName())
                                         .toStdString();
            EXPECT_TRUE(inside.contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()))) << name;
            if (auto *label = qobject_cast<QLabel *>(w)) {
                if (label->wordWrap())
                    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << name;
                else
                    EXPECT_GE(label->width(), label->sizeHint().width()) << name;
            } else if (qobject_cast<QComboBox *>(w) || qobject_cast<QAbstractButton *>(w)) {
                EXPECT_GE(w->width(), w->sizeHint().width()) << name;
                EXPECT_GE(w->height(), w->minimumSizeHint().height()) << name;
            }
        }
        dlg.hide();
    }
}

TEST_F(SysSetTest, SaveWritesTheFiveKeysAndTheSession)
{
    TF_sys_set dlg(&session, ini.get());
    dlg.FormShow();
    dlg.box_font->setCurrentText(QStringLiteral("宋体"));
    dlg.Spin_fontsize->setValue(36);
    dlg.Spin_perpage->setValue(50);
    dlg.box_sort->setCurrentIndex(0);
    dlg.box_dateset->setCurrentIndex(3);
    // Pressing the save button applies the edits to the session and writes the file.
    dlg.ColorSpeedButton1Click();

    EXPECT_EQ(settingsOf(session), "宋体|36|50|3|0");
    EXPECT_EQ(rec->messages(), QStringList({"设置成功，重新打开后生效！"}));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    // Only the font line changes in place. The four missing keys are appended to myset in order,
    // and the comment, the sys section and bei are kept.
    EXPECT_EQ(QString::fromUtf8(fileText()), QStringLiteral("; client settings\n"
                                                             "[sys]\n"
                                                             "qd=pc\n"
                                                             "[myset]\n"
                                                             "bei=1.5\n"
                                                             "font=宋体\n"
                                                             "fontsize=36\n"
                                                             "perpage=50\n"
                                                             "dateset=3\n"
                                                             "sort=0\n"));
}

TEST_F(SysSetTest, ClosePictureChangesNothing)
{
    const QByteArray before = fileText();
    TF_sys_set dlg(&session, ini.get());
    dlg.FormShow();
    dlg.Spin_fontsize->setValue(80);
    dlg.box_font->setCurrentIndex(0);
    // Closing through the picture button rejects the dialog and leaves the session, the file and
    // the dialog recorder untouched.
    dlg.cyAdvSpeedButton1Click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_EQ(settingsOf(session), "黑体|30|40|2|1");
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(rec->calls.isEmpty());
}

TEST_F(SysSetTest, OutOfRangeSessionValuesAreHeldWithinTheBoxes)
{
    // Font size is held to 20..90 and rows per page to 10..99, and a date range or sort index
    // outside its box falls back to 0. For example, 5 becomes 20 and 500 becomes 99, while "abc"
    // leaves the design value 20.
    const struct {
        int fontsize;
        const char *perpage;
        int dateset, sort;
        int wantFontsize, wantPerpage, wantDateset, wantSort;
    } cases[] = {
        {5, "500", 9, -1, 20, 99, 0, 0},
        {120, "3", -2, 4, 90, 10, 0, 0},
        {24, "abc", 3, 1, 24, 20, 3, 1}, // no number: the box keeps its design value
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.perpage);
        session.fontsize = c.fontsize;
        session.perpage = QString::fromLatin1(c.perpage);
        session.dateset = c.dateset;
        session.sort = c.sort;
        TF_sys_set dlg(&session, ini.get());
        dlg.FormShow();
        EXPECT_EQ(dlg.Spin_fontsize->value(), c.wantFontsize);
        EXPECT_EQ(dlg.Spin_perpage->value(), c.wantPerpage);
        EXPECT_EQ(dlg.box_dateset->currentIndex(), c.wantDateset);
        EXPECT_EQ(dlg.box_sort->currentIndex(), c.wantSort);
        // Saving writes the clamped values, not the originals.
        dlg.ColorSpeedButton1Click();
        EXPECT_EQ(session.fontsize, c.wantFontsize);
        EXPECT_EQ(session.perpage, QString::number(c.wantPerpage));
        const vemo::IniFile reread(iniPath());
        EXPECT_EQ(reread.readString("myset", "dateset"), QString::number(c.wantDateset));
    }
}

TEST_F(SysSetTest, ValuesFromTheSettingsFileThroughTheDataModule)
{
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[myset]\nfontsize=200\nperpage=5\ndateset=7\nsort=3\nfont=Noto Sans CJK SC\n");
    f.close();
    // CreateDataModule reads jzb_set.ini from the folder and sets the global sysmain and setini,
    // which a dialog built without arguments uses.
    CreateDataModule(dir.path());
    ASSERT_TRUE(sysmain && setini);
    {
        TF_sys_set dlg; // on sysmain and setini
        dlg.FormShow();
        // 200 is held to 90 and 5 to 10.
        EXPECT_EQ(dlg.Spin_fontsize->value(), 90);
        EXPECT_EQ(dlg.Spin_perpage->value(), 10);
        // Out of range: the data module keeps the defaults, the first
        // entries; a date range beyond the four is this month.
        EXPECT_EQ(dlg.box_dateset->currentText(), "当前本月的记账");
        EXPECT_EQ(dlg.box_sort->currentText(), "按日期倒序显示记账");
        EXPECT_EQ(dlg.box_font->currentText(), "Noto Sans CJK SC");
        dlg.ColorSpeedButton1Click();
        EXPECT_EQ(sysmain->fontsize, 90);
        EXPECT_EQ(sysmain->font, "Noto Sans CJK SC");
    }
    const vemo::IniFile reread(iniPath());
    EXPECT_EQ(reread.readString("myset", "fontsize"), "90");
    EXPECT_EQ(reread.readString("myset", "perpage"), "10");
    EXPECT_EQ(reread.readString("myset", "dateset"), "3");
    EXPECT_EQ(reread.readString("myset", "sort"), "0");
    // Clears the globals so later tests start without a data module.
    ResetDataModuleForTests();
}

TEST_F(SysSetTest, StoredFontOutsideTheListIsKept)
{
    session.font = QStringLiteral("Noto Serif CJK SC");
    TF_sys_set dlg(&session, ini.get());
    dlg.FormShow();
    EXPECT_EQ(dlg.box_font->currentText(), "Noto Serif CJK SC");
    dlg.ColorSpeedButton1Click();
    EXPECT_EQ(session.font, "Noto Serif CJK SC");
    EXPECT_EQ(vemo::IniFile(iniPath()).readString("myset", "font"), "Noto Serif CJK SC");
}

TEST_F(SysSetTest, WriteErrorIsShownAndTheSessionStaysUnchanged)
{
    // A folder that does not exist cannot be written, even by root.
    vemo::IniFile unwritable(dir.filePath("missing/jzb_set.ini"));
    TF_sys_set dlg(&session, &unwritable);
    dlg.FormShow();
    dlg.Spin_fontsize->setValue(50);
    dlg.box_font->setCurrentIndex(1);
    // The failed write must show exactly one message starting with the failure text, leave the
    // session as it was and not accept the dialog.
    dlg.ColorSpeedButton1Click();
    ASSERT_EQ(rec->messages().size(), 1);
    EXPECT_TRUE(rec->messages()[0].startsWith("设置保存失败")) << rec->messages()[0].toStdString();
    EXPECT_EQ(settingsOf(session), "黑体|30|40|2|1");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
}
