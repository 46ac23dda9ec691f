// The page setup dialog: paper lookups and the label sheet's size as plain
// functions, then the dialog offscreen over a scene and "wql_set.ini".

#include "PageSet.h"
#include "dialogs.h"
#include "pubUnit.h"
#include "qtprinter.h"
#include "recordingprinter.h"
#include "settingsdir.h"
#include "ttext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Holds dialog-field values as text for 3 x 4 labels of 50 x 30 mm with 2 mm gaps and 5 mm
// margins. With autoSize the paper follows: 3 x 50 + 2 x 2 + 5 + 5 = 164 wide and 4 x 30 + 3 x 2 +
// 5 + 5 = 136 high.
PageSetupValues labelSheet()
{
    PageSetupValues v;
    v.paperWidth = v.paperHeight = "100";
    v.lbWidth = "50";
    v.lbHeight = "30";
    v.colCount = "3";
    v.rowCount = "4";
    v.gapAcross = v.gapDown = "2";
    v.leftMargin = v.rightMargin = v.topMargin = v.bottomMargin = "5";
    v.autoSize = true;
    return v;
}

class PageSetupDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each dialog sees a recording printer offering "Office" and "Laser". The scene starts as
        // A4 with a 10 mm left margin and one label the size of the page, and TearDown hands back
        // an empty factory.
        SetPrinterFactory([] { return std::make_unique<RecordingPrinter>(QStringList{"Office", "Laser"}); });
        scene.SetWidth(210);
        scene.SetHeight(297);
        scene.SetLeftMargin(10);
        scene.SetLbWidth(210);
        scene.SetLbHeight(297);
    }
    void TearDown() override { SetPrinterFactory({}); }

    TprintScene scene{QStringLiteral("m"), 210, 297};
    // Collects the messages the dialog would show, read back through boxes->messages().
    vemo::ScopedRecordingDialogs boxes;
};

} // namespace

