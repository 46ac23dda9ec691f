// The property dialog's logic: lists, conversions, loading, checks and
// writing the values into the selected items. The form is in
// ToolProperty_form.cpp.

#include "ToolProperty.h"

#include "FlatbarCode.h"
#include "paging.h"
#include "textutil.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace {

// Reads each literal as UTF-8 and keeps the given order; the lookups below go by position, so an
// entry's index is the value it stands for.
QStringList texts(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *n : names)
        out << QString::fromUtf8(n);
    return out;
}

// The list position of `text`, -1 when it is not in the list.
int positionIn(const QStringList &list, const QString &text)
{
    return int(list.indexOf(text));
}

// Guards every at() on these lists, so an out-of-range value from an item yields an empty text
// instead of an invalid access.
bool validIndex(const QStringList &list, int index)
{
    return index >= 0 && index < list.size();
}

} // namespace

// ---------------------------------------------------------------------------

int ToolOffsetPixels(double mm, double viewScale, double pixelsPerMm)
{
    // Example at view scale 1 and 96/25.4 px/mm: 10 mm gives 37.795…, rounded to 38, less
    // ToolBand. ToolOffsetMm undoes this up to the rounding.
    return int(vemo::roundHalfEven(mm * viewScale * pixelsPerMm)) - ToolBand;
}

int ToolSizePixels(double mm, double viewScale, double pixelsPerMm)
{
    return int(vemo::roundHalfEven(mm * viewScale * pixelsPerMm)) + ToolMinSize;
}

// Divides by the view scale. The callers in this file replace a view scale of 0 with 1 before they
// get here.
double ToolOffsetMm(int px, double viewScale, double pixelsPerMm)
{
    return (px + ToolBand) / viewScale / pixelsPerMm;
}

double ToolSizeMm(int px, double viewScale, double pixelsPerMm)
{
    return (px - ToolMinSize) / viewScale / pixelsPerMm;
}

// ApplyToolValues reads this text back with LenientTextToFloat, so a shown value goes around
// unchanged when the user does not edit it.
QString MmText(double mm)
{
    return FixedNumberText(mm, 2, SystemDecimalSeparator());
}

// ---------------------------------------------------------------------------

const QStringList &AlignmentList()
{
    static const QStringList l = texts({"左上对齐", "左中对齐", "左下对齐", "中上对齐", "中中对齐", "中下对齐",
                                            "右上对齐", "右中对齐", "右下对齐"});
    return l;
}

const QStringList &BorderStyleList()
{
    static const QStringList l = texts({"实线", "划线", "点划线", "双点划线", "虚线"});
    return l;
}

// Parallel to BorderStyleList: entry n of that list draws with style n of this array.
const std::array<Qt::PenStyle, 5> &BorderStyles()
{
    static const std::array<Qt::PenStyle, 5> s = {Qt::SolidLine, Qt::DashLine, Qt::DashDotLine, Qt::DashDotDotLine,
                                                  Qt::DotLine};
    return s;
}

// Returns -1 for any pen style not among the five, for example Qt::NoPen. ApplyToolValues then
// leaves the pen style as it is.
int BorderStyleIndex(Qt::PenStyle style)
{
    const auto &s = BorderStyles();
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == style)
            return int(i);
    return -1;
}

const QStringList &AngleList()
{
    static const QStringList l = texts({"旋转0度", "旋转90度", "旋转180度", "旋转270度"});
    return l;
}

const QStringList &TextSourceList()
{
    static const QStringList l = texts({"常量", "数据库", "合计数据", "条件判断", "日期时间"});
    return l;
}

const QStringList &DisplayModeList()
{
    // Each entry begins with its own index, so the drop-down position is the stored display mode.
    static const QStringList l =
        texts({"0 - 只显示第一行", "1 - 每页显示一行", "2 - 只显示在第一页", "3 - 只显示在末页"});
    return l;
}

