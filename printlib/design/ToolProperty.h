#pragma once

// The item property dialog: edits the properties of the scene's selected
// items, shown in millimetres, stored in pixels at the scene's view scale.
//
// The dialog's logic is plain functions over ToolPropertyValues (what the
// controls hold): loading an item, the checks and writing the values into
// the selection. The form only copies its controls to and from the values.

#include "ToolProperty_colorbox.h"
#include "pubUnit.h"
#include "ttext.h"

#include <QByteArray>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QWidget;

// ---------------------------------------------------------------------------
// Millimetres and pixels of the position page, at the view scale. Rounding
// is to the nearest integer, halves to the even one.

// Left or top: round(mm * viewScale * pixelsPerMm) - 7.
int ToolOffsetPixels(double mm, double viewScale, double pixelsPerMm);
// Width or height: round(mm * viewScale * pixelsPerMm) + 14.
int ToolSizePixels(double mm, double viewScale, double pixelsPerMm);
// (px + 7) / viewScale / pixelsPerMm.
double ToolOffsetMm(int px, double viewScale, double pixelsPerMm);
// (px - 14) / viewScale / pixelsPerMm.
double ToolSizeMm(int px, double viewScale, double pixelsPerMm);
// "0.00": two decimals with the system's decimal separator.
QString MmText(double mm);

// ---------------------------------------------------------------------------
// The lists of the dialog.

const QStringList &AlignmentList();   // "左上对齐" .. "右下对齐", Alignment 0..8
const QStringList &BorderStyleList(); // "实线" .. "虚线"
const QStringList &AngleList();       // "旋转0度" .. "旋转270度"
const QStringList &TextSourceList();  // "常量" .. "日期时间"
const QStringList &DisplayModeList();
const QStringList &SumTypeList();
const QStringList &DateFormatList();
const QStringList &ShapeTypeList();
const QStringList &PicSourceList();
const QStringList &PicShowTypeList();
// Pen styles of the border-style list, by position.
const std::array<Qt::PenStyle, 5> &BorderStyles();
// The position of a pen style in the border-style list; -1 for another.
int BorderStyleIndex(Qt::PenStyle style);

// The barcode list, each entry the name of the symbology it stores.
const QStringList &BarTypeList();
// The stored bar type (0..22) whose symbology an entry names; -1 for none.
int BarTypeOfEntry(const QString &entry);
// The list entry of a stored bar type; empty outside 0..22.
QString EntryOfBarType(int barType);

// Alignment names of the column editor: "左上" 0 .. "右下" 8.
QString AlignmentName(int value); // empty outside 0..8
int AlignmentOfName(const QString &name); // -1 for another text
// The names in the order of the editor's drop-down.
const QStringList &AlignmentNameList();
// Precision drop-down: "-1", "0" .. "9".
const QStringList &PrecisionList();

// ---------------------------------------------------------------------------
// The column editor: row n (from 0 here) stands for the grid's column n.

struct ColumnRow {
    QString field;
    QString caption;
    QString width = QStringLiteral("10"); // mm as typed
    QString headAlign = QStringLiteral("中中");
    QString dataAlign = QStringLiteral("中中");
    QString precision = QStringLiteral("-1");
    bool sum = false;

    bool operator==(const ColumnRow &) const = default;
};

// The rows of a grid's columns; widths keep their decimals.
std::vector<ColumnRow> GridColumnRows(const TptGrid &grid);
// `count` rows (negative taken as 0); rows added carry the defaults.
void ResizeColumnRows(std::vector<ColumnRow> &rows, int count);
// Writes row n into column n for every column the grid has: field,
// caption, width (decimals kept), the two alignments (an unknown name leaves
// the value), precision.
void WriteGridColumns(TptGrid &grid, const std::vector<ColumnRow> &rows);

// ---------------------------------------------------------------------------
// Pages per item kind.

