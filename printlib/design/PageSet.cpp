/*
 * Provides the page setup dialog and the plain functions behind it, which move page and label
 * settings between a TprintScene and text values. SetInit fills the edits from the scene through
 * PageSetupFromScene, and each showing refills the printer list from the installed printers and
 * the saved default. While the dialog is open, the paper list and the two paper size edits follow
 * each other, and the label size edits mirror the paper size unless automatic sizing is checked.
 * On OK the texts are collected, then checked and completed by CompletePageSetup and written to
 * the scene by ApplyPageSetup. The chosen printer is then saved to the settings before the dialog
 * is accepted.
 */
#include "PageSet.h"

#include "dialogs.h"
#include "paging.h"
#include "printjob.h"
#include "pubUnit.h"
#include "qtprinter.h"
#include "ttext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The initial dialog size in pixels, passed to resize.
const int kClientWidth = 543;
const int kClientHeight = 397;
// Labels across or down that a layout document holds.
const int kMaxLabelCount = 1000;

QString twoDecimals(double v)
{
    // Formats text with two decimals and the system's decimal separator, the form in which every
    // size and margin edit is filled.
    return FixedNumberText(v, 2, SystemDecimalSeparator());
}

QLineEdit *lineEdit(const QString &name)
{
    // The object name is what BtnOkClick later looks up with findChild to focus a refused field.
    auto *e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

// label, edit, unit in one grid row
void addRow(QGridLayout *grid, int row, const QString &label, QLineEdit *edit, const QString &unit = QString())
{
    auto *l = new QLabel(label);
    // The buddy makes the label's mnemonic move focus to the edit.
    l->setBuddy(edit);
    grid->addWidget(l, row, 0);
    grid->addWidget(edit, row, 1);
    // Rows without a unit leave column 2 empty, as the count edits do.
    if (!unit.isEmpty())
        grid->addWidget(new QLabel(unit), row, 2);
}

// A group of two rows, each a label, its edit and the unit.
QGroupBox *editPair(const QString &title, const QString &label1, QLineEdit *edit1, const QString &label2,
                    QLineEdit *edit2, const QString &unit = QString())
{
    auto *box = new QGroupBox(title);
    auto *grid = new QGridLayout(box);
    // Both rows share one unit.
    addRow(grid, 0, label1, edit1, unit);
    addRow(grid, 1, label2, edit2, unit);
    return box;
}

} // namespace

// ---------------------------------------------------------------------------

const QStringList &PaperList()
{
    // Entry 0 is the fallback that FindPaper returns and that CmbPaperChange ignores. The other
    // entries are parsed by PaperEntrySize, so their text must keep the form of a name, a space,
    // width×height, a space and the unit.
    static const QStringList l = {
        QStringLiteral("用户自定义纸张"), QStringLiteral("A5 148×210 mm"),  QStringLiteral("A4 210×297 mm"),
        QStringLiteral("A3 297×420 mm"),  QStringLiteral("B5 182×257 mm"),  QStringLiteral("B4 257×364 mm"),
        QStringLiteral("32开 130×184 mm"), QStringLiteral("16开 184×260 mm"), QStringLiteral("8开 260×368 mm"),
    };
    return l;
}

QSizeF PaperEntrySize(const QString &entry)
{
    // Example: "A4 210×297 mm" keeps the text after the first space, cuts it at the next space to
    // "210×297", and splits that at the sign into 210 and 297. An entry with no space gives (0,
    // 0), and one without the sign gives only a width.
    const qsizetype first = entry.indexOf(u' ');
    if (first < 0)
        return QSizeF(0, 0);
    QString size = entry.mid(first + 1);
    const qsizetype next = size.indexOf(u' ');
    if (next >= 0)
        size.truncate(next);
    const qsizetype times = size.indexOf(u'×');
    if (times < 0)
        return QSizeF(LenientTextToFloat(size), 0);
    return QSizeF(LenientTextToFloat(size.left(times)), LenientTextToFloat(size.mid(times + 1)));
}

int FindPaper(double width, double height)
{
    const QStringList &papers = PaperList();
    // The loop starts at 1 so the entry without dimensions never matches; 0 comes back when no
    // listed size equals both values.
    for (int i = 1; i < papers.size(); ++i) {
        const QSizeF s = PaperEntrySize(papers.at(i));
        // This is an exact double comparison: a width of 210 matches an entry, while 210.5 matches
        // none.
        if (s.width() == width && s.height() == height)
            return i;
    }
    return 0;
}