const QStringList &SumTypeList()
{
    static const QStringList l = texts({"合计（货币小写）", "合计（货币大写）"});
    return l;
}

const QStringList &DateFormatList()
{
    static const QStringList l = texts({"YYYY-MM-DD", "hh:mm:ss", "YYYY-MM-DD hh:mm:ss", "MM/DD/YYYY",
                                            "DD/MM/YYYY", "YYYY年MM月DD日"});
    return l;
}

const QStringList &ShapeTypeList()
{
    static const QStringList l = texts({"0 - 线条", "1 - 椭圆形", "2 - 矩形"});
    return l;
}

const QStringList &PicSourceList()
{
    static const QStringList l = texts(
        {"0 - 图片文件", "1 - 数据库图片", "2 - 数据库路径(数据为图片的绝对路径)", "3 - 本地图片路径"});
    return l;
}

const QStringList &PicShowTypeList()
{
    static const QStringList l =
        texts({"0 - 按原始尺寸,大于边框时缩小以适合边框", "1 - 按边框大小缩放", "2 - 按原始尺寸"});
    return l;
}

const QStringList &BarTypeList()
{
    static const QStringList l = texts(
        {"Code128A", "Code128B", "Code128C", "Code39",  "Code39Ext", "Code93",   "Code93Ext", "Code25IL",
         "Code25IT", "Code25Mx", "CodeMSI",  "PostNet", "Codabar",   "EAN8",     "EAN13",     "EAN128A",
         "EAN128B",  "EAN128C",  "UPC_A",    "UPC_EODD", "UPC_EVEN", "UPC_S2",   "UPC_S5"});
    return l;
}

// Matches by the symbology's caption, not by list position, so the stored number and the list
// position may differ. Returns -1 when no caption between 0 and kBarTypeCount - 1 equals the
// entry.
int BarTypeOfEntry(const QString &entry)
{
    for (int n = 0; n < kBarTypeCount; ++n)
        if (entry == QLatin1String(BarTypeName(n).caption))
            return n;
    return -1;
}

QString EntryOfBarType(int barType)
{
    return QString::fromLatin1(BarTypeName(barType).caption);
}

namespace {

// Index n is the stored alignment value n. AlignmentNameList holds the same names in another
// order; conversion always goes by name, so that order never changes a stored value.
const QStringList &alignmentNames()
{
    static const QStringList l = texts({"左上", "左中", "左下", "中上", "中中", "中下", "右上", "右中", "右下"});
    return l;
}

} // namespace

QString AlignmentName(int value)
{
    return validIndex(alignmentNames(), value) ? alignmentNames().at(value) : QString();
}

int AlignmentOfName(const QString &name)
{
    return positionIn(alignmentNames(), name);
}

const QStringList &AlignmentNameList()
{
    static const QStringList l = texts({"中中", "左中", "右中", "中上", "左上", "右上", "中下", "左下", "右下"});
    return l;
}

