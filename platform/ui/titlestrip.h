#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace vemo {

// Moves the window of a frameless widget: the system's move when the
// platform offers it, otherwise by following the mouse until release.
// A press of the left button on a handle arms a move, which starts once the
// pointer has moved the drag distance with the button still held; a click
// moves nothing. The release ends it, as does a move with the button up (a
// window that opened in between took the release).
class DragMoveFilter : public QObject {
    Q_OBJECT
public:
    explicit DragMoveFilter(QObject *parent = nullptr) : QObject(parent) {}

    // Pressing the left button on `handle` moves its window.
    static void install(QWidget *handle);
    // A press on `handle` is armed or its window follows the mouse.
    static bool dragging(const QWidget *handle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void end();

    QPointer<QWidget> m_pressed; // the handle pressed, until release
    QPointer<QWidget> m_moving;  // the window following the mouse
    QPoint m_pressAt;            // global position of the press
    QPoint m_grabOffset;
};

// Asks the system to move the window of `w` with the pointer; false when the
// platform has no such move (the caller may then follow the mouse itself).
bool startWindowMove(QWidget *w);

// The drawn title strip of a frameless window: a coloured band with a caption;
// dragging it (or a widget added to it that takes no clicks of its own) moves
// the window.
class TitleStrip : public QWidget {
    Q_OBJECT
public:
    explicit TitleStrip(QWidget *parent = nullptr);

    void setColor(const QColor &c);
    QColor color() const { return m_color; }

    void setCaption(const QString &text);
    QString caption() const;
    QLabel *captionLabel() const { return m_caption; }

    // Widgets before the caption (a logo) and at the right end (buttons).
    void addLeft(QWidget *w);
    void addRight(QWidget *w);
    QHBoxLayout *stripLayout() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    QLabel *m_caption;
    QHBoxLayout *m_layout;
    int m_rightIndex; // insertion point of the right-hand widgets
};

} // namespace vemo
