#pragma once

// The floating two-condition search panel of the ledger lists and
// statistics pages, and the builder of its condition texts.

#include <QFrame>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vemo::ledger {

// Field captions of the panel and the service key of each ("账户" -> "jbank").
using ConditionKeyMap = QList<std::pair<QString, QString>>;

// The key of a caption; empty when the map has none.
QString ConditionKey(const ConditionKeyMap &map, const QString &caption);

// One condition text "key op !* value": the key of the field caption, the
// operator, "!*" and the value as typed. Empty when the field box stands on
// its placeholder (index 0), the value trimmed is empty, or the caption has
// no key.
QString BuildConditionText(const ConditionKeyMap &map, int fieldIndex, const QString &caption, const QString &op,
                           const QString &value);

// What a page puts in its panel.
struct ConditionPanelConfig {
    QString firstPlaceholder = QStringLiteral("请选择查询条件");
    QString secondPlaceholder = QStringLiteral("请选择查询条件");
    QStringList captions;   // field captions in the order of the boxes
    ConditionKeyMap keyMap; // caption to key
    QSize size{312, 288};
};

// The panel "高级组合查询": two rows of field box, operator box ("=", "<>",
// ">", "<") and value box, the button "高级查询" and a close button. A page
// may add widgets of its own below the conditions (extraLayout()).
class ConditionPanel : public QFrame {
    Q_OBJECT
public:
    explicit ConditionPanel(const ConditionPanelConfig &config, QWidget *parent = nullptr);

    const ConditionPanelConfig &config() const { return m_config; }

    // The two condition texts as the boxes stand.
    QString firstCondition() const;
    QString secondCondition() const;

    // Below the conditions, above the button.
    QVBoxLayout *extraLayout() const { return m_extra; }

    QLabel *caption;
    QComboBox *Com_akey;
    QComboBox *Com_atype;
    QLineEdit *Edt_avalue;
    QComboBox *Com_bkey;
    QComboBox *Com_btype;
    QLineEdit *edt_bvalue;
    QPushButton *btn_hight;
    QToolButton *closeButton; // hides the panel

signals:
    void searchClicked();
    void closeClicked();

private:
    ConditionPanelConfig m_config;
    QVBoxLayout *m_extra;
};

} // namespace vemo::ledger
