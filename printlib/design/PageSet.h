#pragma once

// The page setup dialog: paper, margins, orientation and label sheet of a
// scene, and the printer the library takes by default.
//
// The logic is plain functions over PageSetupValues (the texts of the
// controls); the form copies its controls to and from them.

#include <QDialog>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class TprintScene;

// The paper list; entry 0 stands for any size not in the list.
const QStringList &PaperList();
// An entry's size: the text after the first space, cut at the next space,
// split at "×" into width and height, each read leniently. (0, 0) for an
// entry without them.
QSizeF PaperEntrySize(const QString &entry);
// The first entry from 1 on whose size equals the given one exactly; 0 when
// none does.
int FindPaper(double width, double height);

// What the controls hold, as typed.
struct PageSetupValues {
    QString paperWidth, paperHeight;
    QString leftMargin, rightMargin, topMargin, bottomMargin;
    QString lbWidth, lbHeight;
    QString gapAcross; // Edth: between labels of a row
    QString gapDown;   // Edtz: between labels of a column
    QString colCount, rowCount;
    bool autoSize = false;
    int orientation = 0;
    QString printer;
    bool defaultWay = false;
};

// The controls' texts for a scene (lengths "0.00").
PageSetupValues PageSetupFromScene(const TprintScene &scene);
// The length of a label sheet along one direction: label × count +
// (count − 1) × gap + both margins, every text read leniently.
double LabelSheetLength(const QString &label, const QString &count, const QString &gap, const QString &margin1,
                        const QString &margin2);
struct PageSetupRefusal {
    QString message;
    QString control; // object name of the control to focus
};
// OK's steps before the scene is written: label counts outside 1..1000 are
// refused; with automatic size the paper texts become the sheet's lengths
// (shortest decimal text); then a paper width or height of 0 or less is
// refused.
std::optional<PageSetupRefusal> CompletePageSetup(PageSetupValues &v);
// Writes the values into the scene (paper, margins, label sheet,
// orientation, default printer).
void ApplyPageSetup(const PageSetupValues &v, TprintScene &scene);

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

    void BtnOkClick();
    void BtnCancelClick();
    void CmbPaperChange();
    void EdtPaperWidthChange();
    void EdtPaperHeightChange();

    PageSetupValues CollectValues() const;

    // The controls, for the tests.
    QTabWidget *PageControl = nullptr;
    QComboBox *CmbPrintName = nullptr;
    QComboBox *CmbPaper = nullptr;
    QLineEdit *EdtPaperWidth = nullptr;
    QLineEdit *EdtPaperHeight = nullptr;
    QLineEdit *EdtLeftMargin = nullptr;
    QLineEdit *EdtRightMargin = nullptr;
    QLineEdit *EdtTopMargin = nullptr;
    QLineEdit *EdtBottomMargin = nullptr;
    QRadioButton *RadPortrait = nullptr;
    QRadioButton *RadLandscape = nullptr;
    QCheckBox *ChkDefaultWay = nullptr;
    QLineEdit *EdtWidth = nullptr;
    QLineEdit *EdtHeight = nullptr;
    QLineEdit *Edth = nullptr;
    QLineEdit *Edtz = nullptr;
    QLineEdit *EdtColCount = nullptr;
    QLineEdit *EdtRowCount = nullptr;
    QCheckBox *chkAuto = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();

    TprintScene *TempScene = nullptr;
    int FReturnState = 0;
    bool FDefaultWay = false;
};
