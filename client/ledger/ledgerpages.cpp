/*
 * Registers four ledger pages with the main window, each under its class name, with a factory that
 * builds that page on the parent widget the main window passes in.
 */
#include "ledgerpages.h"

#include "u_jzb.h"
#include "u_jzbtj.h"
#include "u_ysyf.h"
#include "u_main.h"
#include "u_ysyftj.h"

void RegisterLedgerPages()
{
    TF_main::RegisterPage(QStringLiteral("TF_jzb"), [](QWidget *parent) { return new TF_jzb(parent); });
    TF_main::RegisterPage(QStringLiteral("TF_jzbtj"), [](QWidget *parent) { return new TF_jzbtj(parent); });
    TF_main::RegisterPage(QStringLiteral("TF_ysyftj"), [](QWidget *parent) { return new TF_ysyftj(parent); });
    TF_main::RegisterPage(QStringLiteral("TF_ysyf"), [](QWidget *parent) { return new TF_ysyf(parent); });
}
