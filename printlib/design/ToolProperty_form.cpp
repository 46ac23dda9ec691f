// The property dialog's form: its pages and controls, copied to and from
// ToolPropertyValues, and its reactions.

#include "ToolProperty.h"

#include "FlatbarCode.h"
#include "ToolProperty_columns.h"
#include "dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// The dialog's initial size, passed to resize() in the constructor.
const int kClientWidth = 668;
const int kClientHeight = 539;

// Shared by every dialog. It stays empty until SetFontChooser sets it, and while empty
// ItemFontDialog is used.
std::function<bool(QWidget *, TFont &)> &fontChooser()
{
    static std::function<bool(QWidget *, TFont &)> chooser;
    return chooser;
}

// Returns false on cancel and leaves font as it was, so callers work on a copy and commit only on
// true.
bool chooseFont(QWidget *parent, TFont &font)
{
    if (fontChooser())
        return fontChooser()(parent, font);
    ItemFontDialog dlg(font, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    font = dlg.chosen();
    return true;
}

// Builds a row of label, control and an optional trailing widget such as a unit or a button. The
// label is the control's buddy, so its mnemonic moves focus to the control, and the control takes
// the spare width.
QWidget *labelled(const QString &label, QWidget *control, QWidget *after = nullptr)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    auto *l = new QLabel(label, w);
    l->setBuddy(control);
    row->addWidget(l);
    row->addWidget(control, 1);
    if (after)
        row->addWidget(after);
    return w;
}

// The object names these helpers set let BtnApplyClick find, through findChild, the control that a
// failed check names.
QComboBox *dropDown(const QString &name, const QStringList &items)
{
    auto *c = new QComboBox;
    c->setObjectName(name);
    c->addItems(items);
    return c;
}

QLineEdit *lineEdit(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    return e;
}

QSpinBox *spinBox(const QString &name, int from, int to)
{
    auto *s = new QSpinBox;
    s->setObjectName(name);
    s->setRange(from, to);
    return s;
}

QCheckBox *checkBox(const QString &name, const QString &text)
{
    auto *c = new QCheckBox(text);
    c->setObjectName(name);
    return c;
}

