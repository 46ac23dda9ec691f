/*
 * Converts a print layout between a JSON document and a TprintScene: page and label settings, plus
 * a list of text, grid, shape, barcode and image items. Reading starts with ParseLayoutText, which
 * parses the text with the C numeric locale. ReadLayoutDocument then fills the page fields and,
 * for each item, builds the tool for its kind, reads the kind's members, adds it to the scene's
 * tool list, sets its scale and finally reads the members all kinds share. Lenient readers accept
 * numbers, numeric strings and booleans alike; a missing member reads as zero or empty, and an
 * unconvertible value throws a Conversion error. Counts, lengths, item totals, grid columns and
 * picture pixels are bounded. Writing builds an ordered JSON object with every member of every
 * kind per item and serialises floats in the document's decimal text.
 */
#include "layoutDocument.h"

#include "decimal.h"
#include "textutil.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <locale.h>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

using json = nlohmann::ordered_json;

namespace {

// Counts beyond this (either sign) are refused: grid columns, rows and head
// rows, labels across and down. A document can then make neither the reader
// allocate nor the page layout loop or overflow without bound.
constexpr int kMaxCount = 1000;
// Items of a document, and grid columns of all its grids together: a short
// document of many large grids cannot make the reader allocate gigabytes.
constexpr size_t kMaxItems = 100000;
constexpr int kMaxDocumentColumns = 100000;
// Pixels of all pictures of a document together (a few full pages at
// 300 dpi): a small JPEG can declare a very large picture.
constexpr qint64 kMaxDocumentPixels = 64 * 1000 * 1000;
// Lengths beyond this many millimetres (100 m) are refused.
constexpr double kMaxLength = 100000.0;

// Only builds the Conversion-kind error; each caller throws it itself.
LayoutDocumentError conversionError(const QString &message)
{
    return LayoutDocumentError(LayoutDocumentError::Conversion, message);
}

// Renders a value for an error message: scalars as compact JSON, cut to 40 characters plus an
// ellipsis, so a 100-character string shows its opening quote and the next 39 characters.
QString shown(const json &v)
{
    // Nested values are not serialised: their depth is the sender's choice.
    if (v.is_object())
        return QStringLiteral("{…}");
    if (v.is_array())
        return QStringLiteral("[…]");
    // The replace handler stops invalid UTF-8 in a string from throwing while the message is being
    // built.
    QString s = QString::fromStdString(v.dump(-1, ' ', false, json::error_handler_t::replace));
    if (s.size() > 40)
        s = s.left(40) + QStringLiteral("…");
    return s;
}

// Never returns: it throws a Conversion error naming the key, the shown value and the wanted kind.
[[noreturn]] void badValue(const char *key, const json &v, const char *what)
{
    throw conversionError(QStringLiteral("成员 \"%1\" 的值 %2 不能转换为%3")
                              .arg(QString::fromLatin1(key), shown(v), QString::fromUtf8(what)));
}

// A number in the document's text form: sign, digits, "." and digits,
// exponent; blanks around it are allowed.
std::optional<double> parseNumberText(const std::string &raw)
{
    // v is only meaningful when ParseDecimalText accepts the text; on refusal the caller gets
    // nothing and reports the value itself.
    double v = 0;
    if (!ParseDecimalText(QString::fromStdString(raw), u'.', v))
        return std::nullopt;
    return v;
}

// The JSON reader takes numbers through strtod, which follows the thread's
// numeric locale: a host's decimal comma (or a separator of several bytes)
// would cut "6.35" to 6. While this lives, the thread reads numbers in C's.
class NumbersInCLocale {
public:
    // m_c is declared before m_previous, so it is initialised first, as m_previous's initialiser
    // needs. When newlocale fails, m_c is null, the thread keeps its locale and the destructor
    // does nothing.
    NumbersInCLocale() : m_c(newlocale(LC_NUMERIC_MASK, "C", locale_t(0))), m_previous(m_c ? uselocale(m_c) : nullptr)
    {
    }
    ~NumbersInCLocale()
    {
        if (m_c) {
            // The thread's previous locale is restored before the C locale is freed, so the thread
            // never keeps using a freed locale.
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    // A copy would restore and free the same locale a second time.
    NumbersInCLocale(const NumbersInCLocale &) = delete;
    NumbersInCLocale &operator=(const NumbersInCLocale &) = delete;

private:
    locale_t m_c;
    locale_t m_previous;
};

// Returns a pointer into `object`, valid while `object` lives, or null when the key is absent.
const json *member(const json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A missing member reads as 0. Integers are converted to double, true reads as 1 and false as 0,
// and strings must hold number text ("6.35" gives 6.35). Null, arrays, objects and other strings
// throw with `what` in the message.
double readDouble(const json &object, const char *key, const char *what)
{
    const json *v = member(object, key);
    if (!v)
        return 0;
    switch (v->type()) {
    case json::value_t::number_integer:
        return double(v->get<std::int64_t>());
    case json::value_t::number_unsigned:
        return double(v->get<std::uint64_t>());
    case json::value_t::number_float:
        return v->get<double>();
    case json::value_t::boolean:
        return v->get<bool>() ? 1 : 0;
    case json::value_t::string:
        if (const auto d = parseNumberText(v->get<std::string>()))
            return *d;
        break;
    default:
        break;
    }
    // Reached only from the string and default cases that break out.
    badValue(key, *v, what);
}

// A missing member yields `empty`, which callers keep static so the returned reference stays
// valid. A member that is present but not an object throws.
const json &objectMember(const json &object, const char *key, const json &empty)
{
    const json *v = member(object, key);
    if (!v)
        return empty;
    if (!v->is_object())
        throw conversionError(QStringLiteral("成员 \"%1\" 应为对象").arg(QString::fromLatin1(key)));
    return *v;
}

const json &arrayMember(const json &object, const char *key, const json &empty)
{
    const json *v = member(object, key);
    if (!v)
        return empty;
    if (!v->is_array())
        throw conversionError(QStringLiteral("成员 \"%1\" 应为数组").arg(QString::fromLatin1(key)));
    return *v;
}

// `index` must be below array.size(). The message counts items from 1, so index 0 is reported as
// item 1.
const json &elementObject(const json &array, size_t index, const char *key)
{
    const json &el = array[index];
    if (!el.is_object())
        throw conversionError(QStringLiteral("\"%1\" 的第 %2 项应为对象").arg(QString::fromLatin1(key)).arg(index + 1));
    return el;
}

// Only a value of exactly 1 after DocumentInt's truncation counts as set: 1.9 and "1" are true,
// while 2 and -1 are false.
bool flag(const json &object, const char *key) { return DocumentInt(object, key) == 1; }

// A copy of the image without its texts (file comments and the like).
QImage pixelsOnly(const QImage &image)
{
    // An image with no texts is returned as it is. Otherwise `bare` wraps the same pixels without
    // owning them and carries over only the colour table and resolution. copy() then detaches it
    // into its own buffer, so the result outlives `image` and holds none of its texts.
    if (image.textKeys().isEmpty())
        return image;
    QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    bare.setColorTable(image.colorTable());
    bare.setDotsPerMeterX(image.dotsPerMeterX());
    bare.setDotsPerMeterY(image.dotsPerMeterY());
    return bare.copy();
}

[[noreturn]] void outOfRange(const char *key, double v)
{
    throw conversionError(
        QStringLiteral("成员 \"%1\" 的值 %2 超出范围").arg(QString::fromLatin1(key), DocumentNumberText(v)));
}

// Millimetres; a missing member gives 0, and magnitudes over kMaxLength throw.
double length(const json &object, const char *key)
{
    const double v = DocumentFloat(object, key);
    if (std::fabs(v) > kMaxLength)
        outOfRange(key, v);
    return v;
}

// 1001 or -1001 throws; small negatives such as -5 pass, and callers clamp or ignore them.
int count(const json &object, const char *key)
{
    const int v = DocumentInt(object, key);
    if (v > kMaxCount || v < -kMaxCount)
        outOfRange(key, v);
    return v;
}

// Values outside 0..last fall back instead of throwing: a shape type of 7 with last 2 gives
// stLine.
template <typename Enum>
Enum enumValue(int v, int last, Enum fallback)
{
    return v >= 0 && v <= last ? Enum(v) : fallback;
}

// --- item kinds ---------------------------------------------------------------

void readTextSource(const json &o, TptCustomText &t)
{
    t.SetTextSource(enumValue(DocumentInt(o, "v_textDataSource"), 4, tsConst));
    t.SetCaption(DocumentText(o, "v_textCaption"));
    t.SetGrid(DocumentText(o, "v_textTable"));
    t.SetField(DocumentText(o, "v_textField"));
}

void readText(const json &o, TptText &t)
{
    readTextSource(o, t);
    t.SetDisplayMode(DocumentInt(o, "v_textdisplaymode"));
    t.SetSumType(DocumentInt(o, "v_textSumtype"));
    t.SetPageRows(DocumentInt(o, "v_textPageRows"));
    t.SetCondition(DocumentText(o, "v_textCondition"));
    t.SetDateFormat(DocumentText(o, "v_textFormat"));
    // Text items take AutoSpace from v_space; readGrid always sets false instead.
    t.SetAutoSpace(flag(o, "v_space"));
}

// `documentColumns` counts the grid columns of the document read so far.
void readGrid(const json &o, TptGrid &g, int &documentColumns)
{
    static const json emptyArray = json::array();
    g.SetGrid(DocumentText(o, "v_gridTable"));
    g.SetRowCount(count(o, "v_gridRowCount"));
    // A negative column count adds nothing to the document total. The limit is checked before
    // SetColCount, so an over-limit grid is never sized.
    const int colCount = count(o, "v_gridColCount");
    documentColumns += std::max(colCount, 0);
    if (documentColumns > kMaxDocumentColumns)
        throw conversionError(QStringLiteral("文档中表格的列数超出范围"));
    g.SetColCount(colCount);
    g.SetShowHead(flag(o, "v_gridShowHead"));
    g.SetHeadFont(TextToFont(DocumentText(o, "v_gridHeadFont")));
    g.SetFullnull(flag(o, "v_gridFullnull"));
    g.SetShowSum(flag(o, "v_gridShowSum"));
    g.SetSumText(DocumentText(o, "v_gridSumText"));
    g.SetShowTotal(flag(o, "v_gridShowTotal"));
    g.SetTotalText(DocumentText(o, "v_gridTotalText"));
    g.SetSumCol(DocumentInt(o, "v_gridSumCol"));
    g.SetAutoSpace(false);
    g.SetGridHeadRow(count(o, "v_gridHeadRow"));
    g.SetGridHeadHeight(length(o, "v_gridHeadheight"));
    // Column i takes element i; elements beyond the column count have no
    // column to set and are passed over.
    const json &columns = arrayMember(o, "kvoxa_gridcol", emptyArray);
    for (size_t i = 0; i < columns.size(); ++i) {
        // Every element must be an object, even one beyond the column count that is skipped.
        const json &c = elementObject(columns, i, "kvoxa_gridcol");
        if (int(i) >= g.ColCount())
            continue;
        TptGridColumn *col = g.GetColumn(int(i));
        col->SetField(DocumentText(c, "v_field"));
        col->SetCaption(DocumentText(c, "v_caption"));
        col->SetWidth(length(c, "v_width"));
        col->SetHeadAlign(DocumentInt(c, "v_headAlign"));
        col->SetDataAlign(DocumentInt(c, "v_dataAlign"));
        col->SetPrecision(DocumentInt(c, "v_precision"));
        col->SetSum(flag(c, "v_sum"));
    }
}

void readShape(const json &o, TptShape &s)
{
    s.SetShapeType(enumValue(DocumentInt(o, "v_shapeType"), 2, stLine));
}

// Shares the text source members with text items, but reads no page rows.
void readBarCode(const json &o, TptBarCode &b)
{
    readTextSource(o, b);
    b.SetSumType(DocumentInt(o, "v_textSumtype"));
    b.SetCondition(DocumentText(o, "v_textCondition"));
    b.SetDateFormat(DocumentText(o, "v_textFormat"));
    b.SetModul(DocumentInt(o, "v_barModul"));
    b.SetBarType(DocumentInt(o, "v_barType"));
    b.SetShowText(flag(o, "v_barShowText"));
    b.SetBarCheck(flag(o, "v_barCheck"));
    b.SetDisplayMode(DocumentInt(o, "v_textdisplaymode"));
    b.SetZoom(DocumentFloat(o, "v_zoom"));
    b.SetShowTextPosition(DocumentInt(o, "v_ShowTextPosition"));
    // A missing or empty colour text is black.
    const QString colour = DocumentText(o, "v_barLineColor");
    TColor c = clBlack;
    // An unparseable colour throws, and the message shows at most 40 characters of it.
    if (!colour.isEmpty() && !StringToColor(colour, c))
        throw conversionError(QStringLiteral("成员 \"v_barLineColor\" 的值 \"%1\" 不是有效的颜色").arg(colour.left(40)));
    b.SetLineColor(c);
}

// Reads the picture of `reader` when the pixels of the document's pictures
// stay within bounds; `pixels` counts them. A null image when it cannot be
// read.
QImage readPicture(QImageReader &reader, qint64 &pixels)
{
    // size() reads only the header, so an over-limit picture throws before it is decoded. With two
    // 6000×6000 pictures, the second brings the total to 72,000,000 and throws. When no size can
    // be read, nothing is counted and decoding proceeds.
    const QSize size = reader.size();
    if (size.isValid()) {
        pixels += qint64(size.width()) * size.height();
        if (pixels > kMaxDocumentPixels)
            throw LayoutDocumentError(LayoutDocumentError::Picture, QStringLiteral("文档中图片的像素总数超出范围"));
    }
    return reader.read();
}

void readImage(const json &o, TptImage &img, qint64 &pixels)
{
    img.SetPicDataSource(DocumentInt(o, "v_imageSource"));
    img.SetPicShowType(DocumentInt(o, "v_imageShowtype"));
    img.SetPicFile(DocumentText(o, "v_imagePicfile"));
    img.SetGrid(DocumentText(o, "v_imageTable"));
    img.SetField(DocumentText(o, "v_imageField"));
    img.SetPicTable(DocumentText(o, "v_imagePicTable"));
    img.SetKeyField(DocumentText(o, "v_imageKeyField"));
    img.SetPicField(DocumentText(o, "v_imagePicField"));
    img.SetPicCondition(DocumentText(o, "v_imageCondition"));

    // Source 3 is a file on disk; every other source takes an embedded Base64 JPEG. An empty
    // v_image leaves the item with no picture and raises no error.
    if (img.PicDataSource() != 3) {
        const QString text = DocumentText(o, "v_image");
        if (text.isEmpty())
            return;
        QByteArray bytes;
        if (!DecodePictureText(text, bytes))
            throw LayoutDocumentError(LayoutDocumentError::Picture,
                                      QStringLiteral("成员 \"v_image\" 不是有效的 Base64 文本"));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The format is forced to JPEG, so bytes of another format fail to read and throw.
        QImageReader reader(&buffer, "JPEG");
        const QImage picture = readPicture(reader, pixels);
        if (picture.isNull())
            throw LayoutDocumentError(LayoutDocumentError::Picture,
                                      QStringLiteral("成员 \"v_image\" 的图片不是有效的 JPEG 图像"));
        // The original bytes are kept alongside the pixels; jpegOf writes them back unchanged.
        img.SetPictureJpeg(bytes, picture);
        return;
    }
    // A picture file on the local disk: its pixels, not its bytes (nor the
    // comments and other texts the file carries), become the item's picture;
    // a file that is missing, no regular file, too large or no picture gives none.
    // Only a regular file within kMaxPictureFileBytes is read.
    QByteArray bytes;
    // Any failure here leaves the item without a picture and raises no error.
    if (ReadPictureFile(img.PicFile(), bytes)) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // No format is given, so the reader detects it from the file's bytes.
        QImageReader reader(&buffer);
        const QImage picture = readPicture(reader, pixels);
        if (!picture.isNull())
            img.SetPicture(pixelsOnly(picture));
    }
}

// Runs after the item has joined the scene and received the view scale. A throw here leaves that
// item in the tool list.
void readCommon(const json &o, TCustomTool &t, const LayoutMetrics &m)
{
    t.SetOrder(DocumentInt(o, "v_order"));
    t.SetItemVisible(flag(o, "v_itemvisable"));
    t.SetFont(TextToFont(DocumentText(o, "v_TextFont")));
    t.SetAlignment(DocumentInt(o, "v_Alignment"));
    t.SetShowBorder(flag(o, "v_ShowBorder"));

    // The pen style changes only when the member is present and lies in 0..4; otherwise the item
    // keeps its own style.
    if (member(o, "v_BorderStyle")) {
        static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DashDotLine, Qt::DashDotDotLine,
                                              Qt::DotLine};
        const int style = DocumentInt(o, "v_BorderStyle");
        if (style >= 0 && style <= 4)
            t.SetPenStyle(styles[style]);
    }
    const double penMm = length(o, "v_BorderWidth");
    // Millimetres become pixels by rounding half to even and clamping at 0. At 8 px/mm, 0.5 mm
    // gives 4, 0.3125 mm (2.5 px) gives 2, and a negative width gives 0.
    t.SetPenWidth(int(std::max<std::int64_t>(0, vemo::roundHalfEven(penMm * m.PixelPerMmX))));
    t.SetPenColor(DocumentInt(o, "v_BorderColor"));
    t.SetBrushColor(DocumentInt(o, "v_BackColor"));

    t.SetTransparent(flag(o, "v_Transparent"));
    t.SetWordWrap(flag(o, "v_WordWrap"));
    t.SetAngle(enumValue(DocumentInt(o, "v_Angle"), 3, rNone));
    // The box is in millimetres; SetPrintRectMm converts it with the given pixels per millimetre.
    const QRectF box(length(o, "v_Left"), length(o, "v_Top"), length(o, "v_Width"), length(o, "v_Height"));
    t.SetPrintRectMm(box, m.PixelPerMmX, m.PixelPerMmY);
}

// --- writing ------------------------------------------------------------------

void appendString(std::string &out, const std::string &s)
{
    // Keys are escaped by the library, with invalid UTF-8 replaced instead of throwing.
    out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Matches a compact dump, except that floats go through DocumentNumberText. Object members keep
// insertion order because the type is ordered_json.
void serialise(const json &v, std::string &out)
{
    switch (v.type()) {
    case json::value_t::object: {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, it.key());
            out += ':';
            serialise(it.value(), out);
        }
        out += '}';
        break;
    }
    case json::value_t::array: {
        out += '[';
        for (size_t i = 0; i < v.size(); ++i) {
            if (i)
                out += ',';
            serialise(v[i], out);
        }
        out += ']';
        break;
    }
    case json::value_t::number_float:
        out += DocumentNumberText(v.get<double>()).toStdString();
        break;
    default:
        out += v.dump(-1, ' ', false, json::error_handler_t::replace);
        break;
    }
}

std::string u8(const QString &s) { return s.toStdString(); }

// The inverse of the styles table in readCommon. Any other style gives -1, so v_BorderStyle is
// omitted and reading leaves the item's default style.
int borderStyleOf(Qt::PenStyle s)
{
    switch (s) {
    case Qt::SolidLine:
        return 0;
    case Qt::DashLine:
        return 1;
    case Qt::DashDotLine:
        return 2;
    case Qt::DashDotDotLine:
        return 3;
    case Qt::DotLine:
        return 4;
    default:
        return -1;
    }
}

// The JPEG bytes of an image item's picture: the data it was read with, or
// its pixels compressed at quality 90, 24-bit. The texts of the picture
// are not written: the JPEG writer would put them in as comments.
QByteArray jpegOf(const TptImage &image)
{
    // Bytes kept from reading are returned as they were, with no re-encoding.
    if (!image.PictureJpeg().isEmpty())
        return image.PictureJpeg();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    // Conversion to RGB888 makes the output 24-bit. A write failure throws a Picture error
    // carrying the writer's message.
    if (!writer.write(pixelsOnly(image.Picture().convertToFormat(QImage::Format_RGB888))))
        throw LayoutDocumentError(LayoutDocumentError::Picture,
                                  QStringLiteral("图片无法转换为 JPEG：%1").arg(writer.errorString()));
    return bytes;
}

// Each item carries the members of every kind; those of other kinds get fixed defaults: empty
// texts, 0, row and column counts of 1, modul 3 and zoom 100. `index` is the item's position in
// the tool list.
json itemObject(const TCustomTool &t, int index, const LayoutMetrics &m)
{
    json o = json::object();
    o["v_no"] = 0;
    o["v_index"] = index;
    o["v_order"] = t.Order();
    o["v_itemtype"] = int(t.ToolType());
    o["v_itemvisable"] = t.ItemVisible() ? 1 : 0;
    o["v_TextFont"] = u8(FontToText(t.Font()));
    o["v_Alignment"] = t.Alignment();
    o["v_ShowBorder"] = t.ShowBorder() ? 1 : 0;
    const int style = borderStyleOf(t.Pen().style());
    if (style >= 0)
        o["v_BorderStyle"] = style;
    // Pixels back to millimetres: a 4 px pen at 8 px/mm is written as 0.5.
    o["v_BorderWidth"] = double(t.Pen().width()) / m.PixelPerMmX;
    o["v_BorderColor"] = t.PenColor();
    o["v_BackColor"] = t.BrushColor();
    o["v_Transparent"] = t.Transparent() ? 1 : 0;
    o["v_WordWrap"] = t.WordWrap() ? 1 : 0;
    // (Left + 7) / view scale / pixels per mm and likewise, taken from the
    // pixels each bound was last set at: saving while zoomed writes what
    // saving at scale 1 writes, with no truncation of the zoom in between.
    const QRectF box = t.PrintRectMm(m.PixelPerMmX, m.PixelPerMmY);
    o["v_Left"] = box.x();
    o["v_Top"] = box.y();
    o["v_Width"] = box.width();
    o["v_Height"] = box.height();
    o["v_Angle"] = int(t.Angle());
    o["v_space"] = t.AutoSpace() ? 1 : 0;

    // Barcodes are also TptCustomText (readTextSource reads them), so they write the text members
    // too, page rows included.
    const auto *text = dynamic_cast<const TptCustomText *>(&t);
    o["v_textDataSource"] = text ? int(text->TextSource()) : 0;
    o["v_textCaption"] = text ? u8(text->Caption()) : "";
    o["v_textTable"] = text ? u8(text->Grid()) : "";
    o["v_textField"] = text ? u8(text->Field()) : "";
    o["v_textdisplaymode"] = text ? text->DisplayMode() : 0;
    o["v_textSumtype"] = text ? text->SumType() : 0;
    o["v_textPageRows"] = text ? text->PageRows() : 0;
    o["v_textCondition"] = text ? u8(text->Condition()) : "";
    o["v_textFormat"] = text ? u8(text->DateFormat()) : "";

    const auto *grid = dynamic_cast<const TptGrid *>(&t);
    o["v_gridTable"] = grid ? u8(grid->Grid()) : "";
    o["v_gridRowCount"] = grid ? grid->RowCount() : 1;
    o["v_gridColCount"] = grid ? grid->ColCount() : 1;
    o["v_gridShowHead"] = grid && grid->ShowHead() ? 1 : 0;
    o["v_gridHeadFont"] = grid ? u8(FontToText(grid->HeadFont())) : "";
    o["v_gridFullnull"] = grid && grid->Fullnull() ? 1 : 0;
    o["v_gridShowSum"] = grid && grid->ShowSum() ? 1 : 0;
    o["v_gridSumText"] = grid ? u8(grid->SumText()) : "";
    o["v_gridShowTotal"] = grid && grid->ShowTotal() ? 1 : 0;
    o["v_gridTotalText"] = grid ? u8(grid->TotalText()) : "";
    o["v_gridSumCol"] = grid ? grid->SumCol() : 0;
    o["v_gridHeadRow"] = grid ? grid->GridHeadRow() : 0;
    o["v_gridHeadheight"] = grid ? grid->GridHeadHeight() : 0;
    // Columns are written only for a positive count. Their values are strings, which DocumentText,
    // DocumentInt and length all accept when reading.
    if (grid && grid->ColCount() > 0) {
        json cols = json::array();
        for (int i = 0; i < grid->ColCount(); ++i) {
            const TptGridColumn *c = grid->GetColumn(i);
            json col = json::object();
            col["v_no"] = 0;
            // v_index repeats the item's index, and v_xh is the column's position within the grid.
            col["v_index"] = std::to_string(index);
            col["v_xh"] = std::to_string(i);
            col["v_field"] = u8(c->Field());
            col["v_caption"] = u8(c->Caption());
            col["v_width"] = u8(DocumentNumberText(c->Width()));
            col["v_headAlign"] = std::to_string(c->HeadAlign());
            col["v_dataAlign"] = std::to_string(c->DataAlign());
            col["v_precision"] = std::to_string(c->Precision());
            col["v_sum"] = c->Sum() ? "1" : "0";
            cols.push_back(std::move(col));
        }
        o["kvoxa_gridcol"] = std::move(cols);
    }

    const auto *bar = dynamic_cast<const TptBarCode *>(&t);
    o["v_barType"] = bar ? bar->BarType() : 0;
    o["v_barShowText"] = bar && bar->ShowText() ? 1 : 0;
    o["v_barCheck"] = bar && bar->BarCheck() ? 1 : 0;
    o["v_barModul"] = bar ? bar->Modul() : 3;
    // Barcodes write their zoom as a double; every other item writes the integer 100.
    if (bar)
        o["v_zoom"] = bar->Zoom();
    else
        o["v_zoom"] = 100;
    o["v_ShowTextPosition"] = bar ? bar->ShowTextPosition() : 0;
    o["v_barLineColor"] = bar ? u8(ColorToString(bar->LineColor())) : "";

    const auto *image = dynamic_cast<const TptImage *>(&t);
    // v_image appears only for image items that hold a picture; without it, reading gives no
    // embedded picture.
    if (image && !image->Picture().isNull())
        o["v_image"] = EncodePictureText(jpegOf(*image)).toStdString();
    o["v_imageShowtype"] = image ? image->PicShowType() : 0;
    o["v_imageCondition"] = image ? u8(image->PicCondition()) : "";

    const auto *shape = dynamic_cast<const TptShape *>(&t);
    o["v_shapeType"] = shape ? int(shape->ShapeType()) : 0;
    o["v_sceneHNum"] = 1;
    o["v_sceneVNum"] = 1;
    o["v_sceneArrange"] = 0;
    o["v_sceneNo"] = 0;
    return o;
}

} // namespace

