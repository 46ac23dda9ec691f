#include "ToolProperty.h"

TFrmToolProperty::TFrmToolProperty(QWidget *parent) : QDialog(parent) {}

TFrmToolProperty::~TFrmToolProperty() = default;

void TFrmToolProperty::SetInit(TprintScene *AScene, double APixelPerMmX, double APixelPerMmY)
{
    TempScene = AScene;
    PixelPerMmX = APixelPerMmX;
    PixelPerMmY = APixelPerMmY;
}
