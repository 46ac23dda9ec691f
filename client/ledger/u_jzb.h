#pragma once

// The journal list of income or expense entries.

#include "ledgerlistpage.h"

// The journal record, grid, search fields, rights and methods.
vemo::ledger::LedgerListConfig JournalListConfig();

class TF_jzb : public vemo::ledger::LedgerListPage {
    Q_OBJECT
public:
    explicit TF_jzb(QWidget *parent = nullptr);

protected:
    QStringList deleteFields(int row) const override;
    QString deleteQuestion(int row) const override;
    QDialog *createEditor(int row) override;
    QString exportTitle() const override;
    void showTitles() override;
};