enum ToolPage {
    pgGeneral = 0,
    pgGui,
    pgPosition,
    pgData,
    pgGrid,
    pgColumn,
    pgBarcode,
    pgShape,
    pgPicture,
    pgPageCount
};

struct ToolPageSet {
    std::array<bool, pgPageCount> shown{};
    ToolPage first = pgGeneral;
    QString caption;
    bool has(ToolPage p) const { return shown[p]; }
};

ToolPageSet PagesForKind(TToolType kind);
// The tab captions, "常规" .. "图片".
const QStringList &PageCaptions();

// ---------------------------------------------------------------------------
// What the controls hold. Texts are as typed; an empty table or field name
// stands for no entry chosen.

struct ToolPropertyValues {
    // General
    bool visible = true;
    // Appearance
    bool autoSpace = false;
    TFont font;
    int alignment = 0;
    bool showBorder = false;
    int borderStyle = 0; // -1: the pen keeps its style
    int borderWidth = 1; // pixels
    TColor borderColor = clBlack;
    TColor backColor = clWhite;
    bool transparent = false;
    bool wordWrap = false;
    // Position, mm
    QString left, top, width, height;
    int angle = 0;
    // Data
    int textSource = 0;
    QString caption;
    QString textTable, textField;
    int displayMode = 0;
    QString sumTable, sumField;
    int sumType = -1;
    QString pageRows;
    QString conditionTable;
    QString condition;
    QString dateFormat;
    // Grid
    QString gridTable;
    int rowCount = 1;
    int colCount = 1;
    bool showHead = true;
    TFont headFont;
    QString headHeight;
    bool fullNull = false;
    bool showSum = false;
    QString sumText;
    bool showTotal = false;
    QString totalText;
    int sumCol = 1;
    QString headRow;
    std::vector<ColumnRow> columns;
    // Barcode
    int barType = 0; // stored number
    bool showText = true;
    bool barCheck = false;
    int modul = 1;
    TColor lineColor = clBlack;
    // Picture
    int picSource = 0;
    int picShowType = 0;
    QString picGrid, picGridField;
    QString picTable, keyField, picField, picCondition, picFile;
    QImage picture;        // the preview
    QByteArray pictureJpeg; // the JPEG data of the preview, when it came as JPEG
};

// The item's properties as the controls show them, for the pages of its
// kind; positions in mm at the view scale.
ToolPropertyValues LoadToolValues(const TCustomTool &item, double viewScale, double pixelsPerMmX,
                                  double pixelsPerMmY);

struct ToolCheckFailure {
    ToolPage page;
    QString message;
    QString control; // object name of the control to focus
};

// The checks of every shown page, the page on view first, then the others
// in page order: a value source without its table or field, a condition
// without text, a picture item without its picture, table or file, a grid
// without a table.
std::optional<ToolCheckFailure> CheckToolValues(const ToolPropertyValues &v, const ToolPageSet &pages,
                                                ToolPage onView);

// A picture file could not be read.
class ToolPictureError : public std::runtime_error {
public:
    explicit ToolPictureError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// Writes the shown pages into every item of the selection in selection
// order; pages of another kind than an item's are left out for it. Throws
// ToolPictureError when the local picture file of source 3 cannot be read.
void ApplyToolValues(const ToolPropertyValues &v, const ToolPageSet &pages, TprintScene &scene,
                     double pixelsPerMmX, double pixelsPerMmY);

// The picture of a file as the picture page takes it: any format Qt reads;
// wider than 500 pixels it is scaled to 500 wide, height × 500 / width
// rounded. A JPEG file kept unscaled keeps its data in `jpeg`. False when the
// file cannot be read as a picture.
bool LoadPreviewPicture(const QString &path, QImage &picture, QByteArray &jpeg);

// The font a font dialog gives back, on top of the font it started with:
// face, size and styles from the Qt font; colour and character set kept.
TFont FontFromQFont(const QFont &qfont, const TFont &base);

// ---------------------------------------------------------------------------
// The font dialog of the font buttons: Qt's font dialog with the font's
// colour beside it. What the user leaves as it was keeps the stored value,
// so a family that is not installed (the dialog shows a fallback) stays the
// stored name unless another family is picked.

class QFontDialog;

// `chosen` on top of `base` where it differs from `shown`, the font the
// dialog showed at its start: family, size and each style on its own.
TFont FontChangedInDialog(const QFont &shown, const QFont &chosen, const TFont &base);

class ItemFontDialog : public QDialog {
    Q_OBJECT
public:
    explicit ItemFontDialog(const TFont &font, QWidget *parent = nullptr);
    QFontDialog *fonts() const { return m_fonts; }
    TColorBox *colour() const { return m_colour; }
    // The stored font with what the user changed.
    TFont chosen() const;

private:
    TFont m_font;
    QFont m_shown;
    QFontDialog *m_fonts = nullptr;
    TColorBox *m_colour = nullptr;
};

// ---------------------------------------------------------------------------

class TFrmToolProperty : public QDialog {
    Q_OBJECT
public:
    explicit TFrmToolProperty(QWidget *parent = nullptr);
    ~TFrmToolProperty() override;

