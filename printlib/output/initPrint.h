#pragma once

// The print dialog: printer, pages, odd or even pages, copies and scale. It
// only collects the choices; the preview runs the job with them.

#include <QDialog>
#include <QString>

class PrinterPort;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSpinBox;
class QWidget;

// A page range from..to is valid on a job of `countPages` pages when
// from >= 1, to <= countPages and to >= from.
bool PrintRangeValid(int from, int to, int countPages);
// The message for an invalid range.
QString PrintRangeMessage(int countPages);

class TFrmPrint : public QDialog {
    Q_OBJECT
public:
    // The printers come from `printers`, which outlives the dialog.
    TFrmPrint(const PrinterPort &printers, QWidget *parent = nullptr);

    // Shows or hides the way band at once, so that a caller's resize is
    // not held to the band's height.
    void SetSelectWay(bool v);
    void SetDefaultWayName(const QString &v) { FDefaultWayName = v; }
    void SetModuleName(const QString &v) { FModuleName = v; }
    void SetCountPages(int v) { FCountPages = v; }
    void SetCurPage(int v) { FCurPage = v; }

    int ReturnState() const { return FReturnState; }
    int FromPage() const { return FFromPage; }
    int ToPage() const { return FToPage; }
    int Copies() const { return FCopies; }
    int Content() const { return FContent; }
    double Scale() const { return FScale; }
    const QString &PrintName() const { return FPrintName; }
    const QString &WayName() const { return FWayName; }
    int aspect() const { return Faspect; }

    // The controls, for the tests.
    QComboBox *CmbPrintName = nullptr;
    QWidget *PnlWay = nullptr;
    QRadioButton *RdoAll = nullptr;
    QRadioButton *RdoCurrent = nullptr;
    QRadioButton *RdoGroup = nullptr;
    QLineEdit *EdtFrom = nullptr;
    QLineEdit *EdtTo = nullptr;
    QSpinBox *EdtCopies = nullptr;
    QComboBox *CmbPrint = nullptr;
    QSpinBox *EdtScale = nullptr;

    void BtnOkClick();
    void BtnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void RdoRangeClick();

    const PrinterPort &FPrinters;
    QStringList FPrinterNames;
    bool FSelectWay = false;
    QString FDefaultWayName;
    QString FModuleName;
    int FCountPages = 0;
    int FCurPage = 0;
    int FReturnState = 0;
    int FFromPage = 0;
    int FToPage = 0;
    int FCopies = 1;
    int FContent = 0;
    double FScale = 100;
    QString FPrintName;
    QString FWayName;
    int Faspect = 0;
};