// The message goes into what() as UTF-8; kind() lets callers tell failure classes apart.
LayoutDocumentError::LayoutDocumentError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

// The decimal text used for every number the document writes, and for floats read as text.
QString DocumentNumberText(double value)
{
    return vemo::Decimal::fromDouble(value).generalText();
}

QByteArray EncodePictureText(const QByteArray &bytes)
{
    // Output lines hold 76 characters, and each full line is followed by CRLF. So 100 characters
    // give 76 + CRLF + 24, and 152 give two lines, each ending in CRLF. The reservation allows 2
    // bytes per 76 characters plus slack.
    const QByteArray b64 = bytes.toBase64();
    QByteArray out;
    out.reserve(b64.size() + b64.size() / 38 + 2);
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        out += b64.mid(i, 76);
        if (i + 76 <= b64.size())
            out += "\r\n";
    }
    return out;
}

// CR and LF are dropped wherever they appear, and any non-ASCII character refuses the text.
// Decoding is strict, and `bytes` is left untouched on failure.
bool DecodePictureText(const QString &text, QByteArray &bytes)
{
    QByteArray compact;
    compact.reserve(text.size());
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n')
            continue;
        if (c.unicode() > 0x7F)
            return false;
        compact += char(c.unicode());
    }
    const auto result = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return false;
    bytes = *result;
    return true;
}

