#pragma once

// The printer interface over Qt's printer: the installed printers, or a PDF
// file standing in for them.

#include "printjob.h"

#include <QPainter>
#include <QPrinter>

#include <functional>
#include <memory>

class QtPrinterPort final : public PrinterPort {
public:
    // With a file name, the only printer is a PDF file of that name.
    explicit QtPrinterPort(const QString &pdfFile = QString());
    ~QtPrinterPort() override;

    QStringList printerNames() const override;
    QString currentPrinter() const override;
    void selectPrinter(const QString &name) override;
    void setPaperSize(int widthTenthsMm, int lengthTenthsMm) override;
    void setCopies(int copies) override;
    bool printsCopies() const override;
    void setOrientation(int orientation) override;
    QPainter &beginDocument() override;
    void newPage() override;
    QRect pageRect() const override;
    void endDocument() override;

    QPrinter &printer() { return *m_printer; }

private:
    void fitPrintableArea();

    QString m_pdfFile;
    std::unique_ptr<QPrinter> m_printer;
    QPainter m_painter;
    int m_copies = 1;
};

// The printer interface the library prints through and lists printers from
// (previews, print jobs, page setup): what the factory of SetPrinterFactory
// makes, else a PDF file when the environment names one in VEMOPRINT_PDF,
// else the installed printers.
std::unique_ptr<PrinterPort> MakePrinterPort();
// Replaces Qt's printers for MakePrinterPort; an empty function restores them.
void SetPrinterFactory(std::function<std::unique_ptr<PrinterPort>()> factory);
