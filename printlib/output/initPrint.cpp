/*
 * Runs the print dialog: the user picks a printer, a page range, a copy count, which pages to
 * print and a scale, and the choice is stored in the dialog's fields. The constructor only builds
 * the widgets. Each showing goes through showEvent to FormShow, which resets the controls, centres
 * the dialog, refills the printer list from FPrinters, prefers the saved default printer and
 * clears FReturnState. BtnOkClick checks the range and the printer choice, copies the control
 * values into the F fields and sets FReturnState to 1 before accepting. Cancel only rejects, so
 * the fields keep their earlier values.
 */
#include "initPrint.h"

#include "dialogs.h"
#include "printjob.h"
#include "pubUnit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Initial client size passed to resize; the layout may still grow the dialog to fit its contents.
const int kClientWidth = 568;
const int kClientHeight = 434;

// A group holding one row: a label that names the control, then the control.
QGroupBox *labelledGroup(const QString &title, const QString &labelText, QWidget *control, QWidget *parent)
{
    // The box is parented to parent and the label to the box. Adding the control to the layout
    // reparents it into the box. The buddy lets the label's & mnemonic move focus to the control,
    // and stretch 1 gives the control the rest of the row.
    auto *box = new QGroupBox(title, parent);
    auto *row = new QHBoxLayout(box);
    auto *label = new QLabel(labelText, box);
    label->setBuddy(control);
    row->addWidget(label);
    row->addWidget(control, 1);
    return box;
}

} // namespace

// Pages are 1-based and the range is inclusive. With 5 pages, 2..5 and 3..3 pass, while 3..2 and
// 0..4 fail. With countPages 0 or less, no range passes, since it needs 1 <= from <= to <=
// countPages.
bool PrintRangeValid(int from, int to, int countPages)
{
    return from >= 1 && to <= countPages && to >= from;
}

// Builds the message with the actual page count as the upper bound, e.g. 1~12 for a 12-page
// document.
QString PrintRangeMessage(int countPages)
{
    return QStringLiteral("页码范围必须在") + QStringLiteral("1") + QStringLiteral("~") + QString::number(countPages)
        + QStringLiteral("之间，并且终止页码大于等于开始页码。");
}

// The flags keep the dialog above other windows and leave only a title bar and close button.
TFrmPrint::TFrmPrint(const PrinterPort &printers, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::CustomizeWindowHint),
      FPrinters(printers)
{
    setWindowTitle(QStringLiteral("打印"));
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(15);
    setFont(f);
    resize(kClientWidth, kClientHeight);

    auto *root = new QVBoxLayout(this);

    CmbPrintName = new QComboBox;
    CmbPrintName->setObjectName(QStringLiteral("CmbPrintName"));
    root->addWidget(labelledGroup(QStringLiteral("打印机"), QStringLiteral("名称(&N)："), CmbPrintName, this));

    PnlWay = new QWidget(this);
    PnlWay->setObjectName(QStringLiteral("PnlWay"));
    // Fixed height so that showing or hiding this panel through FSelectWay never resizes the range
    // and copies groups.
    PnlWay->setFixedHeight(85);
    root->addWidget(PnlWay);

    auto *grid = new QGridLayout;
    auto *rangeBox = new QGroupBox(QStringLiteral("打印范围"), this);
    auto *rangeLayout = new QGridLayout(rangeBox);
    RdoAll = new QRadioButton(QStringLiteral("全部(&A)"), rangeBox);
    RdoCurrent = new QRadioButton(QStringLiteral("当前页(&E)"), rangeBox);
    RdoGroup = new QRadioButton(QStringLiteral("页码范围(&G)"), rangeBox);
    EdtFrom = new QLineEdit(rangeBox);
    EdtTo = new QLineEdit(rangeBox);
    EdtFrom->setObjectName(QStringLiteral("EdtFrom"));
    EdtTo->setObjectName(QStringLiteral("EdtTo"));
    // The range edits stay disabled until RdoGroup is chosen. The event filter below limits what
    // can be typed into them.
    EdtFrom->setEnabled(false);
    EdtTo->setEnabled(false);
    EdtFrom->installEventFilter(this);
    EdtTo->installEventFilter(this);
    RdoAll->setChecked(true);
    // The range edits beside their choice, so the dialog keeps its height.
    rangeLayout->addWidget(RdoAll, 0, 0, 1, 5);
    rangeLayout->addWidget(RdoCurrent, 1, 0, 1, 5);
    rangeLayout->addWidget(RdoGroup, 2, 0);
    rangeLayout->addWidget(new QLabel(QStringLiteral("从"), rangeBox), 2, 1);
    rangeLayout->addWidget(EdtFrom, 2, 2);
    rangeLayout->addWidget(new QLabel(QStringLiteral("到"), rangeBox), 2, 3);
    rangeLayout->addWidget(EdtTo, 2, 4);
    // RdoRangeClick enables the range edits only while RdoGroup is checked.
    connect(RdoAll, &QRadioButton::clicked, this, &TFrmPrint::RdoRangeClick);
    connect(RdoGroup, &QRadioButton::clicked, this, &TFrmPrint::RdoRangeClick);

    EdtCopies = new QSpinBox;
    // Copies are limited to 1..100 by the spin box, so BtnOkClick needs no further check.
    EdtCopies->setRange(1, 100);
    EdtCopies->setValue(1);
    QGroupBox *copiesBox = labelledGroup(QStringLiteral("份数"), QStringLiteral("份数(&C)："), EdtCopies, this);

    CmbPrint = new QComboBox;
    CmbPrint->addItems({QStringLiteral("所选页面"), QStringLiteral("奇数页"), QStringLiteral("偶数页")});
    QGroupBox *contentBox = labelledGroup(QStringLiteral("内容"), QStringLiteral("打印(&R)："), CmbPrint, this);

    EdtScale = new QSpinBox;
    // Scale in percent, 10..500 in steps of 10. FormShow resets it to 100 on every showing.
    EdtScale->setRange(10, 500);
    EdtScale->setSingleStep(10);
    EdtScale->setValue(100);
    QGroupBox *scaleBox = labelledGroup(QStringLiteral("缩放"), QStringLiteral("打印比例(&Z)："), EdtScale, this);
    scaleBox->layout()->addWidget(new QLabel(QStringLiteral("%"), scaleBox));

    grid->addWidget(rangeBox, 0, 0);
    grid->addWidget(copiesBox, 0, 1);
    grid->addWidget(contentBox, 1, 0);
    grid->addWidget(scaleBox, 1, 1);
    root->addLayout(grid, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *ok = new QPushButton(QStringLiteral("确定(&O)"), this);
    auto *cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    // As the default button, Enter in the dialog triggers BtnOkClick.
    ok->setDefault(true);
    ok->setAutoDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TFrmPrint::BtnOkClick);
    connect(cancel, &QPushButton::clicked, this, &TFrmPrint::BtnCancelClick);
}

