/*
 * Builds the floating two-row search panel and turns each row into a condition text. The
 * constructor lays out the caption and close button, two field/operator/value rows from the
 * config, an empty layout pages may fill, and the search button, then hides the panel. The buttons
 * only re-emit their clicks as the panel's own signals. firstCondition and secondCondition read
 * the widgets as they stand through conditionOf and BuildConditionText, which looks up the service
 * key of the chosen caption.
 */
#include "conditionpanel.h"

#include "textutil.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vemo::ledger {

// Linear search: with duplicate captions the first pair wins; an empty key when none matches.
QString ConditionKey(const ConditionKeyMap &map, const QString &caption)
{
    for (const auto &[c, key] : map) {
        if (c == caption)
            return key;
    }
    return {};
}

QString BuildConditionText(const ConditionKeyMap &map, int fieldIndex, const QString &caption, const QString &op,
                           const QString &value)
{
    // Index 0 is the placeholder entry, so it means no field chosen. A whitespace-only value is
    // rejected, but the value goes into the text untrimmed.
    if (fieldIndex <= 0 || trimText(value).isEmpty())
        return {};
    const QString key = ConditionKey(map, caption);
    if (key.isEmpty())
        return {};
    // Example: key "jbank", operator "=", value "abc" give "jbank=!*abc".
    return key + op + QStringLiteral("!*") + value;
}

namespace {

QComboBox *fieldBox(const QString &placeholder, const QStringList &captions, const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The placeholder takes index 0, so the captions start at index 1.
    box->addItem(placeholder);
    box->addItems(captions);
    box->setCurrentIndex(0);
    return box;
}

QComboBox *operatorBox(const char *name, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The operator's text goes into the condition as shown.
    box->addItems({QStringLiteral("="), QStringLiteral("<>"), QStringLiteral(">"), QStringLiteral("<")});
    box->setCurrentIndex(0);
    return box;
}

QString conditionOf(const ConditionKeyMap &map, const QComboBox *field, const QComboBox *op, const QLineEdit *value)
{
    // The key is found by the shown caption, not by its index, so the box and the map need not
    // list captions in the same order.
    return BuildConditionText(map, field->currentIndex(), field->currentText(), op->currentText(), value->text());
}

} // namespace

ConditionPanel::ConditionPanel(const ConditionPanelConfig &config, QWidget *parent) : QFrame(parent), m_config(config)
{
    setObjectName(QStringLiteral("Group_search"));
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0)); // cream
    setPalette(pal);
    // Starts at the configured size; the panel is a floating frame over its page.
    resize(config.size);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 6, 10, 10);
    outer->setSpacing(8);
    auto *head = new QHBoxLayout;
    caption = new QLabel(QStringLiteral("高级组合查询"), this);
    closeButton = new QToolButton(this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setText(QStringLiteral("×"));
    closeButton->setAutoRaise(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    head->addWidget(caption, 1);
    head->addWidget(closeButton);
    outer->addLayout(head);

    auto *rows = new QGridLayout;
    rows->setSpacing(6);
    Com_akey = fieldBox(config.firstPlaceholder, config.captions, "Com_akey", this);
    Com_atype = operatorBox("Com_atype", this);
    Edt_avalue = new QLineEdit(this);
    Edt_avalue->setObjectName(QStringLiteral("Edt_avalue"));
    Com_bkey = fieldBox(config.secondPlaceholder, config.captions, "Com_bkey", this);
    Com_btype = operatorBox("Com_btype", this);
    edt_bvalue = new QLineEdit(this);
    edt_bvalue->setObjectName(QStringLiteral("edt_bvalue"));
    rows->addWidget(Com_akey, 0, 0, 1, 2);
    rows->addWidget(Com_atype, 1, 0);
    rows->addWidget(Edt_avalue, 1, 1);
    rows->addWidget(Com_bkey, 2, 0, 1, 2);
    rows->addWidget(Com_btype, 3, 0);
    rows->addWidget(edt_bvalue, 3, 1);
    // Only the value column grows with the panel.
    rows->setColumnStretch(1, 1);
    outer->addLayout(rows);

    // Left empty here; pages add their own widgets through extraLayout().
    m_extra = new QVBoxLayout;
    outer->addLayout(m_extra);
    outer->addStretch(1);

    btn_hight = new QPushButton(QStringLiteral("高级查询"), this);
    btn_hight->setObjectName(QStringLiteral("btn_hight"));
    btn_hight->setCursor(Qt::PointingHandCursor);
    outer->addWidget(btn_hight);

    connect(btn_hight, &QPushButton::clicked, this, &ConditionPanel::searchClicked);
    connect(closeButton, &QToolButton::clicked, this, &ConditionPanel::closeClicked);
    // Starts hidden; the page shows it.
    hide();
}

QString ConditionPanel::firstCondition() const
{
    return conditionOf(m_config.keyMap, Com_akey, Com_atype, Edt_avalue);
}

QString ConditionPanel::secondCondition() const
{
    return conditionOf(m_config.keyMap, Com_bkey, Com_btype, edt_bvalue);
}

} // namespace vemo::ledger
