#pragma once

#include "u_style.h"

#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// Collapsible navigation bar: a header that opens and closes it and a column
// of checkable items. Several bars may be open at once.
class NavBar : public QWidget, public DisplayStyled {
    Q_OBJECT
public:
    explicit NavBar(const QString &caption, QWidget *parent = nullptr);

    int addItem(const QString &caption, const QIcon &icon = QIcon());
    int count() const { return int(m_items.size()); }
    QToolButton *item(int index) const { return m_items.value(index); }
    QToolButton *header() const { return m_header; }
    QString caption() const;

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }

    void setItemChecked(int index, bool checked);
    bool isItemChecked(int index) const;
    void uncheckAll();
    int checkedItem() const; // -1 when none

    int headerHeight() const;
    int itemHeight() const;

    void applyDisplayStyle(const DisplayStyle &style) override;

signals:
    void itemClicked(int index);

private:
    static constexpr int kItemIcon = 28; // item picture side at zoom 1

    QToolButton *m_header;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QList<QToolButton *> m_items;
    bool m_collapsed = false;
};

// Flat push button with the grey text of the styled buttons; its text is
// drawn at 0.7 of the window's font height.
class StyledButton : public QPushButton {
    Q_OBJECT
public:
    explicit StyledButton(const QString &text = QString(), QWidget *parent = nullptr);
};