// A missing member reads as 0. JSON integers outside int32 throw rather than wrap. Floats,
// booleans and strings go through readDouble and are truncated toward zero, so "-2.7" gives -2 and
// 3e9 throws.
std::int32_t DocumentInt(const json &object, const char *key)
{
    const json *v = member(object, key);
    if (!v)
        return 0;
    double d = 0;
    switch (v->type()) {
    case json::value_t::number_integer: {
        const std::int64_t i = v->get<std::int64_t>();
        if (i >= std::numeric_limits<std::int32_t>::min() && i <= std::numeric_limits<std::int32_t>::max())
            return std::int32_t(i);
        // badValue never returns, so this case cannot fall through into the next.
        badValue(key, *v, "整数");
    }
    case json::value_t::number_unsigned: {
        const std::uint64_t u = v->get<std::uint64_t>();
        if (u <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return std::int32_t(u);
        badValue(key, *v, "整数");
    }
    default:
        d = readDouble(object, key, "整数");
        break;
    }
    d = std::trunc(d);
    if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max())
        badValue(key, *v, "整数");
    return std::int32_t(d);
}

double DocumentFloat(const json &object, const char *key)
{
    return readDouble(object, key, "数值");
}

// Numbers are accepted as text: 12 gives "12", floats go through DocumentNumberText and booleans
// give "true" or "false". Null, arrays and objects throw.
QString DocumentText(const json &object, const char *key)
{
    const json *v = member(object, key);
    if (!v)
        return QString();
    switch (v->type()) {
    case json::value_t::string:
        return QString::fromStdString(v->get<std::string>());
    case json::value_t::number_integer:
        return QString::number(v->get<std::int64_t>());
    case json::value_t::number_unsigned:
        return QString::number(v->get<std::uint64_t>());
    case json::value_t::number_float:
        return DocumentNumberText(v->get<double>());
    case json::value_t::boolean:
        return v->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        badValue(key, *v, "文本");
    }
}

