#pragma once

// The journal entry editor: one income or expense entry, new or changed.

#include "entryeditor.h"

// The attachment list stored with the row being edited; set by the list.
extern QString jpicfiles;

// The boxes, panels, checks and texts of the journal editor.
vemo::ledger::EntryEditorConfig JournalEditorConfig();

class Tf_jzbadd : public vemo::ledger::EntryEditor {
    Q_OBJECT
public:
    explicit Tf_jzbadd(QWidget *parent = nullptr);

    // The amount the box held when the editor was shown.
    double amountShown() const { return m_amountShown; }

protected:
    QStringList saveLines() const override;
    void FormShow() override;

private:
    void FormCreate();

    QString m_editid;
    QString m_jfid;
    double m_amountShown = 0;
};
