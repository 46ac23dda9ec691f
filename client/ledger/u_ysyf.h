#pragma once

// The list of receivables or payables, with their settlement.

#include "ledgerlistpage.h"

#include <QMap>

class QRadioButton;

namespace vemo::ledger {

// The settle link of a row: "还款" while the outstanding amount, in whole
// cents, is not zero.
QString SettleLinkText(double outstanding);

// The row values the settlement reads.
struct SettleRow {
    QString yid, ycom, yleixing, yxiangmu;
    double yyumoney = 0;
};

// What a click on the settle link does: refused without right "5" (no
// maker or month check), else a new journal entry linked to the record.
struct SettleHandOff {
    bool allowed = false;
    QString refusal;
    QString editjfid;
    QMap<QString, QString> boxes; // journal editor boxes to fill
    double amount = 0;            // the outstanding amount, sign unchanged
};
SettleHandOff SettlementFor(const QStringList &rights, const SettleRow &row);

} // namespace vemo::ledger

// The record, grid, search fields, rights and methods of the list.
vemo::ledger::LedgerListConfig ReceivableListConfig();

class TF_ysyf : public vemo::ledger::LedgerListPage {
    Q_OBJECT
public:
    explicit TF_ysyf(QWidget *parent = nullptr);

    // A click on the "还款" link of a row.
    void dbg_ysyfsrColumns1CellDataLinkClick(int row);

    QString FHuanqing = QStringLiteral("0");
    QRadioButton *allButton;
    QRadioButton *openButton;
    QRadioButton *settledButton;

protected:
    QStringList deleteFields(int row) const override;
    QString deleteQuestion(int row) const override;
    QDialog *createEditor(int row) override;
    QString exportTitle() const override;
    void showTitles() override;
    QStringList advancedExtraFields() const override;
};