// Selects the entry with exactly this text; none when it is not listed.
void selectText(QComboBox *combo, const QString &text)
{
    // Empty text clears the selection rather than matching an empty entry. An unlisted text gives
    // -1 from findText and clears it too.
    combo->setCurrentIndex(text.isEmpty() ? -1 : combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void selectIndex(QComboBox *combo, int index)
{
    // An out-of-range index clears the selection: a barcode modul of 0 loads as index -1, with no
    // clamp or wrap.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

QString chosenText(const QComboBox *combo)
{
    // When no entry is chosen, this reads as an empty string.
    return combo->currentIndex() >= 0 ? combo->currentText() : QString();
}

QStringList columnNames(const QString &table)
{
    QStringList names;
    // The names row 0 holds, not the declared count of empty ones.
    if (const TStringGrid *grid = FindTable(table))
        grid->ForEachInRow(0, [&names](int, const QString &name) { names << name; });
    return names;
}

using Form = TFrmToolProperty;
using Values = ToolPropertyValues;

// A simple field: a value and the control that shows it, on its page.
struct FieldBinding {
    // The page decides whether loadValues loads the field. CollectValues collects every binding
    // whatever its page.
    ToolPage page;
    std::function<void(Form &, const Values &)> load;
    std::function<void(const Form &, Values &)> collect;
};

// A value a control shows through one setter and gives back through one
// getter.
template <typename Control, typename Value, typename Setter, typename Getter>
FieldBinding bind(ToolPage page, Control *Form::*control, Value Values::*value, Setter set, Getter get)
{
    return {page, [=](Form &f, const Values &v) { ((f.*control)->*set)(v.*value); },
            [=](const Form &f, Values &v) { v.*value = ((f.*control)->*get)(); }};
}

FieldBinding check(ToolPage page, QCheckBox *Form::*box, bool Values::*value)
{
    return bind(page, box, value, &QCheckBox::setChecked, &QCheckBox::isChecked);
}

FieldBinding line(ToolPage page, QLineEdit *Form::*edit, QString Values::*value)
{
    return bind(page, edit, value, &QLineEdit::setText, &QLineEdit::text);
}

FieldBinding memo(ToolPage page, QPlainTextEdit *Form::*edit, QString Values::*value)
{
    return bind(page, edit, value, &QPlainTextEdit::setPlainText, &QPlainTextEdit::toPlainText);
}

FieldBinding spin(ToolPage page, QSpinBox *Form::*box, int Values::*value)
{
    return bind(page, box, value, &QSpinBox::setValue, &QSpinBox::value);
}

FieldBinding colour(ToolPage page, TColorBox *Form::*box, TColor Values::*value)
{
    return bind(page, box, value, &TColorBox::SetSelected, &TColorBox::Selected);
}

// An editable list: its text, whatever is typed.
FieldBinding typed(ToolPage page, QComboBox *Form::*list, QString Values::*value)
{
    // currentText returns typed text even when it matches no entry, and on an editable box
    // setCurrentText puts unlisted text into the edit field.
    return bind(page, list, value, &QComboBox::setCurrentText, &QComboBox::currentText);
}

// A list position; with `orFirst` no entry chosen collects as the first.
FieldBinding position(ToolPage page, QComboBox *Form::*list, int Values::*value, bool orFirst)
{
    // Loading goes through selectIndex, so a stored index beyond the list leaves nothing chosen.
    return {page, [=](Form &f, const Values &v) { selectIndex(f.*list, v.*value); },
            [=](const Form &f, Values &v) {
                const int i = (f.*list)->currentIndex();
                // With orFirst, an unchosen list collects as 0; without it, as -1. So no angle
                // gives 0, while no sum type gives -1.
                v.*value = orFirst ? std::max(0, i) : i;
            }};
}

// The simple fields in the order they are loaded. Fonts, tables with their
// field lists, the column editor, the barcode list and the picture are
// loaded and collected on their own (TFrmToolProperty::loadValues).
const std::vector<FieldBinding> &fieldBindings()
{
    // Built once, on first use. Loading follows this order inside loadValues, so CmbTextDataSource
    // is set before the data page's tables are handled. EdtGridColCount's change also arrives
    // while FLoading is set, so gridColumnCountChange skips it.
    static const std::vector<FieldBinding> bindings = {
        check(pgGeneral, &Form::ChkVisible, &Values::visible),

        check(pgGui, &Form::chkAutoSpace, &Values::autoSpace),
        position(pgGui, &Form::CmbAlignment, &Values::alignment, false),
        check(pgGui, &Form::ChkShowBorder, &Values::showBorder),
        position(pgGui, &Form::CmbBorderStyle, &Values::borderStyle, false),
        spin(pgGui, &Form::EdtBorderWidth, &Values::borderWidth),
        colour(pgGui, &Form::ClbBorderColor, &Values::borderColor),
        colour(pgGui, &Form::ClbBackColor, &Values::backColor),
        check(pgGui, &Form::ChkTransparent, &Values::transparent),
        check(pgGui, &Form::ChkWordWrap, &Values::wordWrap),

        line(pgPosition, &Form::EdtLeft, &Values::left),
        line(pgPosition, &Form::EdtTop, &Values::top),
        line(pgPosition, &Form::EdtWidth, &Values::width),
        line(pgPosition, &Form::EdtHeight, &Values::height),
        position(pgPosition, &Form::CmbAngle, &Values::angle, true),

        position(pgData, &Form::CmbTextDataSource, &Values::textSource, true),
        memo(pgData, &Form::EdtTextCaption, &Values::caption),
        position(pgData, &Form::CmbTextDisplayMode, &Values::displayMode, true),
        position(pgData, &Form::CmbTextSumType, &Values::sumType, false),
        line(pgData, &Form::EdtPageRows, &Values::pageRows),
        memo(pgData, &Form::MmoTextCondition, &Values::condition),
        typed(pgData, &Form::CmbTextFormat, &Values::dateFormat),

        spin(pgGrid, &Form::EdtGridRowCount, &Values::rowCount),
        spin(pgGrid, &Form::EdtGridColCount, &Values::colCount),
        check(pgGrid, &Form::ChkGridShowHead, &Values::showHead),
        check(pgGrid, &Form::ChkGridFullNull, &Values::fullNull),
        check(pgGrid, &Form::ChkGridShowSum, &Values::showSum),
        line(pgGrid, &Form::EdtGridSumText, &Values::sumText),
        check(pgGrid, &Form::ChkGridShowTotal, &Values::showTotal),
        line(pgGrid, &Form::EdtGridTotalText, &Values::totalText),
        spin(pgGrid, &Form::EdtGridSumCol, &Values::sumCol),
        line(pgGrid, &Form::EdtGridHeadRow, &Values::headRow),
        line(pgGrid, &Form::EdtGridHeadHeight, &Values::headHeight),

        check(pgBarcode, &Form::ChkBarShowText, &Values::showText),
        check(pgBarcode, &Form::ChkBarCheck, &Values::barCheck),
        colour(pgBarcode, &Form::LineColor, &Values::lineColor),

        position(pgPicture, &Form::CmbPicSource, &Values::picSource, true),
        position(pgPicture, &Form::CmbPicShowType, &Values::picShowType, true),
        line(pgPicture, &Form::EdtPicTable, &Values::picTable),
        line(pgPicture, &Form::EdtPicKeyField, &Values::keyField),
        line(pgPicture, &Form::EdtPicFile, &Values::picFile),
        line(pgPicture, &Form::EdtPicPicField, &Values::picField),
        line(pgPicture, &Form::EdtPicCondition, &Values::picCondition),
    };
    return bindings;
}

} // namespace

// ---------------------------------------------------------------------------
// ItemFontDialog

ItemFontDialog::ItemFontDialog(const TFont &font, QWidget *parent) : QDialog(parent), m_font(font)
{
    setWindowTitle(QStringLiteral("字体"));
    auto *root = new QVBoxLayout(this);
    // The font dialog is embedded as a plain child widget without its own buttons; this dialog's
    // OK and Cancel decide acceptance.
    m_fonts = new QFontDialog(font.toQFont(), this);
    m_fonts->setWindowFlags(Qt::Widget);
    m_fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    // The font as the embedded dialog first shows it, kept so chosen() can set it against the one
    // shown at the end.
    m_shown = m_fonts->currentFont();
    root->addWidget(m_fonts);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("颜色："), this));
    m_colour = new TColorBox(this);
    m_colour->SetSelected(font.Color);
    row->addWidget(m_colour, 1);
    root->addLayout(row);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

TFont ItemFontDialog::chosen() const
{
    // FontChangedInDialog receives the font first shown, the one shown now and the original TFont.
    // The colour always comes from the colour box, not from the font dialog.
    TFont f = FontChangedInDialog(m_shown, m_fonts->currentFont(), m_font);
    f.Color = m_colour->Selected();
    return f;
}

// ---------------------------------------------------------------------------
// TFrmToolProperty

void TFrmToolProperty::SetFontChooser(std::function<bool(QWidget *, TFont &)> chooser)
{
    fontChooser() = std::move(chooser);
}

TFrmToolProperty::TFrmToolProperty(QWidget *parent) : QDialog(parent)
{
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(15);
    setFont(f);
    resize(kClientWidth, kClientHeight);
    setWindowTitle(QStringLiteral("项目属性"));

    auto *root = new QVBoxLayout(this);
    PageMain = new QTabWidget(this);
    PageMain->setObjectName(QStringLiteral("PageMain"));
    root->addWidget(PageMain, 1);
    // Tab index equals page number for every page. SetInit hides tabs by that index, and
    // BtnApplyClick turns currentIndex back into a ToolPage.
    for (int p = 0; p < pgPageCount; ++p) {
        Tabs[size_t(p)] = new QWidget;
        PageMain->addTab(Tabs[size_t(p)], PageCaptions().at(p));
    }
    // Each builder fills its page's tab and creates the controls that the bindings and reactions
    // use, so all of them must run before any load.
    buildGeneral();
    buildGui();
    buildPosition();
    buildData();
    buildGrid();
    buildColumn();
    buildBarcode();
    buildShape();
    buildPicture();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BtnOk = new QPushButton(QStringLiteral("确定(&O)"), this);
    BtnCancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    BtnApply = new QPushButton(QStringLiteral("应用(&A)"), this);
    BtnOk->setDefault(true);
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnApply);
    root->addLayout(buttons);
    connect(BtnOk, &QPushButton::clicked, this, &TFrmToolProperty::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFrmToolProperty::BtnCancelClick);
    connect(BtnApply, &QPushButton::clicked, this, &TFrmToolProperty::BtnApplyClick);

    // Shows the default fonts in their sample controls. This needs PnlFont and EdtGridHeadFont,
    // which buildGui and buildGrid create.
    SetSampleFont(FSampleFont);
    SetGridHeadFont(FHeadFont);
}

