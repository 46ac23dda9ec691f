#pragma once

// The ledger list page: the base of the journal list and the receivables
// and payables list. A concrete list describes its record, grid, search
// fields, texts, rights and methods (LedgerListConfig) and supplies the few
// steps that differ (delete request, editor hand-off).

#include "conditionpanel.h"
#include "dataset.h"
#include "datagrid.h"
#include "ledgerlist.h"
#include "xhttp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

#include <utility>

class QAction;
class QDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vemo::ledger {

class ButtonEdit;
class DateBox;

// What a concrete list is made of.
// One grid column of a list description.
GridColumn ListColumn(const char *field, const QString &title, int width, bool visible = true);

// The open module is the income side ("sr"): income, or receivables.
bool IncomeSide();

struct LedgerListConfig {
    QString pageName;      // object name of the page
    QString datasetName;   // "cds_jzbsr"
    QString gridName;      // "dbg_jzbsr"; names its section in "gridset.ini"
    QList<std::pair<QString, FieldType>> fields; // the record, in order
    // Adds calculated fields after the stored ones (a settle link), if any.
    std::function<void(MemDataset &)> addCalculatedFields;
    QList<GridColumn> columns;                   // the grid, in order
    QString dateField;     // the column whose title toggles the sort order
    QString numberField;   // the column that the menu shows or hides
    QString numberPrefix;  // of the document numbers the editor makes
    QString numberMenuText;
    QString listMethod;    // "Wjzblist.getListpage"
    ConditionPanelConfig panel;
    ListRights rights;
    QString sumCaption = QStringLiteral("合计：");
    bool rowIndicator = true;
};

class LedgerListPage : public QWidget {
    Q_OBJECT
public:
    explicit LedgerListPage(LedgerListConfig config, QWidget *parent = nullptr);
    ~LedgerListPage() override;

    const LedgerListConfig &config() const { return m_config; }

    // Commands.
    void btn_searchClick();
    void btn_hightClick();
    void btn_addClick();
    void btn_editClick();
    void btn_delClick();
    void pageClick(PageButton button);
    void Edt_keyButtonClick();
    void closePanelClick();
    void btn_moreClick();
    void toggleNumberColumn();
    void MgridsetClick();
    void exportClick();
    void settingsClick();
    void titleClick(const QString &field);

    // Reply handlers.
    void ListDone(const QString &reply);
    void DeleteDone(const QString &reply, const QString &sentId);

    // The marker of the date title: true for newest first (pointing down).
    bool sortMarkerDown() const { return m_markerDown; }
    // The fields of the last request sent, as handed to SendApiRequest.
    const QStringList &lastRequest() const { return m_lastRequest; }

    QString FXKey1;
    QString FXKey2;

    QPushButton *btn_add;
    QPushButton *btn_edit;
    QPushButton *btn_del;
    QLabel *filterLabel;
    DateBox *date_s;
    DateBox *date_e;
    ButtonEdit *Edt_key;
    QPushButton *btn_search;
    QPushButton *btn_more;
    MemDataset *dataset;
    DataGrid *grid;
    QLineEdit *lab_sum;
    QLineEdit *lab_count;
    QLineEdit *lab_now;
    QPushButton *firstPageButton;
    QPushButton *previousPageButton;
    QPushButton *nextPageButton;
    QPushButton *lastPageButton;
    ConditionPanel *Group_search;
    QMenu *Pop_gridset;
    QAction *numberColumnItem;
    QAction *Mgridset;
    QAction *exportItem;
    QAction *settingsItem;

protected:
    // The steps a concrete list supplies.
    virtual QStringList deleteFields(int row) const = 0;
    virtual QString deleteQuestion(int row) const = 0;
    // Creates the editor for a row (-1: a new record), after setting the
    // globals and filling its boxes; the page runs it modally.
    virtual QDialog *createEditor(int row) = 0;
    virtual QString exportTitle() const = 0;
    // Direction titles, set when the page is shown.
    virtual void showTitles() {}
    // Lines the advanced query sends besides the conditions.
    virtual QStringList advancedExtraFields() const { return {}; }

    // Runs an editor modally; on the OK result the plain query runs.
    void runEditor(QDialog *editor);
    // Text of a field of a row.
    QString rowText(int row, const QString &field) const;
    double rowNumber(int row, const QString &field) const;

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void sendList(ListMode mode, int page);
    void send(const QStringList &fields, const TStringEvent &done);
    void updateSortMarker();
    void placePanel();

    LedgerListConfig m_config;
    bool m_markerDown = true;
    bool m_shown = false;
    QStringList m_lastRequest;
    QStringList m_storedExtra; // extras of the last advanced query
};

} // namespace vemo::ledger
