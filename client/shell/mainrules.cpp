/*
 * Holds the main window's navigation and layout rules without any widgets. Page-opening actions
 * are looked up in a static rule table giving each one's needed right, refusal text, page class,
 * title and new fs2z. DecideNavigation consults that table first, then handles the two
 * administrator dialogs through right "99". The caller passes the decision to
 * ApplyNavigationEffects to change the shared fs2z and editjfid, and a refusal changes nothing.
 * The remaining helpers compute zoom steps, the maximise geometry and the clock text.
 */
#include "mainrules.h"

#include "u_data.h"
#include "u_style.h"

#include "textutil.h"

namespace {

#define S(x) QStringLiteral(x)

const QString kNoLedgerRight = S("您没有【收支记账查看权限】，请联系您的账本管理员帮你开通权限。");
const QString kNoReceivablesRight = S("您没有【应收应付查看权限】，请联系您的账本管理员帮你开通权限。");
const QString kAdminOnly = S("【该功能仅限管理员操作】，请联系您的账本管理员。");
const QString kAdminOnlyPassword = S("【该功能仅限管理员操作】，请联系您的账本管理员帮你修改密码。");

// The items that open pages.
struct PageRule {
    NavAction action;
    const char *right; // null: none needed
    const QString *refusal;
    const char *pageClass;
    QString title;
    const char *fs2z; // null: unchanged
    bool clearEditjfid;
};

// Built once, on the first call. Receivables and Payables both open TF_ysyf and differ only in
// title and fs2z. Only the two journal entries clear editjfid.
const QList<PageRule> &pageRules()
{
    static const QList<PageRule> rules = {
        {NavAction::Income, "0", &kNoLedgerRight, "TF_jzb", S("收入记账"), "sr", true},
        {NavAction::Expense, "0", &kNoLedgerRight, "TF_jzb", S("支出记账"), "zc", true},
        {NavAction::IncomeExpenseStats, "0", &kNoLedgerRight, "TF_jzbtj", S("收支统计"), "srzc", false},
        {NavAction::Receivables, "3", &kNoReceivablesRight, "TF_ysyf", S("应收款管理"), "sr", false},
        {NavAction::Payables, "3", &kNoReceivablesRight, "TF_ysyf", S("应付款管理"), "zc", false},
        {NavAction::ReceivablesStats, "3", &kNoReceivablesRight, "TF_ysyftj", S("应收应付款统计"), "ysyf", false},
        {NavAction::HomePage, nullptr, nullptr, "Tf_index", S("我的主页"), nullptr, false},
    };
    return rules;
}

} // namespace

const QList<NavBarSpec> &NavigationTable()
{
    using A = NavAction;
    static const QList<NavBarSpec> table = {
        {S("incomeExpenseBar"),
         S("日常收支记账"),
         false,
         {{S("收入记账"), S("收"), A::Income},
          {S("支出记账"), S("支"), A::Expense},
          {S("收支综合统计"), S("统"), A::IncomeExpenseStats}}},
        {S("receivablesBar"),
         S("应收应付款管理"),
         false,
         {{S("应收款管理"), S("应"), A::Receivables},
          {S("应付款管理"), S("付"), A::Payables},
          {S("应收应付统计"), S("统"), A::ReceivablesStats}}},
        {S("settingsBar"),
         S("系统设置"),
         true,
         {{S("账套切换"), S("账"), A::BookSwitch},
          {S("子用户管理"), S("用"), A::SubUsers},
          {S("管理员修改密码"), S("密"), A::AdminPassword}}},
        {S("moreBar"),
         S("更多介绍"),
         true,
         {{S("手机版下载"), S("机"), A::MobileApp},
          {S("软件升级"), S("升"), A::Upgrade},
          {S("客服中心"), S("客"), A::Service},
          {S("帮助中心"), S("帮"), A::HelpCentre}}},
    };
    return table;
}

QString HomePageTitle()
{
    return S("我的主页");
}

// The first rule matching the action decides. A missing right yields just the refusal; HomePage
// needs none. Otherwise, SubUsers and AdminPassword need right "99", and any other action returns
// an empty decision. For example, Payables with rights {"0"} lacks "3" and is refused with
// kNoReceivablesRight.
NavDecision DecideNavigation(NavAction action, const QStringList &rights)
{
    NavDecision d;
    for (const PageRule &r : pageRules()) {
        if (r.action != action)
            continue;
        if (r.right && !rights.contains(QString::fromLatin1(r.right))) {
            d.refusal = *r.refusal;
            return d;
        }
        d.pageClass = QString::fromLatin1(r.pageClass);
        d.title = r.title;
        if (r.fs2z)
            d.fs2z = QString::fromLatin1(r.fs2z);
        d.clearEditjfid = r.clearEditjfid;
        return d;
    }
    const bool admin = rights.contains(S("99"));
    if (action == NavAction::SubUsers) {
        if (admin)
            d.dialogClass = S("TF_system_son");
        else
            d.refusal = kAdminOnly;
    } else if (action == NavAction::AdminPassword) {
        if (admin)
            d.dialogClass = S("TF_sys_pwd");
        else
            d.refusal = kAdminOnlyPassword;
    }
    return d;
}

void ApplyNavigationEffects(const NavDecision &decision)
{
    if (!decision.refusal.isEmpty())
        return;
    if (decision.fs2z)
        fs2z = *decision.fs2z;
    if (decision.clearEditjfid)
        editjfid.clear();
}

// 2.0 is not above 2.0, so it still grows to 2.1, and 2.1 then stays. Shrinking from 1.0 or less
// reports restored, with no change.
ZoomStep EnlargeStep(double bei)
{
    bei = effectiveZoom(bei);
    if (bei > 2.0)
        return {false, bei, false};
    return {true, bei + 0.1, false};
}

ZoomStep ShrinkStep(double bei)
{
    bei = effectiveZoom(bei);
    if (bei <= 1.0)
        return {false, bei, true};
    return {true, bei - 0.1, false};
}

// Fifteen significant digits hide binary leftovers: 1.1 + 0.1 is 1.2000000000000002 in a double,
// but it is written as "1.2".
QString ZoomText(double bei)
{
    return QString::number(bei, 'g', 15);
}

QList<double> RestyleFactors(double oldFactor, double newFactor)
{
    return {1.0 / effectiveZoom(oldFactor), newFactor};
}

// On a 1920 by 1080 screen, a full-width window becomes 1440 by 900 at (240, 90). On a 1366 by 768
// screen it becomes 1366 by 718 at (0, 25). A narrower window fills the screen from the origin,
// minus the task bar's height.
QRect MaximiseToggleGeometry(const QRect &window, const QSize &screen, int taskbarHeight)
{
    if (window.width() == screen.width()) {
        const QSize size = screen.width() >= 1440 ? QSize(1440, 900) : QSize(screen.width(), screen.height() - 50);
        return QRect(QPoint(int(vemo::divTrunc(screen.width() - size.width(), 2)),
                            int(vemo::divTrunc(screen.height() - size.height(), 2))),
                     size);
    }
    return QRect(0, 0, screen.width(), screen.height() - taskbarHeight);
}

QString ClockText(const QDateTime &now)
{
    // The text ends with a space.
    return S("电脑时间:") + now.toString(S("yyyy-MM-dd HH:mm")) + QLatin1Char(' ');
}
