#pragma once

// The page both statistics screens are built on: the top bar, the chart and
// list tabs, the advanced panel and the popup menu. A screen is a
// description (statsquery.h) over it.

#include "statsquery.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace vemo {
class DataGrid;
class MemDataset;
}

namespace vemo::ledger {

class BarChart;
class ButtonEdit;
class ConditionPanel;
class DateBox;

class StatsPage : public QWidget {
    Q_OBJECT
public:
    StatsPage(const StatsDescription &description, QWidget *parent = nullptr);

    const StatsDescription &description() const { return m_d; }

    // Top bar.
    QComboBox *com_group;
    QLabel *filterLabel;
    QComboBox *com_fs2z;
    DateBox *date_s;
    DateBox *date_e;
    ButtonEdit *Edt_key;
    QPushButton *btn_search;
    QPushButton *btn_more;
    // Tabs: 0 the chart, 1 the list.
    QTabWidget *PageControl1;
    QLabel *angleLabel;
    QSpinBox *SpinEdit1;
    QPushButton *btn_more1; // "缩小"
    QPushButton *btn_more2; // "放大"
    QPushButton *btn_more3; // "图表另存为图片"
    BarChart *Chart1;
    vemo::DataGrid *grid;
    vemo::MemDataset *dataset;
    // The advanced two-condition panel, hidden at start.
    ConditionPanel *Group_search;
    QMenu *Pop_gridset;
    QAction *MenuItem1; // export
    QAction *MenuItem2; // chart tab
    QAction *MenuItem3; // list tab

    // The two condition texts of the last advanced query.
    QString FXKey1, FXKey2;

    // The advanced panel is open: the keyword box is read-only and empty.
    bool advancedOpen() const;

    void btn_searchClick();
    void btn_hightClick();
    void ChartDone(const QString &reply);
    void Edt_keyButtonClick();
    void SpeedButton1Click();
    void btn_moreClick();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem3Click();
    void btn_more1Click();
    void btn_more2Click();
    void btn_more3Click();
    void SpinEdit1Change();
    void com_groupChange();

    // Sends the lines of a query; tests may replace it. By default to the
    // session's endpoint with ChartDone.
    using Sender = std::function<void(StatsPage *page, const QStringList &lines)>;
    static void SetSender(Sender sender); // empty: the default

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    StatsQuery queryFromBoxes();
    // The date boxes' check and by-day rule: false when nothing may be sent.
    // The column choice by direction.
    bool applyRangeRule();
    void applyColumnChoice();
    void send(const QStringList &lines);
    // The label column gives up what the grid lacks for every figure column
    // to show, down to its title's width; back to its styled width when
    // there is room.
    void fitLabelColumn();

    StatsDescription m_d;
    bool m_shownOnce = false;
    int m_labelWidth = 0; // the label column's width as styled
};

} // namespace vemo::ledger
