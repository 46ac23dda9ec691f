#pragma once

// Barcode pictures drawn onto any QPainter (screen, image, PDF, printer).
// The picture is laid out in its own pixels (module widths from Modul and the
// ratio, margins, bands and readable text) and mapped onto the target
// rectangle with a quarter turn and a stretch; bars are filled as exact
// rectangles, so they stay sharp at any device resolution.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

// How one barcode is drawn: the settings of the barcode control.
struct BarcodeLook {
    int barType = 14;          // symbology number as stored ("v_barType"), 0..22
    bool checksum = false;     // the optional check characters
    int modul = 1;             // narrowest element, picture pixels; 1..49, others keep 1
    double ratio = 2.0;        // wide-to-narrow ratio (adjusted per symbology)
    int rotation = 0;          // 0 none, 1 quarter turn anticlockwise, 2 half, 3 clockwise
    bool showText = true;      // readable text under the bars
    bool transparent = false;  // leave the background out
    QColor lineColor = Qt::black;
    QColor color = Qt::white;  // background
    QFont font;                // readable text; its pixel size is in picture pixels
    QColor textColor = Qt::black;
    int lineHeight = 35;       // bar height, picture pixels
    int lineTop = 5;           // empty band above the bars
    int borderWidth = 5;       // side margin
};

struct BarcodeDrawResult {
    bool drawn = false; // false: refused, or nothing encodable (a marked empty box was drawn)
    QString error;      // why not, e.g. "TFlatBarcode:Code93 bad Data <A#B>"
    QString refusal;    // a symbol that cannot be printed: nothing was drawn
};

// Draws `text` as the barcode `look` describes, stretched over `target`
// (device pixels of the painter). A symbol that cannot be printed draws
// nothing and says why in `refusal`: a value longer than its kind encodes
// (MaxBarcodeTextLength, decided before any encoding), or modules narrower
// than one device pixel once the picture is stretched over `target`. An error draws a crossed empty box over the target
// and is handed once per distinct message to the error reporter.
BarcodeDrawResult DrawBarcode(QPainter &painter, const QRect &target, const BarcodeLook &look, const QString &text);

// Size in picture pixels of the unturned picture (before any stretch);
// empty when the text cannot be encoded.
QSize BarcodePictureSize(const BarcodeLook &look, const QString &text);

// Where drawing errors go: each distinct message once per process. The
// default writes a warning to the log. Returns the previous reporter.
using BarcodeErrorReporter = std::function<void(const QString &message)>;
BarcodeErrorReporter SetBarcodeErrorReporter(BarcodeErrorReporter reporter);
