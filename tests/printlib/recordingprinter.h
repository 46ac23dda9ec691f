/*
 * Stands in for a real printer behind PrinterPort. It keeps every setting in public fields and
 * appends "select", "begin", "newPage" and "end" to calls. It paints each sheet into a fresh white
 * image sized from the paper size and orientation that were set before the sheet began. One
 * QPainter moves from image to image, so beginDocument, newPage and endDocument must come in that
 * order. ForwardingPrinter passes each call to a RecordingPrinter held by reference, so that
 * RecordingPrinter must outlive the forwarder.
 */
#pragma once

// A printer for tests: records what the job asks of it and paints every
// sheet into an image of its page size at a fixed resolution.

#include "printjob.h"

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <memory>
#include <vector>

class RecordingPrinter final : public PrinterPort {
public:
    explicit RecordingPrinter(QStringList installed = {QStringLiteral("Office")}, int dpi = 96)
        : installed(std::move(installed)), dpi(dpi)
    {
        // The first installed name becomes the current printer; an empty list leaves current
        // empty.
        if (!this->installed.isEmpty())
            current = this->installed.front();
    }

    QStringList printerNames() const override { return installed; }
    QString currentPrinter() const override { return current; }
    void selectPrinter(const QString &name) override
    {
        current = name;
        calls << QStringLiteral("select ") + name;
    }
    void setPaperSize(int w, int l) override
    {
        paperWidth = w;
        paperLength = l;
    }
    void setCopies(int c) override { copies = c; }
    bool printsCopies() const override { return makesCopies; }
    void setOrientation(int o) override { orientation = o; }
    QPainter &beginDocument() override
    {
        // This throws before anything is counted or logged, so a failed begin leaves documents,
        // calls and sheets as they were.
        if (failBegin)
            throw PrintJobError(QStringLiteral("printer offline"));
        ++documents;
        calls << QStringLiteral("begin");
        startSheet();
        return painter;
    }
    void newPage() override
    {
        // A QPainter paints on one device at a time, so it must end on the finished sheet before
        // startSheet begins it on the next image.
        painter.end();
        calls << QStringLiteral("newPage");
        startSheet();
    }
    // Before any sheet exists this is an empty rectangle.
    QRect pageRect() const override { return sheets.empty() ? QRect() : sheets.back().rect(); }
    void endDocument() override
    {
        // The guard lets endDocument run when no sheet is being painted.
        if (painter.isActive())
            painter.end();
        calls << QStringLiteral("end");
    }

    QStringList installed;
    QString current;
    int dpi;
    // orientation -1 and copies 0 mean the job never set them.
    int paperWidth = 0, paperLength = 0, copies = 0, orientation = -1, documents = 0;
    bool failBegin = false;
    bool makesCopies = true;
    QStringList calls;
    std::vector<QImage> sheets;

private:
    void startSheet()
    {
        // The paper size is divided by 10 and then scaled by pixels per millimetre. For example, a
        // width of 2100 at 96 dpi gives 210 × 3.7795, which truncates to 793 pixels.
        const double ppm = dpi / 25.4;
        int w = int(paperWidth / 10.0 * ppm), h = int(paperLength / 10.0 * ppm);
        // Orientation 1 swaps the sides, so the image is wider than tall for portrait paper sizes.
        if (orientation == 1)
            std::swap(w, h);
        // A paper size that was never set gives 0, and the clamp still yields a valid 1×1 image.
        sheets.emplace_back(std::max(1, w), std::max(1, h), QImage::Format_RGB32);
        QImage &img = sheets.back();
        // At 96 dpi this is 96 / 0.0254 = 3779.5, which rounds to 3780 dots per metre, so the
        // painted device reports the same resolution.
        img.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
        img.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
        img.fill(Qt::white);
        painter.begin(&img);
    }
    QPainter painter;
};

// A printer that hands every call to a recording printer the test keeps, so
// that what a job did can be read after its owner freed this one.
class ForwardingPrinter : public PrinterPort {
public:
    explicit ForwardingPrinter(RecordingPrinter &inner) : inner(inner) { }
    QStringList printerNames() const override { return inner.printerNames(); }
    QString currentPrinter() const override { return inner.currentPrinter(); }
    void selectPrinter(const QString &n) override { inner.selectPrinter(n); }
    void setPaperSize(int w, int l) override { inner.setPaperSize(w, l); }
    void setCopies(int c) override { inner.setCopies(c); }
    bool printsCopies() const override { return inner.printsCopies(); }
    void setOrientation(int o) override { inner.setOrientation(o); }
    QPainter &beginDocument() override { return inner.beginDocument(); }
    void newPage() override { inner.newPage(); }
    QRect pageRect() const override { return inner.pageRect(); }
    void endDocument() override { inner.endDocument(); }

    // Not owned: the test keeps the recording printer and reads it after the job frees this
    // forwarder.
    RecordingPrinter &inner;
};