json ParseLayoutText(const QString &text)
{
    const std::string utf8 = text.toStdString();
    json doc;
    {
        const NumbersInCLocale inC;
        // Exceptions are off, so a syntax error yields a discarded value instead of a throw. The
        // block ends, restoring the thread's locale, before that value is checked.
        doc = json::parse(utf8, nullptr, false);
    }
    // Valid JSON whose top level is not an object, such as an array or a number, is refused like
    // broken text.
    if (doc.is_discarded() || !doc.is_object())
        throw LayoutDocumentError(LayoutDocumentError::NoDocument, QStringLiteral("打印方案内容为空或不是有效的方案文档"));
    return doc;
}

void ReadLayoutDocument(const json &document, TprintScene &scene, const QString &moduleName, const QString &wayName,
                        const LayoutMetrics &metrics)
{
    // Static, so the references objectMember and arrayMember return stay valid.
    static const json emptyObject = json::object();
    static const json emptyArray = json::array();
    if (!document.is_object())
        throw LayoutDocumentError(LayoutDocumentError::NoDocument, QStringLiteral("打印方案内容为空或不是有效的方案文档"));

    scene.SetModuleName(moduleName);
    scene.SetWayName(wayName);
    // Set before any item is read, so each new item receives scale 1 from SetScale.
    scene.SetViewScale(1);

    // Without kvoxa_scene, every page length reads as 0 and both label counts as 1.
    const json &page = objectMember(document, "kvoxa_scene", emptyObject);
    scene.SetWidth(length(page, "v_PageWidth"));
    scene.SetHeight(length(page, "v_PageHeight"));
    scene.SetLeftMargin(length(page, "v_LeftMargin"));
    scene.SetRightMargin(length(page, "v_RightMargin"));
    scene.SetTopMargin(length(page, "v_TopMargin"));
    scene.SetBottomMargin(length(page, "v_BottomMargin"));
    scene.SetLbWidth(length(page, "v_LbWidth"));
    scene.SetLbHeight(length(page, "v_LbHeight"));
    scene.SetLbLandscape(length(page, "v_LbLandscape"));
    scene.SetLbportrait(length(page, "v_Lbportrait"));
    // A sheet has at least one label row and column.
    scene.SetLbRowCount(std::max(1, count(page, "v_LbRowCount")));
    scene.SetLbColCount(std::max(1, count(page, "v_LbColCount")));
    scene.SetOrientation(DocumentInt(page, "v_Orientation"));

    const json &items = arrayMember(document, "kvoxa_item", emptyArray);
    // The item count is checked before any item is read.
    if (items.size() > kMaxItems)
        throw conversionError(QStringLiteral("成员 \"kvoxa_item\" 的项数 %1 超出范围").arg(items.size()));
    int columns = 0;
    qint64 pixels = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const json &o = elementObject(items, i, "kvoxa_item");
        // An item whose kind-specific reading throws is freed by unique_ptr. Items read before it
        // stay in the scene's tool list.
        std::unique_ptr<TCustomTool> item;
        switch (DocumentInt(o, "v_itemtype")) {
        case ttText: {
            auto t = std::make_unique<TptText>();
            readText(o, *t);
            item = std::move(t);
            break;
        }
        case ttGrid: {
            auto g = std::make_unique<TptGrid>();
            readGrid(o, *g, columns);
            item = std::move(g);
            break;
        }
        case ttShape: {
            auto s = std::make_unique<TptShape>();
            readShape(o, *s);
            item = std::move(s);
            break;
        }
        case ttBarCode: {
            auto b = std::make_unique<TptBarCode>();
            readBarCode(o, *b);
            item = std::move(b);
            break;
        }
        case ttImage: {
            auto img = std::make_unique<TptImage>();
            readImage(o, *img, pixels);
            item = std::move(img);
            break;
        }
        default:
            // Unknown item types are passed over without error.
            continue;
        }
        // Add receives the released pointer; the item is in the list before readCommon runs.
        TCustomTool *t = item.release();
        scene.ToolList()->Add(t);
        t->SetScale(scene.ViewScale());
        readCommon(o, *t, metrics);
    }
}

