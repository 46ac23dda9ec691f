/*
 * Implements the printer interface over QPrinter in one of two modes fixed at construction: with a
 * PDF file name the file is the only printer and printer selection is ignored, otherwise the
 * installed printers are used and the chosen name is kept for the whole process. Paper size and
 * orientation each refit the margins to the device's printable area. beginDocument opens the
 * port's one painter on the printer, newPage moves to the next sheet, and endDocument or the
 * destructor closes it. MakePrinterPort returns the test factory's port when one is set, else a
 * port built from the VEMOPRINT_PDF variable.
 */
#include "qtprinter.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinterInfo>

namespace {

// The printer chosen last in this process, as the platform keeps it.
QString &chosenPrinter()
{
    // A function-local static, so every port in the process sees the same name; it stays empty
    // until currentPrinter or selectPrinter fills it.
    static QString name;
    return name;
}

} // namespace

QtPrinterPort::QtPrinterPort(const QString &pdfFile)
    : m_pdfFile(pdfFile), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    if (!m_pdfFile.isEmpty()) {
        m_printer->setOutputFormat(QPrinter::PdfFormat);
        m_printer->setOutputFileName(m_pdfFile);
    }
}

QtPrinterPort::~QtPrinterPort()
{
    if (m_painter.isActive())
        m_painter.end();
}

QStringList QtPrinterPort::printerNames() const
{
    if (!m_pdfFile.isEmpty())
        return {m_pdfFile};
    return QPrinterInfo::availablePrinterNames();
}

QString QtPrinterPort::currentPrinter() const
{
    if (!m_pdfFile.isEmpty())
        return m_pdfFile;
    // The default printer is looked up only when nothing has been chosen yet.
    if (chosenPrinter().isEmpty())
        chosenPrinter() = QPrinterInfo::defaultPrinterName();
    return chosenPrinter();
}

void QtPrinterPort::selectPrinter(const QString &name)
{
    // In file mode the file stays the only printer, so a selection changes nothing.
    if (!m_pdfFile.isEmpty())
        return;
    chosenPrinter() = name;
    m_printer->setPrinterName(name);
}

void QtPrinterPort::setPaperSize(int widthTenthsMm, int lengthTenthsMm)
{
    // Tenths of a millimetre become millimetres, so 2100 by 2970 gives a 210 by 297 mm sheet;
    // ExactMatch keeps that size as given instead of matching it to a nearby named size.
    const QPageSize size(QSizeF(widthTenthsMm / 10.0, lengthTenthsMm / 10.0), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    m_printer->setPageSize(size);
    // The least margins depend on the paper, so they are refitted after every size change.
    fitPrintableArea();
}

void QtPrinterPort::fitPrintableArea()
{
    // The device reports its printable area for the paper as the layout's
    // least margins (none for a file or a borderless printer); the sheet's
    // origin is put there, as a printer's canvas starts at its printable area.
    const QPageLayout layout = m_printer->pageLayout();
    m_printer->setPageMargins(layout.minimumMargins(), layout.units());
}

void QtPrinterPort::setCopies(int copies)
{
    // A count below 1, such as 0 or a negative one, is stored and sent as 1.
    m_copies = std::max(1, copies);
    m_printer->setCopyCount(m_copies);
}

bool QtPrinterPort::printsCopies() const
{
    return m_printer->supportsMultipleCopies(); // not a PDF file
}

void QtPrinterPort::setOrientation(int orientation)
{
    m_printer->setPageOrientation(orientation == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
    // The printable area of the turned sheet.
    m_printer->setPageSize(m_printer->pageLayout().pageSize());
    // Refitted after the turn, so the printable area matches the turned sheet.
    fitPrintableArea();
}

QPainter &QtPrinterPort::beginDocument()
{
    // Failing to open the painter throws, with a message naming the printer or, in file mode, the
    // file.
    if (!m_painter.begin(m_printer.get()))
        throw PrintJobError(m_pdfFile.isEmpty()
                                ? QStringLiteral("打印机 %1 无法开始打印").arg(m_printer->printerName())
                                : QStringLiteral("无法写入文件 %1").arg(m_pdfFile));
    return m_painter;
}

void QtPrinterPort::newPage()
{
    if (!m_printer->newPage())
        throw PrintJobError(QStringLiteral("打印机无法换页"));
}

QRect QtPrinterPort::pageRect() const
{
    return m_printer->pageLayout().paintRectPixels(m_printer->resolution());
}

void QtPrinterPort::endDocument()
{
    // Does nothing when no document is open, so it may run after an error or before the
    // destructor.
    if (m_painter.isActive())
        m_painter.end();
}

namespace {

std::function<std::unique_ptr<PrinterPort>()> &printerFactory()
{
    // Empty until SetPrinterFactory installs one, so MakePrinterPort uses Qt's printers.
    static std::function<std::unique_ptr<PrinterPort>()> factory;
    return factory;
}

} // namespace

std::unique_ptr<PrinterPort> MakePrinterPort()
{
    if (printerFactory())
        return printerFactory()();
    // An unset or empty variable gives an empty name, which selects the installed printers.
    return std::make_unique<QtPrinterPort>(qEnvironmentVariable("VEMOPRINT_PDF"));
}

void SetPrinterFactory(std::function<std::unique_ptr<PrinterPort>()> factory)
{
    printerFactory() = std::move(factory);
}
