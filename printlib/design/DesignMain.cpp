#include "DesignMain.h"

#include "dialogs.h"
#include "preview.h"
#include "pubUnit.h"

namespace {

std::function<std::unique_ptr<PrinterPort>()> &printerFactory()
{
    static std::function<std::unique_ptr<PrinterPort>()> factory;
    return factory;
}

} // namespace

void TFrmDesignMain::SetPrinterFactory(std::function<std::unique_ptr<PrinterPort>()> factory)
{
    printerFactory() = std::move(factory);
}

TFrmDesignMain::TFrmDesignMain(const QString &moduleName, const QString &layoutText, QWidget *parent)
    : QDialog(parent), FModuleName(moduleName), FLayoutText(layoutText)
{
    try {
        FDocument = ParseLayoutText(layoutText);
    } catch (const LayoutDocumentError &e) {
        vemo::dialogs().message(this, e.message(), QStringLiteral("提示"));
    }
    setWindowTitle(moduleName);
    RefreshPageView();
    FIsDefaultWay = true;
    LoadLayout(moduleName, QString());
}

TFrmDesignMain::~TFrmDesignMain()
{
    if (FCurView)
        FCurView->SelectList()->Clear();
    FCurView.reset(); // frees its items and clipboard
    ClearGridRecs();
}

void TFrmDesignMain::RefreshPageView()
{
    PixelPerMmX = PixelsPerMm(this, true);
    PixelPerMmY = PixelsPerMm(this, false);
    if (!FCurView) {
        FCurView = std::make_unique<TprintScene>(FModuleName, 210, 297);
        FCurView->NewScene();
    }
    setWindowTitle(FModuleName + QStringLiteral("-[") + FCurView->WayName() + QStringLiteral("]"));
}

void TFrmDesignMain::LoadLayout(const QString &moduleName, const QString &wayName)
{
    FCurView->FreeItems();
    if (FDocument) {
        try {
            ReadLayoutDocument(*FDocument, *FCurView, moduleName, wayName, Metrics());
        } catch (const LayoutDocumentError &e) {
            vemo::dialogs().message(this, e.message(), QStringLiteral("提示"));
        }
    }
    FCurView->SetIsDefaultWay(true);
    RefreshPageView();
}

namespace {

std::unique_ptr<TFrmPreview> makePreview(QWidget *owner, TprintScene *scene, const QString &layoutText)
{
    auto preview = std::make_unique<TFrmPreview>(owner, printerFactory() ? printerFactory()() : nullptr);
    preview->SetLayoutText(layoutText);
    preview->SetInit(scene);
    return preview;
}

} // namespace

void TFrmDesignMain::DoPreview()
{
    const auto preview = makePreview(this, FCurView.get(), FLayoutText);
    preview->exec();
}

void TFrmDesignMain::DoPrint(bool SelectWay, bool ShowDialog)
{
    const auto preview = makePreview(this, FCurView.get(), FLayoutText);
    preview->BeginPrint(SelectWay, ShowDialog);
}