PageSetupValues PageSetupFromScene(const TprintScene &scene)
{
    PageSetupValues v;
    // Sizes, margins and gaps become two-decimal text and the counts become plain integers, the
    // same forms the dialog shows.
    v.paperWidth = twoDecimals(scene.Width());
    v.paperHeight = twoDecimals(scene.Height());
    v.leftMargin = twoDecimals(scene.LeftMargin());
    v.rightMargin = twoDecimals(scene.RightMargin());
    v.topMargin = twoDecimals(scene.TopMargin());
    v.bottomMargin = twoDecimals(scene.BottomMargin());
    v.lbWidth = twoDecimals(scene.LbWidth());
    v.lbHeight = twoDecimals(scene.LbHeight());
    // Lbportrait holds the vertical gap and LbLandscape the horizontal one; ApplyPageSetup writes
    // them back the same way round.
    v.gapDown = twoDecimals(scene.Lbportrait());
    v.gapAcross = twoDecimals(scene.LbLandscape());
    v.colCount = QString::number(scene.LbColCount());
    v.rowCount = QString::number(scene.LbRowCount());
    v.orientation = scene.Orientation();
    v.printer = scene.DefaultPrint();
    return v;
}

double LabelSheetLength(const QString &label, const QString &count, const QString &gap, const QString &margin1,
                        const QString &margin2)
{
    // n labels need n - 1 gaps plus both margins. Example: a label of 50, a count of 3, a gap of 2
    // and margins of 5 and 5 give 150 + 4 + 10 = 164.
    const double n = LenientTextToFloat(count);
    return LenientTextToFloat(label) * n + (n - 1) * LenientTextToFloat(gap) + LenientTextToFloat(margin1)
        + LenientTextToFloat(margin2);
}

std::optional<PageSetupRefusal> CompletePageSetup(PageSetupValues &v)
{
    // The counts are checked first because automatic sizing below multiplies by them.
    auto countValid = [](const QString &text) {
        const int n = LenientTextToInt(text);
        return n >= 1 && n <= kMaxLabelCount;
    };
    // The second field of each refusal is the object name of the edit to focus, matching the names
    // set in the constructor.
    if (!countValid(v.colCount))
        return PageSetupRefusal{QStringLiteral("横向数量必须是1到1000之间的整数!"), QStringLiteral("EdtColCount")};
    if (!countValid(v.rowCount))
        return PageSetupRefusal{QStringLiteral("纵向数量必须是1到1000之间的整数!"), QStringLiteral("EdtRowCount")};
    // With automatic sizing, the typed paper size is overwritten by the size the labels need,
    // written in general number form with the system separator.
    if (v.autoSize) {
        const QChar point = SystemDecimalSeparator();
        v.paperWidth = GeneralNumberText(
            LabelSheetLength(v.lbWidth, v.colCount, v.gapAcross, v.leftMargin, v.rightMargin), point);
        v.paperHeight = GeneralNumberText(
            LabelSheetLength(v.lbHeight, v.rowCount, v.gapDown, v.topMargin, v.bottomMargin), point);
    }
    // The negated test refuses a value that is not a number as well as zero or less.
    if (!(LenientTextToFloat(v.paperWidth) > 0))
        return PageSetupRefusal{QStringLiteral("纸张宽度必须大于0!"), QStringLiteral("EdtPaperWidth")};
    if (!(LenientTextToFloat(v.paperHeight) > 0))
        return PageSetupRefusal{QStringLiteral("纸张高度必须大于0!"), QStringLiteral("EdtPaperHeight")};
    return std::nullopt;
}

void ApplyPageSetup(const PageSetupValues &v, TprintScene &scene)
{
    // The texts are parsed again here; BtnOkClick runs CompletePageSetup first, so by this point
    // the counts are within 1 to 1000 and the paper sizes are positive.
    scene.SetWidth(LenientTextToFloat(v.paperWidth));
    scene.SetHeight(LenientTextToFloat(v.paperHeight));
    scene.SetLeftMargin(LenientTextToFloat(v.leftMargin));
    scene.SetRightMargin(LenientTextToFloat(v.rightMargin));
    scene.SetTopMargin(LenientTextToFloat(v.topMargin));
    scene.SetBottomMargin(LenientTextToFloat(v.bottomMargin));
    scene.SetLbWidth(LenientTextToFloat(v.lbWidth));
    scene.SetLbHeight(LenientTextToFloat(v.lbHeight));
    scene.SetLbRowCount(LenientTextToInt(v.rowCount));
    scene.SetLbColCount(LenientTextToInt(v.colCount));
    scene.SetLbLandscape(LenientTextToFloat(v.gapAcross));
    scene.SetLbportrait(LenientTextToFloat(v.gapDown));
    // Orientation is 1 for landscape and 0 for portrait, as CollectValues sets it.
    scene.SetOrientation(v.orientation);
    scene.SetDefaultPrint(v.printer);
}