const QStringList &PrecisionList()
{
    // "-1" comes first and is also ColumnRow's default precision.
    static const QStringList l = texts({"-1", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    return l;
}

// ---------------------------------------------------------------------------

std::vector<ColumnRow> GridColumnRows(const TptGrid &grid)
{
    // Builds one row per column, 0 to ColCount() - 1. An alignment outside 0..8 becomes an empty
    // name; WriteGridColumns then finds no position for it and leaves that column's value
    // unchanged.
    std::vector<ColumnRow> rows;
    for (int i = 0; i < grid.ColCount(); ++i) {
        const TptGridColumn *c = grid.GetColumn(i);
        ColumnRow r;
        r.field = c->Field();
        r.caption = c->Caption();
        r.width = GeneralNumberText(c->Width(), SystemDecimalSeparator());
        r.headAlign = AlignmentName(c->HeadAlign());
        r.dataAlign = AlignmentName(c->DataAlign());
        r.precision = QString::number(c->Precision());
        r.sum = c->Sum();
        rows.push_back(r);
    }
    return rows;
}

void ResizeColumnRows(std::vector<ColumnRow> &rows, int count)
{
    // Shrinking drops the trailing rows. Growing appends default-constructed rows, so they carry
    // ColumnRow's field defaults.
    rows.resize(size_t(std::max(0, count)));
}

void WriteGridColumns(TptGrid &grid, const std::vector<ColumnRow> &rows)
{
    // Only the shorter of the two lengths is written. Surplus rows are ignored, and columns
    // without a row keep their values.
    const int n = std::min(grid.ColCount(), int(rows.size()));
    for (int i = 0; i < n; ++i) {
        const ColumnRow &r = rows[size_t(i)];
        TptGridColumn *c = grid.GetColumn(i);
        c->SetField(r.field);
        c->SetCaption(r.caption);
        c->SetWidth(LenientTextToFloat(r.width));
        // AlignmentOfName returns -1 for an empty or unknown name, and such a name must not
        // overwrite the column's alignment.
        if (AlignmentOfName(r.headAlign) >= 0)
            c->SetHeadAlign(AlignmentOfName(r.headAlign));
        if (AlignmentOfName(r.dataAlign) >= 0)
            c->SetDataAlign(AlignmentOfName(r.dataAlign));
        c->SetPrecision(LenientTextToInt(r.precision));
        c->SetSum(r.sum);
    }
}

// ---------------------------------------------------------------------------

ToolPageSet PagesForKind(TToolType kind)
{
    // The general page is always shown. The appearance and position pages are shown only for kinds
    // from ttText to ttImage, which relies on that enum order. `first` is the tab the dialog opens
    // on.
    ToolPageSet p;
    p.shown[pgGeneral] = true;
    const bool known = kind >= ttText && kind <= ttImage;
    p.shown[pgGui] = known;
    p.shown[pgPosition] = known;
    switch (kind) {
    case ttText:
        p.shown[pgData] = true;
        p.first = pgData;
        p.caption = QStringLiteral("项目属性-[文字]");
        break;
    case ttGrid:
        p.shown[pgGrid] = true;
        p.shown[pgColumn] = true;
        p.first = pgGrid;
        p.caption = QStringLiteral("项目属性-[表格]");
        break;
    case ttShape:
        p.shown[pgShape] = true;
        p.first = pgShape;
        p.caption = QStringLiteral("项目属性-[形状]");
        break;
    case ttBarCode:
        p.shown[pgData] = true;
        p.shown[pgBarcode] = true;
        p.first = pgBarcode;
        p.caption = QStringLiteral("项目属性-[条码]");
        break;
    case ttImage:
        p.shown[pgPicture] = true;
        p.first = pgPicture;
        p.caption = QStringLiteral("项目属性-[图片]");
        break;
    default:
        p.first = pgGeneral;
        p.caption = QStringLiteral("项目属性-[未知]");
        break;
    }
    return p;
}

// Entry n is the caption of ToolPage n; its nine entries match pgPageCount.
const QStringList &PageCaptions()
{
    static const QStringList l = texts({"常规", "外观", "位置", "数据", "表格", "列属性", "条码", "形状", "图片"});
    return l;
}

// ---------------------------------------------------------------------------

ToolPropertyValues LoadToolValues(const TCustomTool &item, double viewScale, double pixelsPerMmX,
                                  double pixelsPerMmY)
{
    // A zero view scale would divide by zero in ToolOffsetMm and ToolSizeMm.
    if (viewScale == 0)
        viewScale = 1;
    ToolPropertyValues v;
    v.visible = item.ItemVisible();

    v.autoSpace = item.AutoSpace();
    v.font = item.Font();
    v.alignment = item.Alignment();
    v.showBorder = item.ShowBorder();
    // Becomes -1 when the pen's style is not in the list.
    v.borderStyle = BorderStyleIndex(item.Pen().style());
    v.borderWidth = item.Pen().width();
    v.borderColor = item.PenColor();
    v.backColor = item.BrushColor();
    v.transparent = item.Transparent();
    v.wordWrap = item.WordWrap();

    // Horizontal values use the X resolution and vertical values the Y resolution, because the
    // screen's two densities may differ.
    v.left = MmText(ToolOffsetMm(item.Left(), viewScale, pixelsPerMmX));
    v.top = MmText(ToolOffsetMm(item.Top(), viewScale, pixelsPerMmY));
    v.width = MmText(ToolSizeMm(item.Width(), viewScale, pixelsPerMmX));
    v.height = MmText(ToolSizeMm(item.Height(), viewScale, pixelsPerMmY));
    v.angle = int(item.Angle());

    // These casts are independent ifs, so an item that is several of these types fills every
    // matching group.
    if (const auto *t = dynamic_cast<const TptCustomText *>(&item)) {
        v.textSource = int(t->TextSource());
        v.caption = t->Caption();
        // The item has one table and one field, so each source's controls start from them
        // whichever source the user picks.
        v.textTable = v.sumTable = v.conditionTable = t->Grid();
        v.textField = v.sumField = t->Field();
        v.displayMode = t->DisplayMode();
        v.sumType = t->SumType();
        v.pageRows = QString::number(t->PageRows());
        v.condition = t->Condition();
        v.dateFormat = t->DateFormat();
    }
    if (const auto *g = dynamic_cast<const TptGrid *>(&item)) {
        v.gridTable = g->Grid();
        v.rowCount = g->RowCount();
        v.colCount = g->ColCount();
        v.showHead = g->ShowHead();
        v.headFont = g->HeadFont();
        v.fullNull = g->Fullnull();
        v.showSum = g->ShowSum();
        v.sumText = g->SumText();
        v.showTotal = g->ShowTotal();
        v.totalText = g->TotalText();
        v.sumCol = g->SumCol();
        v.headRow = QString::number(g->GridHeadRow());
        v.headHeight = GeneralNumberText(g->GridHeadHeight(), SystemDecimalSeparator());
        v.columns = GridColumnRows(*g);
    }
    if (const auto *b = dynamic_cast<const TptBarCode *>(&item)) {
        v.barType = b->BarType();
        v.showText = b->ShowText();
        v.barCheck = b->BarCheck();
        v.modul = b->Modul();
        v.lineColor = b->LineColor();
    }
    if (const auto *img = dynamic_cast<const TptImage *>(&item)) {
        v.picSource = img->PicDataSource();
        v.picShowType = img->PicShowType();
        v.picGrid = img->Grid();
        v.picGridField = img->Field();
        v.picTable = img->PicTable();
        v.keyField = img->KeyField();
        v.picField = img->PicField();
        v.picCondition = img->PicCondition();
        v.picFile = img->PicFile();
        v.picture = img->Picture();
        v.pictureJpeg = img->PictureJpeg();
        QImage fromFile;
        QByteArray jpeg;
        // For source 3 the preview is read again from the file, replacing the stored picture. If
        // the file cannot be read, the stored picture stays.
        if (v.picSource == 3 && LoadPreviewPicture(v.picFile, fromFile, jpeg)) {
            v.picture = fromFile;
            v.pictureJpeg = jpeg;
        }
    }
    return v;
}

// ---------------------------------------------------------------------------

namespace {

// Only the data and picture pages have checks here; every other page passes. Each failure names
// the control to focus.
std::optional<ToolCheckFailure> checkPage(const ToolPropertyValues &v, ToolPage page)
{
    auto fail = [page](const char *message, const char *control) {
        return ToolCheckFailure{page, QString::fromUtf8(message), QString::fromLatin1(control)};
    };
    const char *noTable = "请选择数据表!";
    const char *noField = "请选择字段名!";
    switch (page) {
    case pgData:
        // The constant and date-time sources need no table or field, so they pass.
        if (v.textSource == tsData) {
            if (v.textTable.isEmpty())
                return fail(noTable, "CmbTextTable");
            if (v.textField.isEmpty())
                return fail(noField, "CmbTextField");
        } else if (v.textSource == tsSum) {
            if (v.sumTable.isEmpty())
                return fail(noTable, "CmbSumTable");
            if (v.sumField.isEmpty())
                return fail(noField, "CmbSumField");
        } else if (v.textSource == tsCondition) {
            if (v.conditionTable.isEmpty())
                return fail(noTable, "CmbConditionTable");
            // The condition is trimmed, so a text of only spaces is refused like an empty one.
            if (vemo::trimText(v.condition).isEmpty())
                return fail("请填写条件!", "MmoTextCondition");
        }
        break;
    case pgPicture:
        // Sources 1 and 2 need a table and a field. Source 3 needs a file that reads as a picture.
        // Any other source needs a picture already loaded.
        if (v.picSource == 1 || v.picSource == 2) {
            if (v.picGrid.isEmpty())
                return fail(noTable, "CmbPicDataTable");
            if (v.picGridField.isEmpty())
                return fail(noField, "CmbPicField");
        } else if (v.picSource == 3) {
            QImage picture;
            QByteArray jpeg;
            if (!LoadPreviewPicture(v.picFile, picture, jpeg))
                return fail("请选择图片!", "EdtPicFile");
        } else if (v.picture.isNull()) {
            return fail("请选择图片!", "BtnPicFile");
        }
        break;
    default:
        break;
    }
    return std::nullopt;
}

} // namespace

std::optional<ToolCheckFailure> CheckToolValues(const ToolPropertyValues &v, const ToolPageSet &pages,
                                                ToolPage onView)
{
    // The page on view is checked first, so a failure there is reported before any hidden page. A
    // failure anywhere else then comes from the lowest page number.
    if (onView >= 0 && onView < pgPageCount && pages.has(onView))
        if (auto f = checkPage(v, onView))
            return f;
    for (int p = 0; p < pgPageCount; ++p)
        if (p != onView && pages.has(ToolPage(p)))
            if (auto f = checkPage(v, ToolPage(p)))
                return f;
    return std::nullopt;
}

// ---------------------------------------------------------------------------

namespace {

// Gives an empty text for a bad index. For example, sumType's default of -1 adds nothing to the
// caption.
QString listText(const QStringList &list, int index)
{
    return validIndex(list, index) ? list.at(index) : QString();
}

void writeData(const ToolPropertyValues &v, TptCustomText &t)
{
    // The stored source is clamped to 0..4. The switch below reads the unclamped value.
    t.SetTextSource(TTextSource(std::clamp(v.textSource, 0, 4)));
    switch (v.textSource) {
    case tsConst:
        t.SetCaption(v.caption);
        break;
    case tsData:
        t.SetCaption(v.textField);
        t.SetGrid(v.textTable);
        t.SetField(v.textField);
        break;
    case tsSum:
        // The caption is the field name followed by the sum-type entry.
        t.SetCaption(v.sumField + listText(SumTypeList(), v.sumType));
        t.SetGrid(v.sumTable);
        t.SetField(v.sumField);
        break;
    case tsCondition:
        t.SetCaption(QStringLiteral("条件判断"));
        t.SetGrid(v.conditionTable);
        break;
    case tsDateTime:
        t.SetCaption(QStringLiteral("日期") + v.dateFormat);
        break;
    default:
        break;
    }
    // These are written for every source, so values of a source not in use survive a later switch
    // back to it.
    t.SetSumType(v.sumType);
    t.SetPageRows(LenientTextToInt(v.pageRows));
    t.SetCondition(v.condition);
    t.SetDateFormat(v.dateFormat);
    t.SetDisplayMode(v.displayMode);
}

void writeGrid(const ToolPropertyValues &v, TptGrid &g)
{
    g.SetGrid(v.gridTable);
    g.SetRowCount(v.rowCount);
    g.SetColCount(v.colCount);
    g.SetShowHead(v.showHead);
    g.SetHeadFont(v.headFont);
    g.SetFullnull(v.fullNull);
    g.SetShowSum(v.showSum);
    g.SetSumText(v.sumText);
    g.SetShowTotal(v.showTotal);
    g.SetTotalText(v.totalText);
    g.SetSumCol(v.sumCol);
    g.SetGridHeadRow(LenientTextToInt(v.headRow));
    g.SetGridHeadHeight(LenientTextToFloat(v.headHeight));
}

void writeColumns(const ToolPropertyValues &v, TptGrid &g)
{
    WriteGridColumns(g, v.columns);
    g.Repaint();
}

void writeBarcode(const ToolPropertyValues &v, TptBarCode &b)
{
    b.SetBarType(v.barType);
    b.SetShowText(v.showText);
    b.SetBarCheck(v.barCheck);
    b.SetModul(v.modul);
    b.SetLineColor(v.lineColor);
    // The zoom is reset to 100. The barcode's text position is taken from the rotation index of
    // the position page.
    b.SetZoom(100);
    b.SetShowTextPosition(v.angle);
}

void writePicture(const ToolPropertyValues &v, TptImage &img)
{
    img.SetPicDataSource(v.picSource);
    img.SetPicShowType(v.picShowType);
    img.SetGrid(v.picGrid);
    img.SetField(v.picGridField);
    img.SetPicTable(v.picTable);
    img.SetKeyField(v.keyField);
    img.SetPicField(v.picField);
    img.SetPicCondition(v.picCondition);
    img.SetPicFile(v.picFile);
    // The JPEG data is stored only when the preview came unscaled from a JPEG file; otherwise only
    // the image is stored.
    if (!v.pictureJpeg.isEmpty())
        img.SetPictureJpeg(v.pictureJpeg, v.picture);
    else
        img.SetPicture(v.picture);
    // The file is read again on every apply. If it fails, the throw comes after this item's
    // earlier pages, and earlier items of the selection, have already been written.
    if (v.picSource == 3) {
        QImage picture;
        QByteArray jpeg;
        if (!LoadPreviewPicture(v.picFile, picture, jpeg))
            throw ToolPictureError(QStringLiteral("无法读取图片文件：") + v.picFile);
        img.SetPicture(picture);
    }
}

} // namespace

void ApplyToolValues(const ToolPropertyValues &v, const ToolPageSet &pages, TprintScene &scene,
                     double pixelsPerMmX, double pixelsPerMmY)
{
    const double scale = scene.ViewScale() == 0 ? 1 : scene.ViewScale();
    // Iterates over a copy of the selection list, taken once.
    const std::vector<TCustomTool *> items = scene.SelectList()->List();
    for (TCustomTool *item : items) {
        if (!item)
            continue;
        if (pages.has(pgGeneral))
            item->SetItemVisible(v.visible);
        if (pages.has(pgGui)) {
            item->SetAutoSpace(v.autoSpace);
            item->SetFont(v.font);
            item->SetAlignment(v.alignment);
            item->SetShowBorder(v.showBorder);
            // A border style of -1, or any other value outside the list, leaves the pen style
            // unchanged.
            if (v.borderStyle >= 0 && v.borderStyle < int(BorderStyles().size()))
                item->SetPenStyle(BorderStyles()[size_t(v.borderStyle)]);
            item->SetPenWidth(v.borderWidth);
            item->SetPenColor(v.borderColor);
            item->SetBrushColor(v.backColor);
            item->SetTransparent(v.transparent);
            item->SetWordWrap(v.wordWrap);
        }
        if (pages.has(pgPosition)) {
            // Offsets and sizes use different conversions. At view scale 1 and 96/25.4 px/mm, a
            // width of 20 mm gives round(75.59) = 76 plus ToolMinSize.
            item->SetBounds(ToolOffsetPixels(LenientTextToFloat(v.left), scale, pixelsPerMmX),
                            ToolOffsetPixels(LenientTextToFloat(v.top), scale, pixelsPerMmY),
                            ToolSizePixels(LenientTextToFloat(v.width), scale, pixelsPerMmX),
                            ToolSizePixels(LenientTextToFloat(v.height), scale, pixelsPerMmY));
            // The angle is clamped to the four rotations 0..3.
            item->SetAngle(TRotation(std::clamp(v.angle, 0, 3)));
        }
        // The pages were chosen for one item kind. An item of another kind gets only the pages
        // shown for both, since each kind's writer needs both the cast and its page.
        if (auto *t = dynamic_cast<TptCustomText *>(item); t && pages.has(pgData))
            writeData(v, *t);
        if (auto *g = dynamic_cast<TptGrid *>(item)) {
            if (pages.has(pgGrid))
                writeGrid(v, *g);
            if (pages.has(pgColumn))
                writeColumns(v, *g);
        }
        if (auto *b = dynamic_cast<TptBarCode *>(item); b && pages.has(pgBarcode))
            writeBarcode(v, *b);
        if (auto *img = dynamic_cast<TptImage *>(item); img && pages.has(pgPicture))
            writePicture(v, *img);
    }
}

// ---------------------------------------------------------------------------

bool LoadPreviewPicture(const QString &path, QImage &picture, QByteArray &jpeg)
{
    QByteArray bytes;
    // An empty path fails without any read.
    if (path.isEmpty() || !ReadPictureFile(path, bytes))
        return false;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken from the bytes before the read, because the JPEG check below needs it.
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull())
        return false;
    jpeg.clear();
    // Example: 1000×600 scales to 500×300. For a 5000×1 image, 0.1 rounds to 0, so std::max keeps
    // the height at 1. A scaled image drops its JPEG bytes, since they no longer match it.
    if (image.width() > 500) {
        const int height = int(vemo::roundHalfEven(double(image.height()) * 500 / image.width()));
        image = image.scaled(500, std::max(1, height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (format == "jpeg" || format == "jpg") {
        jpeg = bytes;
    }
    picture = image;
    return true;
}

TFont FontFromQFont(const QFont &qfont, const TFont &base)
{
    TFont f = base;
    f.Name = qfont.family();
    // pointSize() is -1 for a pixel-sized font, so the fractional size is tried next. When both
    // are 0 or less, the size from `base` stays.
    if (qfont.pointSize() > 0)
        f.Size = qfont.pointSize();
    else if (qfont.pointSizeF() > 0)
        f.Size = int(vemo::roundHalfEven(qfont.pointSizeF()));
    f.Bold = qfont.bold();
    f.Italic = qfont.italic();
    f.Underline = qfont.underline();
    f.StrikeOut = qfont.strikeOut();
    return f;
}

TFont FontChangedInDialog(const QFont &shown, const QFont &chosen, const TFont &base)
{
    // Both fonts are converted on the same base, so only members the user actually changed differ.
    // Example: a stored family that is not installed shows as a fallback in both, so it compares
    // equal and the stored name stays, while a toggled Bold is taken.
    const TFont from = FontFromQFont(chosen, base);
    const TFont was = FontFromQFont(shown, base);
    TFont f = base;
    // Generic over member pointers, so one lambda serves the string, int and bool members.
    auto take = [&](auto field) { // a member the user changed
        if (from.*field != was.*field)
            f.*field = from.*field;
    };
    take(&TFont::Name);
    take(&TFont::Size);
    take(&TFont::Bold);
    take(&TFont::Italic);
    take(&TFont::Underline);
    take(&TFont::StrikeOut);
    return f;
}
