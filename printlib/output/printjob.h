#pragma once

// The print job: the pages of a scene sent to a printer through a small
// printer interface (Qt's printer in the library, a recording one in tests).

#include "layoutDocument.h"
#include "paging.h"
#include "ttext.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

class QPainter;

// An error of the printing platform; what() is UTF-8.
class PrintJobError : public std::runtime_error {
public:
    explicit PrintJobError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class PrinterPort {
public:
    virtual ~PrinterPort() = default;
    // Installed printers in the platform's order.
    virtual QStringList printerNames() const = 0;
    // The printer currently chosen: the system's default at first use.
    virtual QString currentPrinter() const = 0;
    // Makes an installed printer (exact name) the current one.
    virtual void selectPrinter(const QString &name) = 0;
    // A user paper size for the next document, tenths of a millimetre.
    virtual void setPaperSize(int widthTenthsMm, int lengthTenthsMm) = 0;
    virtual void setCopies(int copies) = 0;
    // Whether the printer makes the copies itself; when not, the job sends
    // the pages once per copy.
    virtual bool printsCopies() const { return true; }
    // 0 portrait, 1 landscape.
    virtual void setOrientation(int orientation) = 0;
    // Starts the document; the painter draws the first sheet. Throws
    // PrintJobError.
    virtual QPainter &beginDocument() = 0;
    virtual void newPage() = 0;
    // The printable area in device pixels, from the painter's origin.
    virtual QRect pageRect() const = 0;
    virtual void endDocument() = 0;
};

struct PrintRequest {
    int fromPage = 0;  // 0 and 0: every page
    int toPage = 0;
    QString printerName;
    double scalePercent = 100;
    int content = 0; // 0 all, 1 odd, 2 even pages
    int copies = 1;
};

// The printer of that name among the installed ones, compared without
// regard to case; empty for none.
QString FindInstalledPrinter(const QStringList &installed, const QString &name);

// Prints the requested pages of `plan`: printer, user paper of the scene's
// size, copies, orientation, then a sheet per page (a new sheet before every
// page but the first), each drawn at the request's scale into the printable
// area. `afterPage` runs after every page number of the range,
// printed or skipped. A printer that makes no copies of its own gets the
// pages once per copy, in order. Starts no document when no page is planned. The
// document is ended also after an error, which passes on. Returns the pages
// printed.
int PrintPages(const TprintScene &scene, const PrintPlan &plan, const LayoutMetrics &design, PrinterPort &printer,
               const PrintRequest &request, const std::function<void()> &afterPage = {});
