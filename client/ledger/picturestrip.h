#pragma once

// The picture strip of the entry editors: four cells showing the pictures of a
// PictureSlots, the current one marked, and under it the action panel.

#include <QList>
#include <QWidget>

class QFrame;
class QPushButton;
class QScrollArea;

namespace vemo::ledger {

class PictureSlots;

// One cell: the slot's picture (or a placeholder) and its title.
class PictureCell : public QWidget {
    Q_OBJECT
public:
    PictureCell(PictureSlots *pictures, int index, QSize size, QWidget *parent = nullptr);
    void setCurrent(bool current);

signals:
    void clicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    PictureSlots *m_slots;
    int m_index;
    bool m_current = false;
};

class PictureStrip : public QWidget {
    Q_OBJECT
public:
    // zoom: the display zoom (Tsysmain.bei) the cells and panel scale by.
    PictureStrip(PictureSlots *pictures, double zoom, QWidget *parent = nullptr);

    // The current slot, the one the action panel acts on.
    int picslot() const { return m_picslot; }
    // Makes a slot current (as a click on its cell does).
    void pic1ItemChanged(int index);

    QScrollArea *pic1;
    QFrame *pnl_btn;
    QPushButton *lab_up;        // "上传" / "替换"
    QPushButton *deleteButton;  // the delete picture
    QPushButton *previewLink;   // "预览"
    QList<PictureCell *> cells;

signals:
    void uploadClicked();
    void deleteClicked();
    void previewClicked();

private:
    void refresh(int index);
    void placePanel();

    PictureSlots *m_slots;
    int m_picslot = 0;
    QWidget *m_row;
};

} // namespace vemo::ledger
