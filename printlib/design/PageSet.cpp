#include "PageSet.h"

TFrmPageSetup::TFrmPageSetup(QWidget *parent) : QDialog(parent) {}

TFrmPageSetup::~TFrmPageSetup() = default;

void TFrmPageSetup::SetInit(TprintScene *AScene, bool IsMain, bool IsDefaultway)
{
    Q_UNUSED(IsMain);
    TempScene = AScene;
    FDefaultWay = IsDefaultway;
}