// The flag is also reapplied in FormShow, so a value set before showing takes effect either way.
void TFrmPrint::SetSelectWay(bool v)
{
    FSelectWay = v;
    PnlWay->setVisible(v);
}

void TFrmPrint::showEvent(QShowEvent *event)
{
    // FormShow runs before the base showEvent, so the reset values are in place when the window
    // first appears.
    FormShow();
    QDialog::showEvent(event);
}

void TFrmPrint::FormShow()
{
    EdtScale->setValue(100);
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Centres within the screen's available area. E.g. a 1920-wide area at left 0 and the
        // 568-wide dialog give x = 676.
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    PnlWay->setVisible(FSelectWay);
    setWindowTitle(QStringLiteral("打印") + FModuleName + QStringLiteral("-[") + FDefaultWayName + QStringLiteral("]"));
    EdtFrom->setText(QStringLiteral("1"));
    EdtTo->setText(QString::number(FCountPages));
    CmbPrint->setCurrentIndex(0);

    FPrinterNames = FPrinters.printerNames();
    CmbPrintName->clear();
    CmbPrintName->addItems(FPrinterNames);
    if (!FPrinterNames.isEmpty()) {
        // indexOf gives -1 when the current printer is not listed, and max turns that into the
        // first entry. A saved default printer that FindInstalledPrinter finds then overrides this
        // choice.
        CmbPrintName->setCurrentIndex(std::max(0, int(FPrinterNames.indexOf(FPrinters.currentPrinter()))));
        const QString saved =
            FindInstalledPrinter(FPrinterNames, ReadSetting(QStringLiteral("print"), QStringLiteral("defaultPrint"), QString()));
        if (!saved.isEmpty())
            CmbPrintName->setCurrentIndex(int(FPrinterNames.indexOf(saved)));
    }
    // Stays 0 unless BtnOkClick completes, so the caller can tell a confirmed dialog from a
    // cancelled or closed one.
    FReturnState = 0;
}

void TFrmPrint::RdoRangeClick()
{
    const bool range = RdoGroup->isChecked();
    EdtFrom->setEnabled(range);
    EdtTo->setEnabled(range);
}

bool TFrmPrint::eventFilter(QObject *watched, QEvent *event)
{
    // A key press whose text is anything other than a single ASCII digit is swallowed. Backspace
    // and keys with no text still reach the edit.
    if ((watched == EdtFrom || watched == EdtTo) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (!text.isEmpty() && key->key() != Qt::Key_Backspace) {
            const bool digit = text.size() == 1 && text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9');
            if (!digit)
                return true; // dropped
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFrmPrint::BtnOkClick()
{
    // from and to are read and checked only for the page-range choice. The other two choices fill
    // the fields below without them.
    int from = 0, to = 0;
    if (RdoGroup->isChecked()) {
        from = LenientTextToInt(EdtFrom->text());
        to = LenientTextToInt(EdtTo->text());
        if (!PrintRangeValid(from, to, FCountPages)) {
            vemo::dialogs().message(this, PrintRangeMessage(FCountPages), QStringLiteral("提示"));
            return;
        }
    }
    // Also catches an empty printer list, where the combo's index is -1.
    if (CmbPrintName->currentIndex() < 0 || CmbPrintName->currentIndex() >= FPrinterNames.size()) {
        vemo::dialogs().message(this, QStringLiteral("请安装打印机!"), QStringLiteral("提示"));
        return;
    }
    if (RdoAll->isChecked()) {
        // 0..0 stands for the whole document.
        FFromPage = 0;
        FToPage = 0;
    } else if (RdoCurrent->isChecked()) {
        FFromPage = FCurPage;
        FToPage = FCurPage;
    } else {
        FFromPage = from;
        FToPage = to;
    }
    FCopies = EdtCopies->value();
    FContent = CmbPrint->currentIndex();
    FScale = EdtScale->value();
    FPrintName = FPrinterNames.at(CmbPrintName->currentIndex());
    FReturnState = 1;
    accept();
}

void TFrmPrint::BtnCancelClick()
{
    reject();
}