// ---------------------------------------------------------------------------

TFrmPageSetup::TFrmPageSetup(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::CustomizeWindowHint)
{
    setWindowTitle(QStringLiteral("页面设置"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(15);
    setFont(f);
    resize(kClientWidth, kClientHeight);

    auto *root = new QVBoxLayout(this);
    // Tab index 0 is the page tab and index 1 is the label tab; BtnOkClick relies on this order
    // when it shows a refused field.
    PageControl = new QTabWidget(this);
    root->addWidget(PageControl, 1);

    // 页面
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabPage"));
    auto *pl = new QGridLayout(page);
    CmbPrintName = new QComboBox;
    CmbPrintName->setObjectName(QStringLiteral("CmbPrintName"));
    CmbPrintName->setMaxVisibleItems(15);
    CmbPaper = new QComboBox;
    CmbPaper->setObjectName(QStringLiteral("CmbPaper"));
    CmbPaper->setMaxVisibleItems(15);
    CmbPaper->addItems(PaperList());
    pl->addWidget(new QLabel(QStringLiteral("默认打印机")), 0, 0);
    pl->addWidget(CmbPrintName, 0, 1, 1, 3);
    pl->addWidget(new QLabel(QStringLiteral("选择纸张")), 1, 0);
    pl->addWidget(CmbPaper, 1, 1, 1, 3);

    EdtPaperWidth = lineEdit(QStringLiteral("EdtPaperWidth"));
    EdtPaperHeight = lineEdit(QStringLiteral("EdtPaperHeight"));
    pl->addWidget(editPair(QStringLiteral("页面尺寸"), QStringLiteral("纸张宽度"), EdtPaperWidth,
                           QStringLiteral("纸张高度"), EdtPaperHeight, QStringLiteral("毫米")),
                  2, 0, 1, 2);

    auto *marginBox = new QGroupBox;
    auto *ml = new QGridLayout(marginBox);
    EdtLeftMargin = lineEdit(QStringLiteral("EdtLeftMargin"));
    EdtRightMargin = lineEdit(QStringLiteral("EdtRightMargin"));
    EdtTopMargin = lineEdit(QStringLiteral("EdtTopMargin"));
    EdtBottomMargin = lineEdit(QStringLiteral("EdtBottomMargin"));
    addRow(ml, 0, QStringLiteral("左 边 距"), EdtLeftMargin, QStringLiteral("毫米"));
    addRow(ml, 1, QStringLiteral("右 边 距"), EdtRightMargin, QStringLiteral("毫米"));
    addRow(ml, 2, QStringLiteral("上 边 距"), EdtTopMargin, QStringLiteral("毫米"));
    addRow(ml, 3, QStringLiteral("下 边 距"), EdtBottomMargin, QStringLiteral("毫米"));
    pl->addWidget(marginBox, 2, 2, 2, 2);

    auto *orientation = new QGroupBox(QStringLiteral("打印方向"));
    orientation->setObjectName(QStringLiteral("RadOrientation"));
    auto *ol = new QHBoxLayout(orientation);
    RadPortrait = new QRadioButton(QStringLiteral("竖向"));
    RadLandscape = new QRadioButton(QStringLiteral("横向"));
    // Portrait is the default until SetInit reads the scene.
    RadPortrait->setChecked(true);
    ol->addWidget(RadPortrait);
    ol->addWidget(RadLandscape);
    pl->addWidget(orientation, 3, 0, 1, 2);
    ChkDefaultWay = new QCheckBox(QStringLiteral("默认方案"));
    ChkDefaultWay->setObjectName(QStringLiteral("ChkDefaultWay"));
    pl->addWidget(ChkDefaultWay, 4, 0, 1, 2);
    pl->setRowStretch(5, 1);
    PageControl->addTab(page, QStringLiteral("页面"));

    // 标签
    auto *label = new QWidget;
    label->setObjectName(QStringLiteral("TabLabel"));
    auto *ll = new QGridLayout(label);
    EdtWidth = lineEdit(QStringLiteral("EdtWidth"));
    EdtHeight = lineEdit(QStringLiteral("EdtHeight"));
    Edth = lineEdit(QStringLiteral("Edth"));
    Edtz = lineEdit(QStringLiteral("Edtz"));
    EdtColCount = lineEdit(QStringLiteral("EdtColCount"));
    EdtRowCount = lineEdit(QStringLiteral("EdtRowCount"));
    const QString mm = QStringLiteral("毫米");
    ll->addWidget(editPair(QStringLiteral("标签尺寸"), QStringLiteral("标签宽度："), EdtWidth,
                           QStringLiteral("标签高度："), EdtHeight, mm),
                  0, 0);
    ll->addWidget(editPair(QStringLiteral("间距"), QStringLiteral("横向间距："), Edth, QStringLiteral("纵向间距："),
                           Edtz, mm),
                  0, 1);
    ll->addWidget(editPair(QStringLiteral("数量"), QStringLiteral("横向数量："), EdtColCount,
                           QStringLiteral("纵向数量："), EdtRowCount),
                  1, 0);
    chkAuto = new QCheckBox(QStringLiteral("自动计算页面尺寸"));
    chkAuto->setObjectName(QStringLiteral("chkAuto"));
    ll->addWidget(chkAuto, 1, 1);
    ll->setRowStretch(2, 1);
    PageControl->addTab(label, QStringLiteral("标签"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    ok->setObjectName(QStringLiteral("BtnOk"));
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFrmPageSetup::BtnOkClick);
    connect(cancel, &QPushButton::clicked, this, &TFrmPageSetup::BtnCancelClick);

    // Choosing a printer also runs CmbPaperChange, which applies again the paper currently
    // selected in the list.
    connect(CmbPaper, &QComboBox::activated, this, &TFrmPageSetup::CmbPaperChange);
    connect(CmbPrintName, &QComboBox::activated, this, &TFrmPageSetup::CmbPaperChange);
    // textChanged fires on typing and on setText, so code that fills these edits blocks their
    // signals when the handlers must not run.
    connect(EdtPaperWidth, &QLineEdit::textChanged, this, &TFrmPageSetup::EdtPaperWidthChange);
    connect(EdtPaperHeight, &QLineEdit::textChanged, this, &TFrmPageSetup::EdtPaperHeightChange);
    // FReturnState stays 0 unless OK succeeds.
    FDefaultWay = false;
    FReturnState = 0;
}

TFrmPageSetup::~TFrmPageSetup() = default;

void TFrmPageSetup::SetInit(TprintScene *AScene, bool IsMain, bool IsDefaultway)
{
    Q_UNUSED(IsMain);
    TempScene = AScene;
    // With a null scene the edits keep their current texts, and only the default-way box and the
    // tab are set.
    if (TempScene) {
        const PageSetupValues v = PageSetupFromScene(*TempScene);
        // Blocking the paper edits keeps their handlers from copying the paper size into the label
        // size edits, which are filled from the scene below.
        const QSignalBlocker blockWidth(EdtPaperWidth);
        const QSignalBlocker blockHeight(EdtPaperHeight);
        EdtPaperWidth->setText(v.paperWidth);
        EdtPaperHeight->setText(v.paperHeight);
        // The paper list is matched directly from the scene's sizes, because the handler that
        // would otherwise do it is blocked.
        CmbPaper->setCurrentIndex(FindPaper(TempScene->Width(), TempScene->Height()));
        EdtLeftMargin->setText(v.leftMargin);
        EdtRightMargin->setText(v.rightMargin);
        EdtTopMargin->setText(v.topMargin);
        EdtBottomMargin->setText(v.bottomMargin);
        EdtWidth->setText(v.lbWidth);
        EdtHeight->setText(v.lbHeight);
        Edtz->setText(v.gapDown);
        Edth->setText(v.gapAcross);
        EdtColCount->setText(v.colCount);
        EdtRowCount->setText(v.rowCount);
        (v.orientation == 1 ? RadLandscape : RadPortrait)->setChecked(true);
    }
    ChkDefaultWay->setChecked(IsDefaultway);
    PageControl->setCurrentIndex(0);
}

void TFrmPageSetup::showEvent(QShowEvent *event)
{
    // FormShow runs before the base event, so the printer list is refreshed every time the dialog
    // is shown.
    FormShow();
    QDialog::showEvent(event);
}

void TFrmPageSetup::FormShow()
{
    const QString saved = ReadSetting(QStringLiteral("print"), QStringLiteral("defaultPrint"), QString());
    // Without a printer port the list stays empty.
    const std::unique_ptr<PrinterPort> printers = MakePrinterPort();
    const QStringList names = printers ? printers->printerNames() : QStringList();
    CmbPrintName->clear();
    CmbPrintName->addItems(names);
    if (!names.isEmpty()) {
        // indexOf gives -1 when the current printer is not listed, and max turns that into the
        // first entry.
        CmbPrintName->setCurrentIndex(std::max(0, int(names.indexOf(printers->currentPrinter()))));
        // A saved default that FindInstalledPrinter finds in the list overrides the current
        // printer.
        const QString listed = FindInstalledPrinter(names, saved);
        if (!listed.isEmpty())
            CmbPrintName->setCurrentIndex(int(names.indexOf(listed)));
    }
}

void TFrmPageSetup::CmbPaperChange()
{
    const int index = CmbPaper->currentIndex();
    // Index 0 has no dimensions, so the typed sizes are left as they are.
    if (index <= 0)
        return;
    // Both sizes first, then their handlers: the list then finds the
    // chosen paper, not the new width with the old height.
    const QSizeF size = PaperEntrySize(PaperList().at(index));
    {
        const QSignalBlocker blockWidth(EdtPaperWidth);
        const QSignalBlocker blockHeight(EdtPaperHeight);
        EdtPaperWidth->setText(twoDecimals(size.width()));
        EdtPaperHeight->setText(twoDecimals(size.height()));
    }
    EdtPaperWidthChange();
    EdtPaperHeightChange();
}

void TFrmPageSetup::EdtPaperWidthChange()
{
    // The list follows the typed size and falls back to entry 0 when nothing matches;
    // setCurrentIndex does not emit activated, so this does not call CmbPaperChange again.
    CmbPaper->setCurrentIndex(
        FindPaper(LenientTextToFloat(EdtPaperWidth->text()), LenientTextToFloat(EdtPaperHeight->text())));
    // Unless automatic sizing is on, the label width mirrors the paper width; the height handler
    // does the same for heights.
    if (!chkAuto->isChecked())
        EdtWidth->setText(EdtPaperWidth->text());
}

void TFrmPageSetup::EdtPaperHeightChange()
{
    if (!chkAuto->isChecked())
        EdtHeight->setText(EdtPaperHeight->text());
}

PageSetupValues TFrmPageSetup::CollectValues() const
{
    PageSetupValues v;
    // The texts are taken raw and unparsed; checking happens in CompletePageSetup.
    v.paperWidth = EdtPaperWidth->text();
    v.paperHeight = EdtPaperHeight->text();
    v.leftMargin = EdtLeftMargin->text();
    v.rightMargin = EdtRightMargin->text();
    v.topMargin = EdtTopMargin->text();
    v.bottomMargin = EdtBottomMargin->text();
    v.lbWidth = EdtWidth->text();
    v.lbHeight = EdtHeight->text();
    v.gapAcross = Edth->text();
    v.gapDown = Edtz->text();
    v.colCount = EdtColCount->text();
    v.rowCount = EdtRowCount->text();
    v.autoSize = chkAuto->isChecked();
    v.orientation = RadLandscape->isChecked() ? 1 : 0;
    v.printer = CmbPrintName->currentText();
    v.defaultWay = ChkDefaultWay->isChecked();
    return v;
}

void TFrmPageSetup::BtnOkClick()
{
    PageSetupValues v = CollectValues();
    if (const auto refusal = CompletePageSetup(v)) {
        // The refusal names a control by object name. The count edits live on the label tab and
        // every other named edit on the page tab, so the matching tab is shown before the message.
        auto *control = findChild<QWidget *>(refusal->control);
        if (control && (control == EdtColCount || control == EdtRowCount))
            PageControl->setCurrentIndex(1);
        else
            PageControl->setCurrentIndex(0);
        vemo::dialogs().message(this, refusal->message, QStringLiteral("提示"));
        if (control)
            control->setFocus();
        return;
    }
    // The computed sizes go back into the paper edits with signals blocked, so that the handlers
    // do not copy them into the label size edits.
    if (v.autoSize) {
        const QSignalBlocker blockWidth(EdtPaperWidth);
        const QSignalBlocker blockHeight(EdtPaperHeight);
        EdtPaperWidth->setText(v.paperWidth);
        EdtPaperHeight->setText(v.paperHeight);
    }
    // Without a scene nothing is written, yet the dialog still accepts.
    if (TempScene)
        ApplyPageSetup(v, *TempScene);
    FDefaultWay = v.defaultWay;
    // Marks a successful OK for the caller.
    FReturnState = 1;
    // A non-empty return names what could not be saved; the dialog is accepted either way.
    const QString notSaved = WriteSetting(QStringLiteral("print"), QStringLiteral("defaultPrint"), v.printer);
    if (!notSaved.isEmpty())
        vemo::reportSettingsNotSaved(this, notSaved);
    accept();
}

void TFrmPageSetup::BtnCancelClick()
{
    // Cancel changes neither the scene nor FReturnState.
    reject();
}