TEST(PageSetupLogic, PaperEntriesAndLookup)
{
    // Entry 0 carries a size of 0 x 0. FindPaper answers 0 for any size without an exact match in
    // portrait order, so 297 x 210 and 210 x 297.01 both miss.
    ASSERT_EQ(PaperList().size(), 9);
    EXPECT_EQ(PaperEntrySize(PaperList().at(2)), QSizeF(210, 297));
    EXPECT_EQ(PaperEntrySize(PaperList().at(6)), QSizeF(130, 184));
    EXPECT_EQ(PaperEntrySize(PaperList().at(0)), QSizeF(0, 0));
    const struct {
        double w, h;
        int index;
    } cases[] = {{210, 297, 2}, {148, 210, 1}, {297, 420, 3}, {260, 368, 8}, {100, 150, 0},
                 {297, 210, 0}, {210, 297.01, 0}, {0, 0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(FindPaper(c.w, c.h), c.index) << c.w << "x" << c.h;
}

TEST(PageSetupLogic, AutomaticPaperSizeAndRefusals)
{
    PageSetupValues v = labelSheet();
    // CompletePageSetup writes the computed size back into v as text and returns no refusal.
    EXPECT_FALSE(CompletePageSetup(v).has_value());
    EXPECT_EQ(v.paperWidth, "164");
    EXPECT_EQ(v.paperHeight, "136");
    // The arguments read as size, count, gap and two margins: 2 x 50.5 + 1 x 1.5 + 0 + 0 = 102.5.
    EXPECT_DOUBLE_EQ(LabelSheetLength("50.5", "2", "1.5", "0", "0"), 102.5);

    using Change = std::function<void(PageSetupValues &)>;
    const struct {
        const char *name;
        Change change;
        const char *control; // empty: taken
    } cases[] = {
        {"no columns", [](PageSetupValues &v) { v.colCount = "0"; }, "EdtColCount"},
        {"empty rows", [](PageSetupValues &v) { v.rowCount = ""; }, "EdtRowCount"},
        {"rows not whole", [](PageSetupValues &v) { v.rowCount = "2.5"; }, "EdtRowCount"},
        {"more columns than a document holds", [](PageSetupValues &v) { v.colCount = "1001"; }, "EdtColCount"},
        {"a thousand rows", [](PageSetupValues &v) { v.rowCount = "1000"; }, ""},
        {"typed width 0", [](PageSetupValues &v) { v.autoSize = false; v.paperWidth = "0"; }, "EdtPaperWidth"},
        {"typed height negative", [](PageSetupValues &v) { v.autoSize = false; v.paperHeight = "-3"; },
         "EdtPaperHeight"},
        {"typed letters", [](PageSetupValues &v) { v.autoSize = false; v.paperWidth = "abc"; }, "EdtPaperWidth"},
        {"automatic size of nothing",
         [](PageSetupValues &v) {
             // Three labels of 0 mm with no gaps or margins give a computed width of 0, which is
             // refused on the paper width box.
             v.lbWidth = "0";
             v.gapAcross = v.leftMargin = v.rightMargin = "0";
         },
         "EdtPaperWidth"},
    };
    for (const auto &c : cases) {
        PageSetupValues w = labelSheet();
        c.change(w);
        const auto refusal = CompletePageSetup(w);
        // An empty control name means the change must be accepted; otherwise the refusal must name
        // that control and carry a message. So 1000 rows pass while 1001 columns are refused.
        if (!*c.control) {
            EXPECT_FALSE(refusal.has_value()) << c.name;
            continue;
        }
        ASSERT_TRUE(refusal.has_value()) << c.name;
        EXPECT_EQ(refusal->control, QString::fromLatin1(c.control)) << c.name;
        EXPECT_FALSE(refusal->message.isEmpty());
    }
}

TEST_F(PageSetupDialog, OpensOnTheScenesPaper)
{
    // SetInit fills the boxes from the scene with two decimals and picks the list entry matching
    // 210 x 297.
    TFrmPageSetup a4;
    a4.SetInit(&scene, true, true);
    EXPECT_EQ(a4.CmbPaper->currentText(), "A4 210×297 mm");
    EXPECT_EQ(a4.EdtPaperWidth->text(), "210.00");
    EXPECT_EQ(a4.EdtLeftMargin->text(), "10.00");
    EXPECT_EQ(a4.EdtColCount->text(), "1");
    EXPECT_TRUE(a4.ChkDefaultWay->isChecked());
    EXPECT_EQ(a4.PageControl->currentIndex(), 0);

    scene.SetWidth(100);
    scene.SetHeight(150);
    scene.SetOrientation(1);
    TFrmPageSetup custom;
    // 100 x 150 matches no entry, so entry 0 is chosen; orientation 1 checks the landscape button.
    custom.SetInit(&scene, true, false);
    EXPECT_EQ(custom.CmbPaper->currentIndex(), 0);
    EXPECT_TRUE(custom.RadLandscape->isChecked());
    EXPECT_EQ(custom.EdtWidth->text(), "210.00"); // the label keeps its own size
}

TEST_F(PageSetupDialog, ChoosingAPaperShowsThatPaper)
{
    TFrmPageSetup dlg;
    dlg.SetInit(&scene, true, false);
    // Qt's setCurrentIndex does not emit activated, which is sent only on a user's choice, so the
    // test emits it to run the dialog's handler. The label size boxes then follow the chosen
    // paper.
    dlg.CmbPaper->setCurrentIndex(1);
    emit dlg.CmbPaper->activated(1);
    EXPECT_EQ(dlg.EdtPaperWidth->text(), "148.00");
    EXPECT_EQ(dlg.EdtPaperHeight->text(), "210.00");
    EXPECT_EQ(dlg.CmbPaper->currentText(), "A5 148×210 mm");
    EXPECT_EQ(dlg.EdtWidth->text(), "148.00");
    EXPECT_EQ(dlg.EdtHeight->text(), "210.00");

    // Typing a size of the list selects its entry; the height alone does not look.
    dlg.EdtPaperHeight->setText(QStringLiteral("297"));
    EXPECT_EQ(dlg.CmbPaper->currentIndex(), 1);
    dlg.EdtPaperWidth->setText(QStringLiteral("210"));
    EXPECT_EQ(dlg.CmbPaper->currentIndex(), 2);
    // With automatic size the paper width is no longer copied into the label width, which keeps
    // the "210" it took from the previous typed width.
    dlg.chkAuto->setChecked(true);
    dlg.EdtPaperWidth->setText(QStringLiteral("211"));
    EXPECT_EQ(dlg.CmbPaper->currentIndex(), 0);
    EXPECT_EQ(dlg.EdtWidth->text(), "210"); // with automatic size the label keeps its width
}

TEST_F(PageSetupDialog, OkWritesTheSceneAndTheDefaultPrinter)
{
    // inSettingsDir runs the block against a settings file that starts with the given text and
    // returns the file afterwards. The stored "LASER" selects "Laser" in the list, so that lookup
    // ignores case.
    const QByteArray ini = inSettingsDir("[print]\ndefaultPrint=LASER\n", [&] {
        TFrmPageSetup dlg;
        dlg.SetInit(&scene, true, false);
        dlg.show();
        EXPECT_EQ(dlg.CmbPrintName->currentText(), "Laser");
        dlg.EdtWidth->setText(QStringLiteral("50"));
        dlg.EdtHeight->setText(QStringLiteral("30"));
        dlg.EdtColCount->setText(QStringLiteral("3"));
        dlg.EdtRowCount->setText(QStringLiteral("4"));
        dlg.Edth->setText(QStringLiteral("2"));
        dlg.Edtz->setText(QStringLiteral("1.5"));
        for (QLineEdit *e : {dlg.EdtLeftMargin, dlg.EdtRightMargin, dlg.EdtTopMargin, dlg.EdtBottomMargin})
            e->setText(QStringLiteral("5"));
        dlg.chkAuto->setChecked(true);
        dlg.RadLandscape->setChecked(true);
        dlg.ChkDefaultWay->setChecked(true);
        dlg.CmbPrintName->setCurrentIndex(0);
        dlg.BtnOkClick();
        EXPECT_TRUE(boxes->messages().isEmpty());
        EXPECT_EQ(dlg.ReturnState(), 1);
        EXPECT_TRUE(dlg.DefaultWay());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
    });
    // Expected size: 3 x 50 + 2 x 2 + 5 + 5 = 164 by 4 x 30 + 3 x 1.5 + 5 + 5 = 134.5, with Edth
    // feeding the gap across and Edtz the gap down.
    EXPECT_DOUBLE_EQ(scene.Width(), 164);
    EXPECT_DOUBLE_EQ(scene.Height(), 134.5);
    EXPECT_DOUBLE_EQ(scene.LbWidth(), 50);
    EXPECT_EQ(scene.LbColCount(), 3);
    EXPECT_EQ(scene.LbRowCount(), 4);
    EXPECT_DOUBLE_EQ(scene.LbLandscape(), 2);
    EXPECT_DOUBLE_EQ(scene.Lbportrait(), 1.5);
    EXPECT_DOUBLE_EQ(scene.TopMargin(), 5);
    EXPECT_EQ(scene.Orientation(), 1);
    // The printer chosen in the list, not the one stored before, becomes both the scene's and the
    // file's default.
    EXPECT_EQ(scene.DefaultPrint(), "Office");
    EXPECT_TRUE(ini.contains("defaultPrint=Office")) << ini.constData();
}

TEST_F(PageSetupDialog, CancelAndRefusalsLeaveSceneAndSettings)
{
    const QByteArray before = "[print]\ndefaultPrint=Laser\n";
    const QByteArray ini = inSettingsDir(before, [&] {
        TFrmPageSetup dlg;
        dlg.SetInit(&scene, true, true);
        dlg.show();
        dlg.PageControl->setCurrentIndex(0);
        // The row count of 0 is refused first, so the typed paper width of 300 is never written.
        // The dialog turns to the label page, where the count is, and stays open.
        dlg.EdtRowCount->setText(QStringLiteral("0"));
        dlg.EdtPaperWidth->setText(QStringLiteral("300"));
        dlg.BtnOkClick();
        ASSERT_EQ(boxes->messages().size(), 1);
        EXPECT_EQ(dlg.PageControl->currentIndex(), 1); // the label page, where the count is
        EXPECT_EQ(dlg.ReturnState(), 0);
        EXPECT_TRUE(dlg.isVisible());

        dlg.EdtRowCount->setText(QStringLiteral("1"));
        // The height refusal comes on the second try, once the row count is put right.
        dlg.EdtPaperHeight->setText(QStringLiteral("0"));
        dlg.BtnOkClick();
        ASSERT_EQ(boxes->messages().size(), 2);
        EXPECT_EQ(boxes->messages().last(), "纸张高度必须大于0!");
        EXPECT_EQ(dlg.ReturnState(), 0);

        dlg.BtnCancelClick();
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(dlg.ReturnState(), 0);
    });
    // After cancel the settings file is byte for byte as before, and the scene keeps its size and
    // row count.
    EXPECT_EQ(ini, before);
    EXPECT_DOUBLE_EQ(scene.Width(), 210);
    EXPECT_DOUBLE_EQ(scene.Height(), 297);
    EXPECT_EQ(scene.LbRowCount(), 1);
}

TEST_F(PageSetupDialog, EachLabelGapOpensInItsOwnBoxAndIsKept)
{
    // The gaps differ and each margin differs, so a swap between any two boxes would show in the
    // computed paper size.
    scene.SetLbWidth(50);
    scene.SetLbHeight(30);
    scene.SetLbColCount(3);
    scene.SetLbRowCount(4);
    scene.SetLbLandscape(3);   // between the labels of a row
    scene.SetLbportrait(1.25); // between the labels of a column
    scene.SetLeftMargin(4);
    scene.SetRightMargin(6);
    scene.SetTopMargin(2);
    scene.SetBottomMargin(7);
    inSettingsDir("", [&] {
        TFrmPageSetup dlg;
        dlg.SetInit(&scene, true, false);
        dlg.show();
        EXPECT_EQ(dlg.Edth->text(), "3.00");
        EXPECT_EQ(dlg.Edtz->text(), "1.25");
        dlg.chkAuto->setChecked(true);
        dlg.BtnOkClick();
        EXPECT_TRUE(boxes->messages().isEmpty()) << boxes->messages().join("|").toStdString();
    });
    EXPECT_DOUBLE_EQ(scene.LbLandscape(), 3);
    EXPECT_DOUBLE_EQ(scene.Lbportrait(), 1.25);
    // Expected: 3 x 50 + 2 x 3 + 4 + 6 = 166 across and 4 x 30 + 3 x 1.25 + 2 + 7 = 132.75 down.
    EXPECT_DOUBLE_EQ(scene.Width(), 3 * 50 + 2 * 3 + 4 + 6);
    EXPECT_DOUBLE_EQ(scene.Height(), 4 * 30 + 3 * 1.25 + 2 + 7);
}
