#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "mainrules.h"
#include "u_style.h"

#include <functional>
#include <optional>

class QDialog;

class CalculatorDialog;
class NavBar;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QToolButton;
class QBoxLayout;
class QVBoxLayout;
class StyledButton;

namespace vemo {
class TitleStrip;
}

// A page of the page area: a frameless window of the area's size when it is
// shown on its own (no parent), on white where asked.
void SetUpPageWindow(QWidget *page, bool whiteBackground);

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
    // factory removes the class. The ledger registers its pages at start-up
    // (it builds on the shell); a class that is not registered opens as a
    // page that fails: its title over an empty page area.
    using PageFactory = std::function<QWidget *(QWidget *parent)>;
    static void RegisterPage(const QString &pageClass, PageFactory factory);

    vemo::TitleStrip *title = nullptr;
    QLabel *img_logo = nullptr;
    QWidget *plColorPanel1 = nullptr;
    QToolButton *img_zhiset1 = nullptr;
    QToolButton *img_zhiset = nullptr;
    QToolButton *minimiseButton = nullptr;
    QToolButton *maximiseButton = nullptr;
    QToolButton *closeButton = nullptr;

    QWidget *pnl_l2 = nullptr;
    QLabel *img_user = nullptr;
    QLabel *lab_fuser = nullptr;
    QLabel *lab_fname = nullptr;
    QLabel *lab_zhangtao = nullptr;
    QLabel *lab_jzbname = nullptr;
    QToolButton *bookSwitchButton = nullptr;
    QScrollArea *Scro_left = nullptr;
    NavBar *incomeExpenseBar = nullptr;
    NavBar *receivablesBar = nullptr;
    NavBar *settingsBar = nullptr;
    NavBar *moreBar = nullptr;

    QLabel *img_titlepic = nullptr;
    QLabel *lab_title = nullptr;
    QWidget *pageTools = nullptr;
    QToolButton *homeButton = nullptr;
    QToolButton *btn_jzbnum = nullptr;
    QToolButton *calculatorButton = nullptr;
    QToolButton *subUsersButton = nullptr;
    QToolButton *passwordButton = nullptr;
    QToolButton *serviceButton = nullptr;

    QWidget *PnlMain = nullptr;

    QLabel *Lab_up = nullptr;
    QLabel *Lab_shouji = nullptr;
    QLabel *Lab_kefu = nullptr;
    QLabel *lab_time = nullptr;
    QLabel *img_ladong = nullptr;

    CalculatorDialog *jisuanqi = nullptr;
    QTimer *clockTimer = nullptr;
    QMenu *pop_max = nullptr;
    QAction *enlargeItem = nullptr;
    QAction *shrinkItem = nullptr;

    // The page shown in the page area (null when none).
    QWidget *currentPage() const { return m_page; }

    void OpenPage(const QString &pageClass, const QString &pageTitle);
    void CloseChildPages();
    void SelectNavItem(NavBar *bar, int index);

    void incomeClick();
    void expenseClick();
    void incomeExpenseStatsClick();
    void receivablesClick();
    void payablesClick();
    void receivablesStatsClick();
    void homeClick();
    void subUsersClick();
    void passwordClick();
    void btn_jzbnumClick();
    void calculatorClick();
    void Lab_kefuClick();
    void Lab_shoujiClick();
    void helpCentreClick();
    void Lab_upClick();
    void Lab_upRightClick();
    void img_zhiset1Click();
    void img_zhisetClick();
    void enlargeClick();
    void shrinkClick();
    void clockTick();
    void closeClick();
    void maximiseClick();
    void minimiseClick();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Runs what a navigation item or tool asks for.
    void runNavAction(NavAction action);

private:
    // The window's parts, each built by its own builder.
    void buildContents();
    void buildTitleStrip(QBoxLayout *outer);
    void buildUserPanel(QWidget *left, QBoxLayout *column);
    void buildNavigation(QWidget *left, QBoxLayout *column);
    void buildPageHeader(QBoxLayout *right);
    void buildFooter(QBoxLayout *outer);
    void buildTools();
    void wire();
    void FormCreate();
    // The account-book link and the display name: 0.88 of the font height.
    void shrinkUserNames();
    void FormShow();
    void navigate(NavAction action);
    void openUpgradeWindow(const QString &notes = QString());
    // Opens the upgrade offer from the event loop, once.
    void offerUpgradeLater();
    // The undo-redo pair of the zoom commands and the settings dialog; the
    // user panel's names keep their smaller font.
    void restyle(double newFactor);
    void alignGrip();
    // Writes the factor to "myset"/"bei"; a failed write is reported.
    void writeZoom(const QString &factor);

    int FDownX = 0;
    int FDownY = 0;
    bool m_built = false;
    bool m_shownOnce = false;
    bool m_offerUpgrade = false;                      // the offer waits for the window to be on the screen
    std::optional<DisplaySettings> m_calculatorStyle; // what the calculator was styled with
    QPointer<QWidget> m_page;
    QVBoxLayout *m_pageLayout = nullptr;
    QList<NavBar *> m_bars; // in the order of the navigation table
};

extern TF_main *F_main;