TFrmToolProperty::~TFrmToolProperty() = default;

void TFrmToolProperty::buildGeneral()
{
    auto *l = new QVBoxLayout(Tabs[pgGeneral]);
    ChkVisible = checkBox(QStringLiteral("ChkVisible"), QStringLiteral("本元素是否可见"));
    l->addWidget(ChkVisible);
    l->addStretch(1);
}

void TFrmToolProperty::buildGui()
{
    auto *grid = new QGridLayout(Tabs[pgGui]);
    PnlFont = new QLabel(QStringLiteral("文字字体"));
    PnlFont->setObjectName(QStringLiteral("PnlFont"));
    PnlFont->setAlignment(Qt::AlignCenter);
    PnlFont->setFrameShape(QFrame::StyledPanel);
    PnlFont->setMinimumHeight(60);
    PnlFont->setAutoFillBackground(true);
    // Read-only: the chosen font is shown through PnlFont and picked with BtnFont.
    EdtFont = lineEdit(QStringLiteral("EdtFont"));
    EdtFont->setReadOnly(true);
    EdtFont->setText(QStringLiteral("(选择字体)"));
    BtnFont = new QPushButton(QStringLiteral("…"));
    BtnFont->setObjectName(QStringLiteral("BtnFont"));
    connect(BtnFont, &QPushButton::clicked, this, &TFrmToolProperty::BtnFontClick);
    grid->addWidget(PnlFont, 0, 0, 1, 2);
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(EdtFont, 1);
    fontRow->addWidget(BtnFont);
    grid->addLayout(fontRow, 1, 0, 1, 2);

    CmbAlignment = dropDown(QStringLiteral("CmbAlignment"), AlignmentList());
    grid->addWidget(labelled(QStringLiteral("对齐方式："), CmbAlignment), 2, 0);
    ChkShowBorder = checkBox(QStringLiteral("ChkShowBorder"), QStringLiteral("显示边框"));
    grid->addWidget(ChkShowBorder, 2, 1);
    CmbBorderStyle = dropDown(QStringLiteral("CmbBorderStyle"), BorderStyleList());
    grid->addWidget(labelled(QStringLiteral("边框样式："), CmbBorderStyle), 3, 0);
    EdtBorderWidth = spinBox(QStringLiteral("EdtBorderWidth"), 1, 10);
    grid->addWidget(labelled(QStringLiteral("边框宽度："), EdtBorderWidth), 3, 1);
    ClbBorderColor = new TColorBox;
    ClbBorderColor->setObjectName(QStringLiteral("ClbBorderColor"));
    grid->addWidget(labelled(QStringLiteral("边框颜色："), ClbBorderColor), 4, 0);
    ClbBackColor = new TColorBox;
    ClbBackColor->setObjectName(QStringLiteral("ClbBackColor"));
    grid->addWidget(labelled(QStringLiteral("背景颜色："), ClbBackColor), 4, 1);
    ChkTransparent = checkBox(QStringLiteral("ChkTransparent"), QStringLiteral("透明"));
    grid->addWidget(ChkTransparent, 5, 0);
    ChkWordWrap = checkBox(QStringLiteral("ChkWordWrap"), QStringLiteral("自动换行"));
    connect(ChkWordWrap, &QCheckBox::clicked, this, &TFrmToolProperty::ChkWordWrapClick);
    grid->addWidget(ChkWordWrap, 5, 1);
    chkAutoSpace = checkBox(QStringLiteral("chkAutoSpace"), QStringLiteral("自动间距"));
    // Hidden, but still bound, so its value passes from load to collect unchanged.
    chkAutoSpace->setVisible(false);
    grid->addWidget(chkAutoSpace, 6, 0);
    grid->setRowStretch(7, 1);
}

void TFrmToolProperty::buildPosition()
{
    // Labels, fields and units each in one column.
    auto *grid = new QGridLayout(Tabs[pgPosition]);
    int row = 0;
    // Puts the label, the control and an optional unit into columns 0 to 2 of the next row, then
    // advances row.
    auto add = [&](const QString &label, QWidget *control, const QString &unit) {
        auto *l = new QLabel(label);
        l->setBuddy(control);
        grid->addWidget(l, row, 0);
        grid->addWidget(control, row, 1);
        if (!unit.isEmpty())
            grid->addWidget(new QLabel(unit), row, 2);
        ++row;
    };
    const QString mm = QStringLiteral("毫米");
    add(QStringLiteral("左边："), EdtLeft = lineEdit(QStringLiteral("EdtLeft")), mm);
    add(QStringLiteral("上边："), EdtTop = lineEdit(QStringLiteral("EdtTop")), mm);
    add(QStringLiteral("宽度："), EdtWidth = lineEdit(QStringLiteral("EdtWidth")), mm);
    add(QStringLiteral("高度："), EdtHeight = lineEdit(QStringLiteral("EdtHeight")), mm);
    add(QStringLiteral("旋转角度："), CmbAngle = dropDown(QStringLiteral("CmbAngle"), AngleList()), QString());
    // Column 3 and the row after the last take the spare space, keeping the fields together at the
    // top left.
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(row, 1);
}

