#pragma once

// The designer window. This version holds what the preview and the print
// exports need of it: the layout read from the text of the last SetInit
// into its scene, and the preview and print commands over that scene. The
// window's own controls (page panel, tools, rulers, property and page
// dialogs) plug in here.

#include "layoutDocument.h"
#include "printjob.h"
#include "ttext.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class TFrmDesignMain : public QDialog {
    Q_OBJECT
public:
    // FormCreate: parses the layout text, creates the scene and loads the
    // layout with an empty way name. A text that holds no document, or one
    // that does not read, is reported in a message box; the window opens
    // in any case.
    TFrmDesignMain(const QString &moduleName, const QString &layoutText, QWidget *parent = nullptr);
    // FormDestroy: frees the items and every registered table.
    ~TFrmDesignMain() override;

    // The preview of the scene, modal.
    void DoPreview();
    // Prints the scene through a preview that is not shown. Errors of the
    // job pass on.
    void DoPrint(bool SelectWay, bool ShowDialog);

    void LoadLayout(const QString &moduleName, const QString &wayName);
    void RefreshPageView();

    TprintScene *CurView() { return FCurView.get(); }
    LayoutMetrics Metrics() const { return {PixelPerMmX, PixelPerMmY}; }
    bool IsDefaultWay() const { return FIsDefaultWay; }

    // Where the previews get their printer interface; Qt's when unset.
    static void SetPrinterFactory(std::function<std::unique_ptr<PrinterPort>()> factory);

private:
    QString FModuleName;
    QString FLayoutText;
    std::optional<nlohmann::ordered_json> FDocument;
    std::unique_ptr<TprintScene> FCurView;
    double PixelPerMmX = 96 / 25.4;
    double PixelPerMmY = 96 / 25.4;
    bool FIsDefaultWay = false;
};
