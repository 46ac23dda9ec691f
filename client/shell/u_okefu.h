#pragma once

#include "framed_dialog.h"

class QGroupBox;
class QLabel;

// The customer-service window: a chat code, a link to the service's chat
// page and the service notes.
class TF_okefu : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_okefu(QWidget *parent = nullptr);

    QLabel *img_code = nullptr;
    QLabel *lab_code = nullptr;
    QLabel *lab_link = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QLabel *lab_notes = nullptr;

private:
    void FormCreate();
};
