#pragma once

// The receivables and payables statistics page.

#include "statspage.h"

class TF_ysyftj : public vemo::ledger::StatsPage {
    Q_OBJECT
public:
    explicit TF_ysyftj(QWidget *parent = nullptr);
};
