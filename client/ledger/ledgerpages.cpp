#include "ledgerpages.h"

#include "u_jzb.h"
#include "u_ysyf.h"
#include "u_main.h"

void RegisterLedgerPages()
{
    TF_main::RegisterPage(QStringLiteral("TF_jzb"), [](QWidget *parent) { return new TF_jzb(parent); });
    TF_main::RegisterPage(QStringLiteral("TF_ysyf"), [](QWidget *parent) { return new TF_ysyf(parent); });
}
