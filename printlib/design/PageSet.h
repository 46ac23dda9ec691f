#pragma once

// The page setup dialog: paper, margins, orientation and label sheet of a
// scene, and the printer the library takes by default.

#include <QDialog>

class TprintScene;

class TFrmPageSetup : public QDialog {
    Q_OBJECT
public:
    explicit TFrmPageSetup(QWidget *parent = nullptr);
    ~TFrmPageSetup() override;

    // Fills the controls from the scene; IsMain has no effect.
    void SetInit(TprintScene *AScene, bool IsMain, bool IsDefaultway);

    // 1 once OK wrote the scene, 0 otherwise.
    int ReturnState() const { return FReturnState; }
    // The default-way choice at OK.
    bool DefaultWay() const { return FDefaultWay; }

private:
    TprintScene *TempScene = nullptr;
    int FReturnState = 0;
    bool FDefaultWay = false;
};
