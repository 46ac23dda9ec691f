/*
 * Builds the income and expense statistics page from the shared stats page and its
 * IncomeExpenseStats setup.
 */
#include "u_jzbtj.h"

TF_jzbtj::TF_jzbtj(QWidget *parent) : StatsPage(vemo::ledger::IncomeExpenseStats(), parent) {}