void TFrmToolProperty::buildData()
{
    auto *l = new QVBoxLayout(Tabs[pgData]);
    CmbTextDataSource = dropDown(QStringLiteral("CmbTextDataSource"), TextSourceList());
    l->addWidget(labelled(QStringLiteral("数据来源："), CmbTextDataSource));
    // Panel i belongs to data source i, and names needs one entry per panel.
    const char *names[] = {"PnlDataText", "PnlDataTable", "PnlDataSum", "PnlDataCondition", "PnlDataDatetime"};
    for (size_t i = 0; i < DataPanels.size(); ++i) {
        DataPanels[i] = new QWidget;
        DataPanels[i]->setObjectName(QString::fromLatin1(names[i]));
        l->addWidget(DataPanels[i], 1);
    }

    auto *text = new QVBoxLayout(DataPanels[0]);
    EdtTextCaption = new QPlainTextEdit;
    EdtTextCaption->setObjectName(QStringLiteral("EdtTextCaption"));
    text->addWidget(labelled(QStringLiteral("文    字："), EdtTextCaption));

    auto *table = new QVBoxLayout(DataPanels[1]);
    CmbTextTable = dropDown(QStringLiteral("CmbTextTable"), {});
    CmbTextField = dropDown(QStringLiteral("CmbTextField"), {});
    CmbTextDisplayMode = dropDown(QStringLiteral("CmbTextDisplayMode"), DisplayModeList());
    table->addWidget(labelled(QStringLiteral("数 据 表："), CmbTextTable));
    table->addWidget(labelled(QStringLiteral("字 段 名："), CmbTextField));
    table->addWidget(labelled(QStringLiteral("显示方式："), CmbTextDisplayMode));
    table->addStretch(1);

    auto *sum = new QVBoxLayout(DataPanels[2]);
    CmbSumTable = dropDown(QStringLiteral("CmbSumTable"), {});
    CmbSumField = dropDown(QStringLiteral("CmbSumField"), {});
    CmbTextSumType = dropDown(QStringLiteral("CmbTextSumType"), SumTypeList());
    EdtPageRows = lineEdit(QStringLiteral("EdtPageRows"));
    sum->addWidget(labelled(QStringLiteral("数 据 表："), CmbSumTable));
    sum->addWidget(labelled(QStringLiteral("字 段 名："), CmbSumField));
    sum->addWidget(labelled(QStringLiteral("合计类型："), CmbTextSumType));
    sum->addWidget(labelled(QStringLiteral("每页行数："), EdtPageRows));
    sum->addStretch(1);

    auto *cond = new QVBoxLayout(DataPanels[3]);
    CmbConditionTable = dropDown(QStringLiteral("CmbConditionTable"), {});
    MmoTextCondition = new QPlainTextEdit;
    MmoTextCondition->setObjectName(QStringLiteral("MmoTextCondition"));
    // Caps the condition at 8000 characters. setPlainText emits textChanged again, and that second
    // pass finds exactly 8000 characters and stops.
    connect(MmoTextCondition, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = MmoTextCondition->toPlainText();
        if (t.size() > 8000)
            MmoTextCondition->setPlainText(t.left(8000));
    });
    meField = new QListWidget;
    meField->setObjectName(QStringLiteral("meField"));
    cond->addWidget(labelled(QStringLiteral("数 据 表："), CmbConditionTable));
    auto *condRow = new QHBoxLayout;
    condRow->addWidget(labelled(QStringLiteral("条    件："), MmoTextCondition), 2);
    condRow->addWidget(labelled(QStringLiteral("供选字段："), meField), 1);
    cond->addLayout(condRow, 1);

    auto *date = new QVBoxLayout(DataPanels[4]);
    CmbTextFormat = dropDown(QStringLiteral("CmbTextFormat"), DateFormatList());
    CmbTextFormat->setEditable(true);
    date->addWidget(labelled(QStringLiteral("格    式："), CmbTextFormat));
    date->addStretch(1);

    connect(CmbTextDataSource, &QComboBox::currentIndexChanged, this, &TFrmToolProperty::CmbTextDataSourceChange);
    // Choosing a table refills its field list with that table's column names.
    connect(CmbTextTable, &QComboBox::currentIndexChanged, this, [this] { FillFieldList(CmbTextTable, CmbTextField); });
    connect(CmbSumTable, &QComboBox::currentIndexChanged, this, [this] { FillFieldList(CmbSumTable, CmbSumField); });
    connect(CmbConditionTable, &QComboBox::currentIndexChanged, this, &TFrmToolProperty::fillConditionFields);
    // Shows only the panel of the source chosen at construction.
    CmbTextDataSourceChange();
}

void TFrmToolProperty::buildGrid()
{
    auto *grid = new QGridLayout(Tabs[pgGrid]);
    CmbGridTable = dropDown(QStringLiteral("CmbGridTable"), {});
    // Keeps FGridFields on the chosen table's columns; the column editor's field drop-down reads
    // it through a pointer.
    connect(CmbGridTable, &QComboBox::currentIndexChanged, this, &TFrmToolProperty::gridTableChange);
    grid->addWidget(labelled(QStringLiteral("数 据 表："), CmbGridTable), 0, 0, 1, 2);
    EdtGridRowCount = spinBox(QStringLiteral("EdtGridRowCount"), 1, 1000);
    EdtGridColCount = spinBox(QStringLiteral("EdtGridColCount"), 1, 1000);
    // Every user change of the column count resizes the column table's rows.
    connect(EdtGridColCount, &QSpinBox::valueChanged, this, &TFrmToolProperty::gridColumnCountChange);
    grid->addWidget(labelled(QStringLiteral("行    数："), EdtGridRowCount), 1, 0);
    grid->addWidget(labelled(QStringLiteral("列    数："), EdtGridColCount), 1, 1);

    auto *head = new QGroupBox(QStringLiteral("表头"));
    auto *hl = new QGridLayout(head);
    ChkGridShowHead = checkBox(QStringLiteral("ChkGridShowHead"), QStringLiteral("显示表头"));
    EdtGridHeadFont = lineEdit(QStringLiteral("EdtGridHeadFont"));
    EdtGridHeadFont->setReadOnly(true);
    EdtGridHeadFont->setText(QStringLiteral("(选择字体)"));
    BtnBillHeadFont = new QPushButton(QStringLiteral("…"));
    BtnBillHeadFont->setObjectName(QStringLiteral("BtnBillHeadFont"));
    connect(BtnBillHeadFont, &QPushButton::clicked, this, &TFrmToolProperty::BtnBillHeadFontClick);
    EdtGridHeadHeight = lineEdit(QStringLiteral("EdtGridHeadHeight"));
    hl->addWidget(ChkGridShowHead, 0, 0);
    hl->addWidget(labelled(QStringLiteral("表头字体："), EdtGridHeadFont, BtnBillHeadFont), 0, 1);
    hl->addWidget(labelled(QStringLiteral("表头高度："), EdtGridHeadHeight, new QLabel(QStringLiteral("毫米"))), 1, 1);
    grid->addWidget(head, 2, 0, 1, 2);

    ChkGridFullNull = checkBox(QStringLiteral("ChkGridFullNull"), QStringLiteral("不足数据行数补空行"));
    grid->addWidget(ChkGridFullNull, 3, 0, 1, 2);
    ChkGridShowSum = checkBox(QStringLiteral("ChkGridShowSum"), QStringLiteral("页尾小计"));
    EdtGridSumText = lineEdit(QStringLiteral("EdtGridSumText"));
    EdtGridSumText->setText(QStringLiteral("本页小计"));
    ChkGridShowTotal = checkBox(QStringLiteral("ChkGridShowTotal"), QStringLiteral("显示合计"));
    EdtGridTotalText = lineEdit(QStringLiteral("EdtGridTotalText"));
    EdtGridTotalText->setText(QStringLiteral("本页小计"));
    grid->addWidget(ChkGridShowSum, 4, 0);
    grid->addWidget(EdtGridSumText, 4, 1);
    grid->addWidget(ChkGridShowTotal, 5, 0);
    grid->addWidget(EdtGridTotalText, 5, 1);
    connect(ChkGridShowSum, &QCheckBox::toggled, this, &TFrmToolProperty::updateGridTexts);
    connect(ChkGridShowTotal, &QCheckBox::toggled, this, &TFrmToolProperty::updateGridTexts);
    EdtGridSumCol = spinBox(QStringLiteral("EdtGridSumCol"), 1, 1000);
    grid->addWidget(labelled(QStringLiteral("在"), EdtGridSumCol, new QLabel(QStringLiteral("列"))), 6, 0);
    EdtGridHeadRow = lineEdit(QStringLiteral("EdtGridHeadRow"));
    EdtGridHeadRow->setText(QStringLiteral("1"));
    // Hidden; it only holds the bound head-row value.
    EdtGridHeadRow->setVisible(false);
    grid->addWidget(EdtGridHeadRow, 6, 1);
    grid->setRowStretch(7, 1);
    // Disables both texts while their boxes start unchecked.
    updateGridTexts();
}

