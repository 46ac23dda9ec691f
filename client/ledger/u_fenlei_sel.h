#pragma once

// The lookup-list picker: choose one value of a named list kept by the
// service, and add, rename and delete its values.

#include "framed_dialog.h"
#include "xhttp.h"

#include <QString>

#include <nlohmann/json.hpp>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace vemo {
class DataGrid;
class MemDataset;
}

// The opener sets the kind and title before it creates the picker, and
// reads the value after the OK result.
extern QString pickftype;
extern QString picktitle;
extern QString pickvalue;

namespace vemo::ledger {

// The keyword filter: every value for a keyword of blanks, otherwise the
// values that contain the keyword as typed (a literal match).
bool FenleiMatches(const QString &name, const QString &keyword);

// A write reply's change: "xstatus" ("add", "edit", "del" or another
// text), with "id" and "fname" where the reply has them.
struct FenleiChange {
    QString xstatus;
    QString id;
    QString fname;
};
FenleiChange ReadFenleiChange(const nlohmann::ordered_json &data);

// Applies a change to the rows held: "add" inserts the new value at the
// current position and makes it current; "edit" renames and "del" removes
// the row whose id was sent; any other status changes nothing.
void ApplyFenleiChange(MemDataset &ds, const FenleiChange &change, const QString &sentId);

} // namespace vemo::ledger

class TF_fenlei_sel : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_fenlei_sel(QWidget *parent = nullptr);
    ~TF_fenlei_sel() override;

    void Edt_keyChange();
    void btn_okClick();
    void addClick();
    void renameClick();
    void deleteClick();
    void saveClick();
    void hideSavePanel();

    void ListDone(const QString &reply);
    void ChangeDone(const QString &reply, const QString &sentId);

    // Rows shown by the filter.
    bool rowShown(int row) const;
    // The fields of the last request sent.
    const QStringList &lastRequest() const { return m_lastRequest; }

    QLineEdit *Edt_key;
    vemo::MemDataset *cds_fenlei;
    vemo::DataGrid *DBG_list;
    QPushButton *btn_add;
    QPushButton *btn_ok;
    QMenu *Pop_fenlei;
    QAction *addItem;
    QAction *renameItem;
    QAction *deleteItem;
    QFrame *Group_save;
    QLabel *saveCaption;
    QLineEdit *Edt_txt;
    QLineEdit *Edt_id;
    QPushButton *saveButton;
    QToolButton *Img_close;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void send(const QStringList &fields, const TStringEvent &done);
    void showSavePanel(const QString &caption);
    void bringToFront();

    bool m_shown = false;
    bool m_loaded = false;
    QStringList m_lastRequest;
};
