#include "ledgerpages.h"

#include "u_jzb.h"
#include "u_main.h"

void RegisterLedgerPages()
{
    TF_main::RegisterPage(QStringLiteral("TF_jzb"), [](QWidget *parent) { return new TF_jzb(parent); });
}
