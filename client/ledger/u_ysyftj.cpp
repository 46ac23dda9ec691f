/*
 * A statistics page built entirely from the ReceivablesStats configuration.
 */
#include "u_ysyftj.h"

TF_ysyftj::TF_ysyftj(QWidget *parent) : StatsPage(vemo::ledger::ReceivablesStats(), parent) {}
