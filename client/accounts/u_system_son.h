/*
 * Declares the sub-user dialog, whose buttons, grid, dataset and the click and reply handlers the
 * constructor connects are all public.
 */
#pragma once

#include "accountforms.h"
#include "framed_dialog.h"

class QPushButton;

namespace vemo {
class DataGrid;
class MemDataset;
}

// The administrator's list of sub-users with add, change and delete.
class TF_system_son : public FramedDialog {
    Q_OBJECT
public:
    explicit TF_system_son(QWidget *parent = nullptr);

    QPushButton *btn_add;
    QPushButton *btn_edit;
    QPushButton *btn_del;
    vemo::DataGrid *DBG_user;
    vemo::MemDataset *cds_user;

    void btn_addClick();
    void btn_editClick();
    void btn_delClick();
    void DBG_userTitleClick();
    void DBG_userCellClick();
    void DBG_userDblClick();
    void ListDone(const QString &reply);
    void DeleteDone(const QString &reply);

    // True when the last click on the grid was on its header; a cell click clears it.
    bool titleClicked() const { return m_titleClicked; }
    // Sends "wkuser.getusers".
    void LoadList();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    // Index of the first row whose field equals value, or -1.
    int rowWith(const QString &field, const QVariant &value) const;

    bool m_titleClicked = false;
    QString m_deleting; // login name of the deletion under way
};
