#pragma once

// The item property dialog: edits the properties of the scene's selected
// items, shown in millimetres, stored in pixels at the scene's view scale.

#include <QDialog>

class TprintScene;

class TFrmToolProperty : public QDialog {
    Q_OBJECT
public:
    explicit TFrmToolProperty(QWidget *parent = nullptr);
    ~TFrmToolProperty() override;

    // Stores the scene and the screen resolution and loads the first
    // selected item. Called once, before the dialog is shown.
    void SetInit(TprintScene *AScene, double APixelPerMmX, double APixelPerMmY);

    // The last Apply ran to its end.
    bool SaveCompleted() const { return FSaveCompleted; }

private:
    TprintScene *TempScene = nullptr;
    double PixelPerMmX = 96 / 25.4;
    double PixelPerMmY = 96 / 25.4;
    bool FSaveCompleted = false;
};
