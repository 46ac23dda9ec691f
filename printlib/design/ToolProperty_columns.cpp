/*
 * Implements ColumnDelegate, the item delegate of the property dialog's column table. createEditor
 * picks an editor by column index. setEditorData and setModelData move plain text between combo
 * boxes and the model, and every other editor falls back to the base delegate. The delegate draws
 * and toggles column kSumColumn itself: paint centres the check box, and editorEvent flips the
 * model's check state on a left release inside the cell or on the space key. The field names are
 * read through the stored pointer each time an editor opens, so they follow whatever the owner has
 * put in that list.
 */
#include "ToolProperty_columns.h"

#include "ToolProperty.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <algorithm>

ColumnDelegate::ColumnDelegate(const QStringList *fields, QObject *parent) : QStyledItemDelegate(parent), m_fields(fields)
{
}

QWidget *ColumnDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    switch (index.column()) {
    case 1: {
        auto *c = new QComboBox(parent);
        // The empty first entry lets a column have no field; setEditorData falls back to it for
        // unknown text.
        c->addItem(QString());
        c->addItems(*m_fields);
        return c;
    }
    case 3: {
        auto *e = new QLineEdit(parent);
        // Accepts up to six digits, then an optional '.' or ',' with up to three decimals: 12.5
        // and 3,25 pass, 1234567 does not.
        e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}([.,][0-9]{0,3})?")), e));
        e->setAlignment(Qt::AlignCenter);
        return e;
    }
    case 4:
    case 5: {
        auto *c = new QComboBox(parent);
        c->addItems(AlignmentNameList());
        return c;
    }
    case 6: {
        auto *c = new QComboBox(parent);
        c->addItems(PrecisionList());
        return c;
    }
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

void ColumnDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *c = qobject_cast<QComboBox *>(editor)) {
        const int i = c->findText(index.data().toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        // Text that is not listed selects entry 0. In column 1 that is the empty entry; in the
        // other columns it is the first name.
        c->setCurrentIndex(std::max(0, i));
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void ColumnDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *c = qobject_cast<QComboBox *>(editor)) {
        // The model receives the entry's text, not its index.
        model->setData(index, c->currentText());
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

// The check box of column 7 sits in the middle of its cell, as every
// cell's content does; a click anywhere in the cell or the space bar
// toggles it.
void ColumnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != kSumColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    // The item's own check indicator is dropped here and drawn again, centred, below.
    opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    QStyleOptionViewItem check = option;
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, &option, opt.widget),
                     style->pixelMetric(QStyle::PM_IndicatorHeight, &option, opt.widget));
    check.rect = QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect);
    // The check box never shows focus, and its on/off state follows the model's check state.
    check.state = (option.state & ~QStyle::State_HasFocus)
        | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);
}

bool ColumnDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (index.column() != kSumColumn)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    bool toggle = false;
    switch (event->type()) {
    case QEvent::MouseButtonRelease: {
        const auto *me = static_cast<QMouseEvent *>(event);
        toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
        break;
    }
    // Presses and double-clicks are swallowed, so only the release toggles.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        // Other keys return false and stay with the view, for navigation.
        if (!toggle)
            return false;
        break;
    }
    default:
        return false;
    }
    if (toggle) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    return true;
}