void TFrmToolProperty::buildColumn()
{
    auto *l = new QVBoxLayout(Tabs[pgColumn]);
    // Eight columns: column 0 numbers the rows, and columns 1 to 7 are the ones ColumnDelegate
    // edits.
    AdvGrid = new QTableWidget(0, 8);
    AdvGrid->setObjectName(QStringLiteral("AdvGrid"));
    AdvGrid->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("字段名称"), QStringLiteral("列标题"),
                                        QStringLiteral("宽度mm"), QStringLiteral("标题对齐"), QStringLiteral("列对齐"),
                                        QStringLiteral("精度"), QStringLiteral("小计")});
    AdvGrid->verticalHeader()->setVisible(false);
    // The delegate reads FGridFields through this pointer. AdvGrid owns the delegate, so the
    // dialog member outlives it.
    AdvGrid->setItemDelegate(new ColumnDelegate(&FGridFields, AdvGrid));
    connect(AdvGrid, &QTableWidget::cellChanged, this, &TFrmToolProperty::columnCellChanged);
    l->addWidget(AdvGrid, 1);
    auto *buttons = new QHBoxLayout;
    Btnup = new QPushButton(QStringLiteral("上移"));
    Btndown = new QPushButton(QStringLiteral("下移"));
    Btnup->setObjectName(QStringLiteral("Btnup"));
    Btndown->setObjectName(QStringLiteral("Btndown"));
    connect(Btnup, &QPushButton::clicked, this, &TFrmToolProperty::BtnupClick);
    connect(Btndown, &QPushButton::clicked, this, &TFrmToolProperty::BtndownClick);
    buttons->addStretch(1);
    buttons->addWidget(Btnup);
    buttons->addWidget(Btndown);
    l->addLayout(buttons);
}

void TFrmToolProperty::buildBarcode()
{
    auto *l = new QVBoxLayout(Tabs[pgBarcode]);
    CmbBarType = dropDown(QStringLiteral("CmbBarType"), BarTypeList());
    for (int i = 0; i < CmbBarType->count(); ++i)
        CmbBarType->setItemData(i, QString::fromLatin1(BarTypeName(BarTypeOfEntry(CmbBarType->itemText(i))).symbology),
                                Qt::ToolTipRole);
    CmbBarModul = dropDown(QStringLiteral("CmbBarModul"), {});
    // Entry i holds the number i + 1. loadValues selects modul - 1 and CollectValues reads the
    // number back from the text, so modul 3 is entry 2.
    for (int i = 1; i <= 9; ++i)
        CmbBarModul->addItem(QString::number(i));
    LineColor = new TColorBox;
    LineColor->setObjectName(QStringLiteral("LineColor"));
    ChkBarShowText = checkBox(QStringLiteral("ChkBarShowText"), QStringLiteral("显示文字"));
    ChkBarCheck = checkBox(QStringLiteral("ChkBarCheck"), QStringLiteral("带校验位"));
    l->addWidget(labelled(QStringLiteral("条码类型："), CmbBarType));
    l->addWidget(labelled(QStringLiteral("条码密度："), CmbBarModul));
    l->addWidget(labelled(QStringLiteral("线条颜色："), LineColor));
    l->addWidget(ChkBarShowText);
    l->addWidget(ChkBarCheck);
    l->addStretch(1);
}

void TFrmToolProperty::buildShape()
{
    auto *l = new QVBoxLayout(Tabs[pgShape]);
    CmbShapeType = dropDown(QStringLiteral("CmbShapeType"), ShapeTypeList());
    l->addWidget(labelled(QStringLiteral("形    状："), CmbShapeType));
    l->addStretch(1);
}

