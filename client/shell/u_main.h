#pragma once

#include <QDateTime>
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "u_style.h"

#include <functional>
#include <optional>

class CalculatorDialog;
class NavBar;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class StyledButton;

namespace vemo {
class TitleStrip;
}

// ---- Navigation decisions (no widgets) -------------------------------------

// What a navigation item or tool asks for.
enum class NavAction {
    Income,             // "收入记账"
    Expense,            // "支出记账"
    IncomeExpenseStats, // "收支综合统计"
    Receivables,        // "应收款管理"
    Payables,           // "应付款管理"
    ReceivablesStats,   // "应收应付统计"
    HomePage,           // "账本主页"
    SubUsers,           // "子用户管理", administrators only
    AdminPassword,      // "管理员修改密码", administrators only
};

// What the item does with the rights at hand: a refusal text, or the
// page (or dialog) to open with its effects on fs2z and editjfid.
struct NavDecision {
    QString refusal;               // not empty: show it and do nothing else
    QString pageClass;             // page to open in the page area
    QString title;                 // its title
    QString dialogClass;           // administrator dialog to open
    std::optional<QString> fs2z;   // new module kind, when it changes
    bool clearEditjfid = false;
};

NavDecision DecideNavigation(NavAction action, const QStringList &rights);
// Sets fs2z and empties editjfid as the decision says.
void ApplyNavigationEffects(const NavDecision &decision);

// A page of the page area: a frameless window of the area's size when it is
// shown on its own (no parent), on white where asked.
void SetUpPageWindow(QWidget *page, bool whiteBackground);

// ---- Zoom and window arithmetic ----------------------------------------------

struct ZoomStep {
    bool change = false;       // the factor changes (and the window is restyled)
    double factor = 1.0;       // the new factor
    bool restored = false;     // shrink at 1.0 or less: "1" written, message shown
};
// Enlarge: nothing above 2.0, otherwise + 0.1 (so exactly 2.0 still grows).
// A factor of 0 or below counts as 1, as in the styling.
ZoomStep EnlargeStep(double bei);
// Shrink: at 1.0 or less the default is restored, otherwise - 0.1.
ZoomStep ShrinkStep(double bei);
// The factor as written to "myset"/"bei": 15 significant digits.
QString ZoomText(double bei);

// The maximise toggle: a window as wide as the screen returns to 1440 by 900
// (or the screen's width by its height - 50 on a narrower screen), centred;
// any other fills the screen above the task bar.
QRect MaximiseToggleGeometry(const QRect &window, const QSize &screen, int taskbarHeight);

// The clock label's text.
QString ClockText(const QDateTime &now);

// ---- The main window -------------------------------------------------------

class TF_main : public QWidget {
    Q_OBJECT
public:
    // The program creates the window before login but builds its controls
    // only when it is first shown (AtFirstShow): the login does not wait
    // for them. Until then the control members below are null; the window
    // itself is created, styled and logged as always.
    enum class Contents { Now, AtFirstShow };
    explicit TF_main(QWidget *parent = nullptr, Contents contents = Contents::Now);
    ~TF_main() override;

    void setVisible(bool visible) override;

    // Page classes that the page area can open, by class name; an empty
    // factory removes the class.
    using PageFactory = std::function<QWidget *(QWidget *parent)>;
    static void RegisterPage(const QString &pageClass, PageFactory factory);
    static bool HasPage(const QString &pageClass);

    // Runs a dialog modally; tests replace it to answer without a loop.
    using ModalRunner = std::function<int(QDialog *dialog)>;
    static void SetModalRunner(ModalRunner runner); // empty: QDialog::exec
    // Runs a dialog modally through the runner in force.
    static int RunModal(QDialog *dialog);

    vemo::TitleStrip *title = nullptr;
    QLabel *img_logo = nullptr;
    QWidget *plColorPanel1 = nullptr;
    QToolButton *img_zhiset1 = nullptr;
    QToolButton *img_zhiset = nullptr;
    QToolButton *cyAdvSpeedButton3 = nullptr;
    QToolButton *cyAdvSpeedButton2 = nullptr;
    QToolButton *cyAdvSpeedButton1 = nullptr;

    QWidget *pnl_l2 = nullptr;
    QLabel *img_user = nullptr;
    QLabel *lab_fuser = nullptr;
    QLabel *lab_fname = nullptr;
    QLabel *lab_zhangtao = nullptr;
    QLabel *lab_jzbname = nullptr;
    QToolButton *BCButtonFocus8 = nullptr;
    QScrollArea *Scro_left = nullptr;
    NavBar *JvXPBar5 = nullptr;
    NavBar *JvXPBar4 = nullptr;
    NavBar *JvXPBar3 = nullptr;
    NavBar *JvXPBar6 = nullptr;

    QLabel *img_titlepic = nullptr;
    QLabel *lab_title = nullptr;
    QWidget *pageTools = nullptr;
    QToolButton *BCButtonFocus7 = nullptr;
    QToolButton *btn_jzbnum = nullptr;
    QToolButton *BCButtonFocus2 = nullptr;
    QToolButton *BCButtonFocus3 = nullptr;
    QToolButton *BCButtonFocus4 = nullptr;
    QToolButton *BCButtonFocus9 = nullptr;

    QWidget *PnlMain = nullptr;

    QLabel *Lab_up = nullptr;
    QLabel *Lab_shouji = nullptr;
    QLabel *Lab_kefu = nullptr;
    QLabel *lab_time = nullptr;
    QLabel *img_ladong = nullptr;

    CalculatorDialog *jisuanqi = nullptr;
    QTimer *clockTimer = nullptr;
    QMenu *pop_max = nullptr;
    QAction *MenuItem7 = nullptr;
    QAction *MenuItem8 = nullptr;

    // The page shown in the page area (null when none).
    QWidget *currentPage() const { return m_page; }

    void OpenPage(const QString &pageClass, const QString &pageTitle);
    void CloseChildPages();
    void SelectNavItem(NavBar *bar, int index);

    void JvXPBar5Items0Click();
    void JvXPBar5Items1Click();
    void JvXPBar5Items2Click();
    void JvXPBar4Items0Click();
    void JvXPBar4Items1Click();
    void JvXPBar4Items5Click();
    void BCButtonFocus7Click();
    void BCButtonFocus3Click();
    void BCButtonFocus4Click();
    void btn_jzbnumClick();
    void BCButtonFocus2Click();
    void Lab_kefuClick();
    void Lab_shoujiClick();
    void JvXPBar6Items3Click();
    void Lab_upClick();
    void Lab_upRightClick();
    void img_zhiset1Click();
    void img_zhisetClick();
    void MenuItem7Click();
    void MenuItem8Click();
    void clockTick();
    void cyAdvSpeedButton1Click();
    void cyAdvSpeedButton2Click();
    void cyAdvSpeedButton3Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildContents();
    void FormCreate();
    // The account-book link and the display name: 0.88 of the font height.
    void shrinkUserNames();
    void FormShow();
    void navigate(NavAction action);
    void openUpgradeWindow(const QString &notes = QString());
    // The undo-redo pair of the zoom commands and the settings dialog.
    void restyle(double newFactor);
    void alignGrip();
    int runModal(QDialog *dialog);

    int FDownX = 0;
    int FDownY = 0;
    bool m_built = false;
    bool m_shownOnce = false;
    std::optional<DisplaySettings> m_calculatorStyle; // what the calculator was styled with
    QPointer<QWidget> m_page;
    QVBoxLayout *m_pageLayout = nullptr;
};

extern TF_main *F_main;
