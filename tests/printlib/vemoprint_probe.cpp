// A test build of libvemoprint.so: the same exports, plus probes that let a
// test see through the host program what the library holds and what it
// hands to the save callback, and one that works the next designer window
// itself instead of a person.

#include "DesignMain.h"
#include "dialogs.h"
#include "modalrun.h"
#include "layoutDocument.h"
#include "pubUnit.h"
#include "vemoprint.h"
#include "zeqPrintface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>

extern "C" {

// What a designer window and its save do with the kept layout text: read it
// into a scene and hand the written document to the save callback.
// 0 when the callback was called; 1 when the text does not read, or no
// callback is set (the reason goes to stderr).
VEMOPRINT_EXPORT int VemoProbeSave()
{
    EnsureApplication();
    const PrintLibState &s = printLib();
    const LayoutMetrics metrics{96 / 25.4, 96 / 25.4};
    try {
        TprintScene scene(QString(), 210, 297);
        ReadLayoutDocument(ParseLayoutText(s.layoutText), scene, s.moduleName, QString(), metrics);
        if (SaveLayout(scene, scene.ModuleName(), QStringLiteral("模板"), metrics))
            return 0;
        std::fprintf(stderr, "vemoprint probe: no save callback\n");
    } catch (const LayoutDocumentError &e) {
        std::fprintf(stderr, "vemoprint probe: %s\n", e.what());
    }
    return 1;
}

// The next designer window is not shown to a person: a text item is drawn on
// its page with the text tool, the layout is saved, and the window closes.
// Prints "design app NAME boxes TEXTS" (the application object's name, the
// message boxes the save showed, joined by "|").
VEMOPRINT_EXPORT void VemoProbeArmDesign()
{
    vemo::setModalRunner([](QDialog *d) {
        auto *form = qobject_cast<TFrmDesignMain *>(d);
        if (!form)
            return 0;
        vemo::RecordingDialogs boxes;
        vemo::UserDialogs *previous = &vemo::dialogs();
        vemo::setDialogs(&boxes);
        form->BtnAddText->click();
        auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, QPointF(at), form->PanPrint->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(form->PanPrint, &e);
        };
        send(QEvent::MouseButtonPress, {20, 30}, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, {140, 70}, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, {140, 70}, Qt::LeftButton, Qt::NoButton);
        form->BtnSave->click();
        vemo::setDialogs(previous);
        std::printf("design app %s boxes %s\n", qPrintable(QCoreApplication::applicationName()),
                    boxes.messages().join(QLatin1Char('|')).toUtf8().constData());
        std::fflush(stdout);
        vemo::setModalRunner({});
        return 0;
    });
}

// The registry as compact JSON, valid until the next call:
// [{"name": N, "rowCount": R, "colCount": C, "cells": [[col, row, text], ...]}]
// with the cells that hold text among the first 100 rows and columns.
VEMOPRINT_EXPORT const char *VemoProbeTables()
{
    static std::string text;
    nlohmann::ordered_json tables = nlohmann::ordered_json::array();
    for (const TGridRec &rec : GridRecs()) {
        nlohmann::ordered_json cells = nlohmann::ordered_json::array();
        for (int r = 0; r < std::min(rec.Grid->RowCount(), 100); ++r)
            for (int c = 0; c < std::min(rec.Grid->ColCount(), 100); ++c)
                if (const QString v = rec.Grid->Cells(c, r); !v.isEmpty())
                    cells.push_back({c, r, v.toStdString()});
        tables.push_back({{"name", rec.Name.toStdString()},
                          {"rowCount", rec.Grid->RowCount()},
                          {"colCount", rec.Grid->ColCount()},
                          {"cells", std::move(cells)}});
    }
    text = tables.dump();
    return text.c_str();
}

} // extern "C"