    // Stores the scene and the screen resolution and loads the first
    // selected item. Called once, before the dialog is shown.
    void SetInit(TprintScene *AScene, double APixelPerMmX, double APixelPerMmY);

    // The last Apply ran to its end.
    bool SaveCompleted() const { return FSaveCompleted; }

    // Where the font buttons get their font; a font dialog when unset.
    // False when cancelled.
    static void SetFontChooser(std::function<bool(QWidget *, TFont &)> chooser);

    void BtnApplyClick();
    void BtnOkClick();
    void BtnCancelClick();

    // The pages shown for the item.
    const ToolPageSet &Pages() const { return FPages; }
    // What the controls hold now.
    ToolPropertyValues CollectValues() const;
    // The sample fonts.
    const TFont &SampleFont() const { return FSampleFont; }
    void SetSampleFont(const TFont &font);
    const TFont &GridHeadFont() const { return FHeadFont; }
    void SetGridHeadFont(const TFont &font);

    // The controls, for the tests.
    QTabWidget *PageMain = nullptr;
    std::array<QWidget *, pgPageCount> Tabs{};
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
    QPushButton *BtnApply = nullptr;
    // General
    QCheckBox *ChkVisible = nullptr;
    // Appearance
    QLabel *PnlFont = nullptr;
    QPushButton *BtnFont = nullptr;
    QLineEdit *EdtFont = nullptr;
    QComboBox *CmbAlignment = nullptr;
    QCheckBox *ChkShowBorder = nullptr;
    QComboBox *CmbBorderStyle = nullptr;
    QSpinBox *EdtBorderWidth = nullptr;
    TColorBox *ClbBorderColor = nullptr;
    TColorBox *ClbBackColor = nullptr;
    QCheckBox *ChkTransparent = nullptr;
    QCheckBox *ChkWordWrap = nullptr;
    QCheckBox *chkAutoSpace = nullptr;
    // Position
    QLineEdit *EdtLeft = nullptr;
    QLineEdit *EdtTop = nullptr;
    QLineEdit *EdtWidth = nullptr;
    QLineEdit *EdtHeight = nullptr;
    QComboBox *CmbAngle = nullptr;
    // Data
    QComboBox *CmbTextDataSource = nullptr;
    std::array<QWidget *, 5> DataPanels{}; // PnlDataText .. PnlDataDatetime
    QPlainTextEdit *EdtTextCaption = nullptr;
    QComboBox *CmbTextTable = nullptr;
    QComboBox *CmbTextField = nullptr;
    QComboBox *CmbTextDisplayMode = nullptr;
    QComboBox *CmbSumTable = nullptr;
    QComboBox *CmbSumField = nullptr;
    QComboBox *CmbTextSumType = nullptr;
    QLineEdit *EdtPageRows = nullptr;
    QComboBox *CmbConditionTable = nullptr;
    QPlainTextEdit *MmoTextCondition = nullptr;
    QListWidget *meField = nullptr;
    QComboBox *CmbTextFormat = nullptr;
    // Grid
    QComboBox *CmbGridTable = nullptr;
    QSpinBox *EdtGridRowCount = nullptr;
    QSpinBox *EdtGridColCount = nullptr;
    QCheckBox *ChkGridShowHead = nullptr;
    QLineEdit *EdtGridHeadFont = nullptr;
    QPushButton *BtnBillHeadFont = nullptr;
    QLineEdit *EdtGridHeadHeight = nullptr;
    QCheckBox *ChkGridFullNull = nullptr;
    QCheckBox *ChkGridShowSum = nullptr;
    QLineEdit *EdtGridSumText = nullptr;
    QCheckBox *ChkGridShowTotal = nullptr;
    QLineEdit *EdtGridTotalText = nullptr;
    QSpinBox *EdtGridSumCol = nullptr;
    QLineEdit *EdtGridHeadRow = nullptr;
    // Columns
    QTableWidget *AdvGrid = nullptr;
    QPushButton *Btnup = nullptr;
    QPushButton *Btndown = nullptr;
    // Barcode
    QComboBox *CmbBarType = nullptr;
    QComboBox *CmbBarModul = nullptr;
    TColorBox *LineColor = nullptr;
    QCheckBox *ChkBarShowText = nullptr;
    QCheckBox *ChkBarCheck = nullptr;
    // Shape
    QComboBox *CmbShapeType = nullptr;
    // Picture
    QComboBox *CmbPicSource = nullptr;
    QComboBox *CmbPicShowType = nullptr;
    QWidget *PnlPicFile = nullptr;
    QPushButton *BtnPicFile = nullptr;
    QScrollArea *PicScroll = nullptr;
    QLabel *Image = nullptr;
    QLineEdit *EdtPicFile = nullptr;
    QWidget *PnlPicData = nullptr;
    QComboBox *CmbPicDataTable = nullptr;
    QComboBox *CmbPicField = nullptr;
    QLineEdit *EdtPicTable = nullptr;
    QLineEdit *EdtPicKeyField = nullptr;
    QLineEdit *EdtPicPicField = nullptr;
    QLineEdit *EdtPicCondition = nullptr;

