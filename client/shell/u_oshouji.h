#pragma once

#include "framed_dialog.h"

class QGroupBox;
class QLabel;

// The mobile editions window: download codes of the Android edition and of
// the mini program.
class TF_oshouji : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_oshouji(QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QLabel *img_android = nullptr;
    QLabel *lab_android = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QLabel *img_miniapp = nullptr;
    QLabel *lab_miniapp = nullptr;

private:
    void FormCreate();
};
