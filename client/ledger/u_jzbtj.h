#pragma once

// The income and expense statistics page.

#include "statspage.h"

class TF_jzbtj : public vemo::ledger::StatsPage {
    Q_OBJECT
public:
    explicit TF_jzbtj(QWidget *parent = nullptr);
};