// Page values are written as strings: lengths as decimal text and counts and orientation as
// integers. kvoxa_item appears only when the scene holds items, and members keep the order they
// are set in.
QByteArray WriteLayoutDocument(const TprintScene &scene, const QString &moduleName, const QString &layoutName,
                               const LayoutMetrics &metrics)
{
    json doc = json::object();
    doc["v_module"] = u8(moduleName);
    doc["v_name"] = u8(layoutName);

    json page = json::object();
    auto dec = [](double v) { return u8(DocumentNumberText(v)); };
    page["v_Orientation"] = std::to_string(scene.Orientation());
    page["v_no"] = "0";
    page["v_mainscene"] = "0";
    page["v_PageWidth"] = dec(scene.Width());
    page["v_PageHeight"] = dec(scene.Height());
    page["v_LeftMargin"] = dec(scene.LeftMargin());
    page["v_RightMargin"] = dec(scene.RightMargin());
    page["v_TopMargin"] = dec(scene.TopMargin());
    page["v_BottomMargin"] = dec(scene.BottomMargin());
    page["v_zeroprint"] = "0";
    page["v_LbWidth"] = dec(scene.LbWidth());
    page["v_LbHeight"] = dec(scene.LbHeight());
    page["v_LbLandscape"] = dec(scene.LbLandscape());
    page["v_Lbportrait"] = dec(scene.Lbportrait());
    page["v_LbRowCount"] = std::to_string(scene.LbRowCount());
    page["v_LbColCount"] = std::to_string(scene.LbColCount());
    doc["kvoxa_scene"] = std::move(page);

    const TptToolList *tools = scene.ToolList();
    if (tools->Count() > 0) {
        json items = json::array();
        for (int i = 0; i < tools->Count(); ++i)
            items.push_back(itemObject(*tools->GetItem(i), i, metrics));
        doc["kvoxa_item"] = std::move(items);
    }

    std::string out;
    // The result is the document's UTF-8 bytes, with no whitespace between tokens.
    serialise(doc, out);
    return QByteArray::fromStdString(out);
}
