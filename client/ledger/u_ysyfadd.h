#pragma once

// The receivable and payable editor: one record, new or changed.

#include "entryeditor.h"

// The attachment list stored with the record being edited; set by the list.
extern QString ypicfiles;

namespace vemo::ledger {

// The six checks of the editor, in their order.
QList<EntryCheck> ReceivableChecks();

// What a save sends, as the editor holds it.
struct ReceivableRecord {
    QString yid, ydate, ylastdate, yxiangmu, ycom, yleixing, yother1, ypeople;
    double amount = 0; // sent as it stands for both sides
    QString fs2z, fjzb, fname, ypicjson, token, t;
    QString editid;    // empty: a new record
};

// The save lines in their order: no "jfid", no amount change.
QStringList ReceivableSaveLines(const ReceivableRecord &r);

} // namespace vemo::ledger

vemo::ledger::EntryEditorConfig ReceivableEditorConfig();

class Tf_ysyfadd : public vemo::ledger::EntryEditor {
    Q_OBJECT
public:
    explicit Tf_ysyfadd(QWidget *parent = nullptr);

protected:
    QStringList saveLines() const override;
    void FormShow() override;

private:
    void FormCreate();

    QString m_editid;
};