void TFrmToolProperty::buildPicture()
{
    auto *l = new QVBoxLayout(Tabs[pgPicture]);
    CmbPicSource = dropDown(QStringLiteral("CmbPicSource"), PicSourceList());
    // The user cannot change the source. Loading sets it, and CmbPicSourceChange shows the panel
    // for it.
    CmbPicSource->setEnabled(false);
    connect(CmbPicSource, &QComboBox::currentIndexChanged, this, &TFrmToolProperty::CmbPicSourceChange);
    CmbPicShowType = dropDown(QStringLiteral("CmbPicShowType"), PicShowTypeList());
    l->addWidget(labelled(QStringLiteral("数据来源："), CmbPicSource));
    l->addWidget(labelled(QStringLiteral("显示方式："), CmbPicShowType));

    PnlPicFile = new QWidget;
    PnlPicFile->setObjectName(QStringLiteral("PnlPicFile"));
    auto *fl = new QVBoxLayout(PnlPicFile);
    fl->setContentsMargins(0, 0, 0, 0);
    BtnPicFile = new QPushButton(QStringLiteral("选择图片"));
    BtnPicFile->setObjectName(QStringLiteral("BtnPicFile"));
    connect(BtnPicFile, &QPushButton::clicked, this, &TFrmToolProperty::BtnPicFileClick);
    EdtPicFile = lineEdit(QStringLiteral("EdtPicFile"));
    // Shown only when the loaded picture source is 3, in loadValues.
    EdtPicFile->setVisible(false);
    auto *row = new QHBoxLayout;
    row->addWidget(BtnPicFile);
    row->addWidget(EdtPicFile, 1);
    row->addStretch(0);
    fl->addLayout(row);
    PicScroll = new QScrollArea;
    Image = new QLabel;
    Image->setObjectName(QStringLiteral("Image"));
    Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PicScroll->setWidget(Image);
    // The label keeps the picture's own size, set in SetPreview, and the scroll area scrolls over
    // it.
    PicScroll->setWidgetResizable(false);
    fl->addWidget(PicScroll, 1);
    l->addWidget(PnlPicFile, 1);

    PnlPicData = new QWidget;
    PnlPicData->setObjectName(QStringLiteral("PnlPicData"));
    auto *dl = new QVBoxLayout(PnlPicData);
    dl->setContentsMargins(0, 0, 0, 0);
    CmbPicDataTable = dropDown(QStringLiteral("CmbPicDataTable"), {});
    CmbPicField = dropDown(QStringLiteral("CmbPicField"), {});
    connect(CmbPicDataTable, &QComboBox::currentIndexChanged, this,
            [this] { FillFieldList(CmbPicDataTable, CmbPicField); });
    EdtPicTable = lineEdit(QStringLiteral("EdtPicTable"));
    EdtPicKeyField = lineEdit(QStringLiteral("EdtPicKeyField"));
    EdtPicPicField = lineEdit(QStringLiteral("EdtPicPicField"));
    EdtPicCondition = lineEdit(QStringLiteral("EdtPicCondition"));
    dl->addWidget(labelled(QStringLiteral("数 据 表："), CmbPicDataTable));
    dl->addWidget(labelled(QStringLiteral("字    段："), CmbPicField));
    dl->addWidget(labelled(QStringLiteral("图 片 表："), EdtPicTable));
    dl->addWidget(labelled(QStringLiteral("主键字段："), EdtPicKeyField));
    dl->addWidget(labelled(QStringLiteral("图片字段："), EdtPicPicField));
    dl->addWidget(labelled(QStringLiteral("条    件："), EdtPicCondition));
    dl->addStretch(1);
    l->addWidget(PnlPicData, 1);
    // The file panel stays the visible one until a source says otherwise.
    PnlPicData->setVisible(false);
}

// ---------------------------------------------------------------------------

void TFrmToolProperty::SetInit(TprintScene *AScene, double APixelPerMmX, double APixelPerMmY)
{
    TempScene = AScene;
    PixelPerMmX = APixelPerMmX;
    PixelPerMmY = APixelPerMmY;
    // The first non-null selected item decides the page set; with none, the set is that of ttNone.
    const TCustomTool *item = nullptr;
    if (TempScene)
        for (const TCustomTool *t : *TempScene->SelectList())
            if (t) {
                item = t;
                break;
            }
    FPages = PagesForKind(item ? item->ToolType() : ttNone);
    setWindowTitle(FPages.caption);
    for (int p = 0; p < pgPageCount; ++p)
        PageMain->setTabVisible(p, FPages.has(ToolPage(p)));
    // The table lists are filled before loading, so selectText can find the saved table names
    // among them.
    if (FPages.has(pgData)) {
        FillTableList(CmbTextTable);
        FillTableList(CmbSumTable);
        FillTableList(CmbConditionTable);
    }
    if (FPages.has(pgGrid))
        FillTableList(CmbGridTable);
    if (FPages.has(pgPicture))
        FillTableList(CmbPicDataTable);
    LoadToolProperties();
    // Opens on the first page of the set.
    PageMain->setCurrentIndex(FPages.first);
}

void TFrmToolProperty::FillTableList(QComboBox *list)
{
    // The index changes made while the list is rebuilt emit currentIndexChanged, so a connected
    // field list follows the first table.
    list->clear();
    for (const TGridRec &rec : GridRecs())
        list->addItem(rec.Name);
    list->setCurrentIndex(list->count() > 0 ? 0 : -1);
}

void TFrmToolProperty::FillFieldList(QComboBox *table, QComboBox *fields)
{
    fields->clear();
    // With no table chosen, the field list is left empty with nothing chosen.
    if (table->currentIndex() >= 0)
        fields->addItems(columnNames(table->currentText()));
    fields->setCurrentIndex(fields->count() > 0 ? 0 : -1);
}

void TFrmToolProperty::fillConditionFields()
{
    // meField is refilled only for the condition source; for any other source it keeps what it
    // had.
    if (CmbTextDataSource->currentIndex() != tsCondition)
        return;
    meField->clear();
    meField->addItems(columnNames(chosenText(CmbConditionTable)));
}

void TFrmToolProperty::gridTableChange()
{
    FGridFields = columnNames(chosenText(CmbGridTable));
}

void TFrmToolProperty::LoadToolProperties()
{
    const TCustomTool *item = nullptr;
    if (TempScene)
        for (const TCustomTool *t : *TempScene->SelectList())
            if (t) {
                item = t;
                break;
            }
    // With no selected item, the controls keep their defaults from construction.
    if (!item)
        return;
    loadValues(LoadToolValues(*item, TempScene->ViewScale(), PixelPerMmX, PixelPerMmY));
}

void TFrmToolProperty::loadPosition(const ToolPropertyValues &v)
{
    for (const FieldBinding &b : fieldBindings())
        if (b.page == pgPosition)
            b.load(*this, v);
}