    // Reactions, also for the tests.
    void CmbTextDataSourceChange();
    void ChkWordWrapClick();
    void gridColumnCountChange();
    void BtnupClick();
    void BtndownClick();
    void BtnFontClick();
    void BtnBillHeadFontClick();
    void BtnPicFileClick();
    void CmbPicSourceChange();
    // Sets the preview picture (a null image clears it).
    void SetPreview(const QImage &picture, const QByteArray &jpeg = QByteArray());

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildGeneral();
    void buildGui();
    void buildPosition();
    void buildData();
    void buildGrid();
    void buildColumn();
    void buildBarcode();
    void buildShape();
    void buildPicture();
    void FormShow();
    void LoadToolProperties();
    void loadValues(const ToolPropertyValues &v);
    void loadPosition(const ToolPropertyValues &v);
    void FillTableList(QComboBox *list);
    void FillFieldList(QComboBox *table, QComboBox *fields);
    void fillConditionFields();
    void gridTableChange();
    void setColumnRows(const std::vector<ColumnRow> &rows);
    std::vector<ColumnRow> columnRows() const;
    void swapColumnRows(int a, int b);
    void columnCellChanged(int row, int column);
    void updateGridTexts();

    TprintScene *TempScene = nullptr;
    double PixelPerMmX = 96 / 25.4;
    double PixelPerMmY = 96 / 25.4;
    bool FSaveCompleted = false;
    ToolPageSet FPages;
    TFont FSampleFont;
    TFont FHeadFont;
    QImage FPreview;
    QByteArray FPreviewJpeg;
    QStringList FGridFields; // column names of the grid page's table
    bool FLoading = false;
};
