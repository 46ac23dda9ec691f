#pragma once

// The main window's rules without widgets: what each navigation item does
// with the rights at hand, the navigation bars as one table, the zoom steps,
// the maximise toggle's geometry and the clock text.

#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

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
    BookSwitch,         // "账套切换": the account-book window
    MobileApp,          // "手机版下载"
    Upgrade,            // "软件升级"
    Service,            // "客服中心"
    HelpCentre,         // "帮助中心": the maker's site
};

// One item of a navigation bar and the bar itself, top to bottom.
struct NavItemSpec {
    QString caption;
    QString glyph; // the letter drawn on its picture
    NavAction action;
};
struct NavBarSpec {
    QString name; // object name
    QString caption;
    bool collapsed = false; // at start
    QList<NavItemSpec> items;
};

// The four navigation bars of the left column.
const QList<NavBarSpec> &NavigationTable();

// What an action does with the rights at hand: a refusal text, or the
// page (or dialog) to open with its effects on fs2z and editjfid. Actions
// that are neither pages nor administrator dialogs decide nothing.
struct NavDecision {
    QString refusal;             // not empty: show it and do nothing else
    QString pageClass;           // page to open in the page area
    QString title;               // its title
    QString dialogClass;         // administrator dialog to open
    std::optional<QString> fs2z; // new module kind, when it changes
    bool clearEditjfid = false;
};

NavDecision DecideNavigation(NavAction action, const QStringList &rights);
// Sets fs2z and empties editjfid as the decision says.
void ApplyNavigationEffects(const NavDecision &decision);

// The home page's title.
QString HomePageTitle();

// ---- Zoom -------------------------------------------------------------------

struct ZoomStep {
    bool change = false;   // the factor changes (and the window is restyled)
    double factor = 1.0;   // the new factor
    bool restored = false; // shrink at 1.0 or less: "1" written, message shown
};
// Enlarge: nothing above 2.0, otherwise + 0.1 (so exactly 2.0 still grows).
// A factor of 0 or below counts as 1, as in the styling.
ZoomStep EnlargeStep(double bei);
// Shrink: at 1.0 or less the default is restored, otherwise - 0.1.
ZoomStep ShrinkStep(double bei);
// The factor as written to "myset"/"bei": 15 significant digits.
QString ZoomText(double bei);
// The factors a restyle applies in turn: the undo (1 / old) and the new one.
QList<double> RestyleFactors(double oldFactor, double newFactor);

// ---- Window -------------------------------------------------------------------

// The maximise toggle: a window as wide as the screen returns to 1440 by 900
// (or the screen's width by its height - 50 on a narrower screen), centred;
// any other fills the screen above the task bar.
QRect MaximiseToggleGeometry(const QRect &window, const QSize &screen, int taskbarHeight);

// The clock label's text.
QString ClockText(const QDateTime &now);
