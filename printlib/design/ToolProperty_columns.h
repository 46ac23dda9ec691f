#pragma once

// The editors of the property dialog's column editor, by column: the field
// list, the width in mm, the two alignments, the precision and the centred
// check box of "小计".

#include <QStringList>
#include <QStyledItemDelegate>

class ColumnDelegate : public QStyledItemDelegate {
public:
    // `fields`: the column names of the grid's table, kept by the dialog.
    ColumnDelegate(const QStringList *fields, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    static constexpr int kSumColumn = 7;
    const QStringList *m_fields;
};