void TFrmToolProperty::loadValues(const ToolPropertyValues &v)
{
    // FLoading is true for the whole load and returns to its old value on exit, so the reactions
    // that check it stay quiet.
    const QScopedValueRollback<bool> loading(FLoading, true);
    // Bindings of hidden pages are skipped, so those controls keep their defaults.
    for (const FieldBinding &b : fieldBindings())
        if (FPages.has(b.page))
            b.load(*this, v);

    if (FPages.has(pgGui))
        SetSampleFont(v.font);

    if (FPages.has(pgData)) {
        // Called directly because loading the same source index as before emits no signal.
        CmbTextDataSourceChange();
        selectText(CmbTextTable, v.textTable);
        // Each field list is filled before its field is selected, since filling resets the list to
        // the first column.
        FillFieldList(CmbTextTable, CmbTextField);
        selectText(CmbSumTable, v.sumTable);
        FillFieldList(CmbSumTable, CmbSumField);
        selectText(CmbConditionTable, v.conditionTable);
        fillConditionFields();
        selectText(CmbTextField, v.textField);
        selectText(CmbSumField, v.sumField);
    }

    if (FPages.has(pgGrid)) {
        selectText(CmbGridTable, v.gridTable);
        gridTableChange();
        SetGridHeadFont(v.headFont);
        updateGridTexts();
        std::vector<ColumnRow> rows = v.columns;
        // The column count was loaded while FLoading was set, so gridColumnCountChange did
        // nothing. The saved rows are fitted to the spin box's count here instead.
        ResizeColumnRows(rows, EdtGridColCount->value());
        setColumnRows(rows);
    }

    if (FPages.has(pgBarcode)) {
        selectText(CmbBarType, EntryOfBarType(v.barType));
        selectIndex(CmbBarModul, v.modul - 1);
    }

    if (FPages.has(pgPicture)) {
        // Called directly for the same reason as the data source above.
        CmbPicSourceChange();
        selectText(CmbPicDataTable, v.picGrid);
        FillFieldList(CmbPicDataTable, CmbPicField);
        selectText(CmbPicField, v.picGridField);
        EdtPicFile->setVisible(v.picSource == 3);
        SetPreview(v.picture, v.pictureJpeg);
    }
}

ToolPropertyValues TFrmToolProperty::CollectValues() const
{
    ToolPropertyValues v;
    // Every binding is collected, including those on hidden pages, which give their controls'
    // current values.
    for (const FieldBinding &b : fieldBindings())
        b.collect(*this, v);
    v.font = FSampleFont;
    v.textTable = chosenText(CmbTextTable);
    v.textField = chosenText(CmbTextField);
    v.sumTable = chosenText(CmbSumTable);
    v.sumField = chosenText(CmbSumField);
    v.conditionTable = chosenText(CmbConditionTable);
    v.gridTable = chosenText(CmbGridTable);
    v.headFont = FHeadFont;
    v.columns = columnRows();
    const int barType = BarTypeOfEntry(CmbBarType->currentText());
    // An entry that names no bar type collects as 0.
    v.barType = barType >= 0 ? barType : 0;
    v.modul = LenientTextToInt(CmbBarModul->currentText());
    v.picGrid = CmbPicDataTable->currentText();
    v.picGridField = CmbPicField->currentText();
    // The picture and its JPEG bytes are the ones SetPreview last stored.
    v.picture = FPreview;
    v.pictureJpeg = FPreviewJpeg;
    return v;
}

// ---------------------------------------------------------------------------
// Buttons

void TFrmToolProperty::BtnApplyClick()
{
    // Cleared first, so BtnOkClick does not close the dialog after a failed or skipped apply.
    FSaveCompleted = false;
    if (!TempScene)
        return;
    const ToolPropertyValues v = CollectValues();
    // A failed check moves to its page, shows its message and focuses the control whose object
    // name it carries.
    if (const auto failure = CheckToolValues(v, FPages, ToolPage(PageMain->currentIndex()))) {
        PageMain->setCurrentIndex(failure->page);
        vemo::dialogs().message(this, failure->message, QStringLiteral("提示"));
        if (auto *w = findChild<QWidget *>(failure->control))
            w->setFocus();
        return;
    }
    try {
        ApplyToolValues(v, FPages, *TempScene, PixelPerMmX, PixelPerMmY);
    } catch (const ToolPictureError &e) {
        vemo::dialogs().message(this, e.message(), QStringLiteral("提示"));
        return;
    }
    // The position page shows what the item now holds, so that a second
    // Apply writes the same bounds (a quarter turn swaps width and height).
    if (!TempScene->SelectList()->List().empty() && TempScene->SelectList()->List().front())
        loadPosition(LoadToolValues(*TempScene->SelectList()->List().front(), TempScene->ViewScale(), PixelPerMmX,
                                    PixelPerMmY));
    FSaveCompleted = true;
}

void TFrmToolProperty::BtnOkClick()
{
    BtnApplyClick();
    // Closes only after a successful apply.
    if (FSaveCompleted)
        accept();
}

void TFrmToolProperty::BtnCancelClick()
{
    reject();
}

void TFrmToolProperty::showEvent(QShowEvent *event)
{
    // Sets the column widths each time the dialog is shown.
    FormShow();
    QDialog::showEvent(event);
}

void TFrmToolProperty::FormShow()
{
    for (int c = 0; c < AdvGrid->columnCount(); ++c)
        AdvGrid->setColumnWidth(c, (c == 1 || c == 2) ? 130 : 60);
}

// ---------------------------------------------------------------------------
// Reactions

void TFrmToolProperty::CmbTextDataSourceChange()
{
    // With no source chosen (index -1), every panel is hidden.
    const int source = CmbTextDataSource->currentIndex();
    for (size_t i = 0; i < DataPanels.size(); ++i)
        DataPanels[i]->setVisible(int(i) == source);
    // Also refreshes meField when the condition source is chosen.
    fillConditionFields();
}

void TFrmToolProperty::ChkWordWrapClick()
{
    // clicked fires only on user clicks, so loading wrap leaves the alignment alone. Turning wrap
    // on selects the first alignment.
    if (ChkWordWrap->isChecked())
        CmbAlignment->setCurrentIndex(0);
}

void TFrmToolProperty::updateGridTexts()
{
    EdtGridSumText->setEnabled(ChkGridShowSum->isChecked());
    EdtGridTotalText->setEnabled(ChkGridShowTotal->isChecked());
}

void TFrmToolProperty::SetSampleFont(const TFont &font)
{
    // The stored font is what CollectValues returns; the panel shows it with its colour as the
    // text colour.
    FSampleFont = font;
    PnlFont->setFont(font.toQFont());
    QPalette pal = PnlFont->palette();
    pal.setColor(QPalette::WindowText, font.qcolor());
    PnlFont->setPalette(pal);
}

void TFrmToolProperty::SetGridHeadFont(const TFont &font)
{
    FHeadFont = font;
    EdtGridHeadFont->setFont(font.toQFont());
    QPalette pal = EdtGridHeadFont->palette();
    pal.setColor(QPalette::Text, font.qcolor());
    EdtGridHeadFont->setPalette(pal);
}

void TFrmToolProperty::BtnFontClick()
{
    // Works on a copy, so a cancelled choice changes nothing.
    TFont f = FSampleFont;
    if (chooseFont(this, f))
        SetSampleFont(f);
}

