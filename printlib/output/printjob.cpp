/*
 * Finds an installed printer by name and runs a print job from a finished plan. PrintPages turns
 * the request's range and content into page numbers, sets up the printer from the scene's paper
 * size and orientation and the request's copies, then draws each chosen page onto the printer's
 * painter with DrawPage. The document is always ended once it has begun.
 */
#include "printjob.h"

#include "pagerender.h"
#include "textutil.h"

#include <QPainter>

#include <algorithm>

QString FindInstalledPrinter(const QStringList &installed, const QString &name)
{
    // An empty name never matches; a match is case-insensitive and returns the installed spelling.
    if (name.isEmpty())
        return QString();
    for (const QString &p : installed)
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return QString();
}

int PrintPages(const TprintScene &scene, const PrintPlan &plan, const LayoutMetrics &design, PrinterPort &printer,
               const PrintRequest &request, const std::function<void()> &afterPage)
{
    const std::vector<int> planned = PlanPrintPages(request.fromPage, request.toPage, plan.pageCount, request.content);
    // With no page to print, no printer is set up and no document begun.
    if (planned.empty())
        return 0;

    // The current printer is selected again first, so a name that matches nothing leaves it in
    // use.
    printer.selectPrinter(printer.currentPrinter());
    const QString named = FindInstalledPrinter(printer.printerNames(), request.printerName);
    if (!named.isEmpty())
        printer.selectPrinter(named);
    // The paper size is passed in tenths of a millimetre: 210 mm becomes 2100.
    printer.setPaperSize(int(vemo::truncate(scene.Width() * 10)), int(vemo::truncate(scene.Height() * 10)));
    printer.setCopies(request.copies);
    printer.setOrientation(scene.Orientation());

    struct DocumentGuard {
        PrinterPort &p;
        ~DocumentGuard() { p.endDocument(); }
    };
    QPainter &canvas = printer.beginDocument();
    DocumentGuard guard{printer};

    int printed = 0;
    // When the printer does not make copies itself, the page loop runs once per copy; a count of 0
    // or less still gives one round.
    const int rounds = printer.printsCopies() ? 1 : std::max(1, request.copies);
    const int first = planned.front();
    const int last = planned.back();
    for (int round = 0; round < rounds; ++round) {
        std::size_t next = 0;
        // Walks every page from the first planned to the last but draws only planned ones, with
        // afterPage after each: for pages 1, 3 and 5 it steps five times per round.
        for (int page = first; page <= last; ++page) {
            if (next < planned.size() && planned[next] == page) {
                // Every page but the first of the whole job, copies included, starts a new sheet.
                if (printed > 0)
                    printer.newPage();
                const QRect area = printer.pageRect();
                DrawPage(scene, plan, page, canvas,
                         RenderContext{design, request.scalePercent / 100.0, QRect(0, 0, area.width(), area.height())});
                ++printed;
                ++next;
            }
            if (afterPage)
                afterPage();
        }
    }
    return printed;
}