void TFrmToolProperty::BtnBillHeadFontClick()
{
    TFont f = FHeadFont;
    if (chooseFont(this, f))
        SetGridHeadFont(f);
}

void TFrmToolProperty::CmbPicSourceChange()
{
    const int source = CmbPicSource->currentIndex();
    // Any other source leaves both panels as they are.
    if (source == 0) {
        PnlPicFile->setVisible(true);
        PnlPicData->setVisible(false);
    } else if (source == 1) {
        PnlPicFile->setVisible(false);
        PnlPicData->setVisible(true);
    }
}

void TFrmToolProperty::SetPreview(const QImage &picture, const QByteArray &jpeg)
{
    FPreview = picture;
    // JPEG bytes are kept only alongside a picture, so a null picture never carries stale bytes.
    FPreviewJpeg = picture.isNull() ? QByteArray() : jpeg;
    if (picture.isNull()) {
        Image->clear();
        // Shrinks the label so the scroll area shows no leftover area.
        Image->resize(0, 0);
    } else {
        Image->setPixmap(QPixmap::fromImage(picture));
        Image->resize(picture.size());
    }
}

void TFrmToolProperty::BtnPicFileClick()
{
    QStringList patterns;
    // The filter lists every format the image reader supports: png and jpg give 图片 (*.png *.jpg).
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        patterns << QStringLiteral("*.") + QString::fromLatin1(format);
    const QString file = vemo::dialogs().openFileName(
        this, QStringLiteral("选择图片"), QStringLiteral("图片 (") + patterns.join(u' ') + QStringLiteral(")"));
    // An empty name means the choice was cancelled.
    if (file.isEmpty())
        return;
    QImage picture;
    QByteArray jpeg;
    // A file that fails to load leaves the current preview in place.
    if (!LoadPreviewPicture(file, picture, jpeg)) {
        vemo::dialogs().message(this, QStringLiteral("无法读取图片文件：") + file, QStringLiteral("提示"));
        return;
    }
    SetPreview(picture, jpeg);
}

// ---------------------------------------------------------------------------
// Column editor

void TFrmToolProperty::setColumnRows(const std::vector<ColumnRow> &rows)
{
    // Both guards stop columnCellChanged from copying fields into captions while the cells are
    // filled.
    const QScopedValueRollback<bool> loading(FLoading, true);
    const QSignalBlocker block(AdvGrid);
    AdvGrid->setRowCount(int(rows.size()));
    auto cell = [](const QString &text) {
        auto *item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignCenter);
        return item;
    };
    for (int r = 0; r < int(rows.size()); ++r) {
        const ColumnRow &row = rows[size_t(r)];
        QTableWidgetItem *number = cell(QString::number(r + 1));
        // Row numbers are read-only and always run from 1 to n, renumbered on each fill.
        number->setFlags(Qt::ItemIsEnabled);
        AdvGrid->setItem(r, 0, number);
        AdvGrid->setItem(r, 1, cell(row.field));
        AdvGrid->setItem(r, 2, cell(row.caption));
        AdvGrid->setItem(r, 3, cell(row.width));
        AdvGrid->setItem(r, 4, cell(row.headAlign));
        AdvGrid->setItem(r, 5, cell(row.dataAlign));
        AdvGrid->setItem(r, 6, cell(row.precision));
        QTableWidgetItem *sum = cell(QString());
        // Checkable but not editable as text; ColumnDelegate draws and toggles it.
        sum->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        sum->setCheckState(row.sum ? Qt::Checked : Qt::Unchecked);
        AdvGrid->setItem(r, 7, sum);
    }
}

std::vector<ColumnRow> TFrmToolProperty::columnRows() const
{
    std::vector<ColumnRow> rows;
    auto text = [this](int r, int c) {
        // A missing item reads as empty text, and a missing check cell reads as unchecked.
        const QTableWidgetItem *item = AdvGrid->item(r, c);
        return item ? item->text() : QString();
    };
    for (int r = 0; r < AdvGrid->rowCount(); ++r) {
        ColumnRow row;
        row.field = text(r, 1);
        row.caption = text(r, 2);
        row.width = text(r, 3);
        row.headAlign = text(r, 4);
        row.dataAlign = text(r, 5);
        row.precision = text(r, 6);
        const QTableWidgetItem *sum = AdvGrid->item(r, 7);
        row.sum = sum && sum->checkState() == Qt::Checked;
        rows.push_back(row);
    }
    return rows;
}

void TFrmToolProperty::gridColumnCountChange()
{
    if (FLoading) // the rows come with the values
        return;
    std::vector<ColumnRow> rows = columnRows();
    ResizeColumnRows(rows, EdtGridColCount->value());
    setColumnRows(rows);
}

void TFrmToolProperty::columnCellChanged(int row, int column)
{
    if (FLoading || column != 1)
        return;
    // Choosing a field makes it the caption too, replacing any caption typed earlier.
    if (QTableWidgetItem *caption = AdvGrid->item(row, 2))
        caption->setText(AdvGrid->item(row, 1)->text());
}

void TFrmToolProperty::swapColumnRows(int a, int b)
{
    // Keeps the current column, but never column 0, which holds the row numbers.
    const int column = std::max(1, AdvGrid->currentColumn());
    std::vector<ColumnRow> rows = columnRows();
    std::swap(rows[size_t(a)], rows[size_t(b)]);
    setColumnRows(rows);
    // The current cell follows the moved row, so repeated clicks keep moving it: moving row 2 up
    // swaps rows 2 and 1 and leaves row 1 current.
    AdvGrid->setCurrentCell(b, column);
}

void TFrmToolProperty::BtnupClick()
{
    const int r = AdvGrid->currentRow();
    // With no current row there is nothing to move.
    if (r < 0)
        return;
    if (r == 0) {
        vemo::dialogs().message(this, QStringLiteral("已经到达第一行!"), QStringLiteral("提示"));
        return;
    }
    swapColumnRows(r, r - 1);
}

void TFrmToolProperty::BtndownClick()
{
    const int r = AdvGrid->currentRow();
    if (r < 0)
        return;
    // The last row cannot move down; a message says so.
    if (r == AdvGrid->rowCount() - 1) {
        vemo::dialogs().message(this, QStringLiteral("已经到达最后一行!"), QStringLiteral("提示"));
        return;
    }
    swapColumnRows(r, r + 1);
}
