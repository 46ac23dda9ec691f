/*
 * Lets frameless windows be dragged by a handle widget and draws their coloured title strip.
 * DragMoveFilter watches presses, moves and releases on its handle: a left press is remembered,
 * and once the pointer passes the drag distance the window manager's own move is asked for, with a
 * manual move of the top window following the pointer as the fallback. TitleStrip lays out a bold
 * caption between left and right widget groups, paints a gradient behind them and installs the
 * filter on itself.
 */
#include "titlestrip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace vemo {

bool startWindowMove(QWidget *w)
{
    if (!w)
        return false;
    QWidget *top = w->window();
    QWindow *handle = top->windowHandle();
    // False when the window has no native handle yet or the platform cannot start a system move.
    return handle && handle->startSystemMove();
}

void DragMoveFilter::install(QWidget *handle)
{
    // At most one filter per handle, found as a direct child; the handle owns it.
    if (!handle || handle->findChild<DragMoveFilter *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    handle->installEventFilter(new DragMoveFilter(handle));
}

bool DragMoveFilter::dragging(const QWidget *handle)
{
    const auto *f = handle ? handle->findChild<DragMoveFilter *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // True from a left press until release, hide or deactivation ends it.
    return f && (f->m_pressed || f->m_moving);
}

void DragMoveFilter::end()
{
    m_pressed = nullptr;
    m_moving = nullptr;
}

bool DragMoveFilter::eventFilter(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (me->button() != Qt::LeftButton)
            return false;
        end();
        m_pressed = w;
        m_pressAt = me->globalPosition().toPoint();
        // The press is consumed so the handle itself does not act on it.
        return true;
    }
    case QEvent::MouseMove: {
        auto *me = static_cast<QMouseEvent *>(event);
        if (!(me->buttons() & Qt::LeftButton)) {
            end();
            return false;
        }
        const QPoint at = me->globalPosition().toPoint();
        if (m_moving) {
            m_moving->move(at - m_grabOffset);
            return true;
        }
        // While a press is pending but still within the drag distance, moves are consumed without
        // moving anything.
        if (!m_pressed || (at - m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return m_pressed != nullptr;
        // The press is cleared first: once the window manager moves the window, this filter may
        // never see the release.
        m_pressed = nullptr;
        if (startWindowMove(w))
            return true;
        m_moving = w->window();
        // The offset from the frame corner to the press point keeps the grabbed spot under the
        // pointer while the window follows.
        m_grabOffset = m_pressAt - m_moving->frameGeometry().topLeft();
        m_moving->move(at - m_grabOffset);
        return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Hide:
    case QEvent::WindowDeactivate: {
        const bool held = m_pressed || m_moving;
        end();
        // Only a release that ended a drag is consumed; Hide and WindowDeactivate are always
        // passed on.
        return held && event->type() == QEvent::MouseButtonRelease;
    }
    default:
        return false;
    }
}

TitleStrip::TitleStrip(QWidget *parent)
    : QWidget(parent), m_color(33, 150, 243), m_caption(new QLabel(this)), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("title"));
    // The strip paints its own background in paintEvent instead of through the style sheet.
    setAttribute(Qt::WA_StyledBackground, false);
    m_layout->setContentsMargins(8, 0, 4, 0);
    m_layout->setSpacing(6);
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    QPalette pal = m_caption->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_caption->setPalette(pal);
    // Presses on the caption fall through to the strip, so the caption can be dragged too.
    m_caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->addWidget(m_caption);
    m_layout->addStretch(1);
    // The index just past the stretch: addRight inserts there, so right-hand widgets keep the
    // order they were added in.
    m_rightIndex = m_layout->count();
    DragMoveFilter::install(this);
}

void TitleStrip::setColor(const QColor &c)
{
    m_color = c;
    update();
}

void TitleStrip::setCaption(const QString &text)
{
    m_caption->setText(text);
}

QString TitleStrip::caption() const
{
    return m_caption->text();
}

void TitleStrip::addLeft(QWidget *w)
{
    // Left widgets go just before the caption, which shifts the right-hand insertion point by one.
    m_layout->insertWidget(m_layout->indexOf(m_caption), w);
    ++m_rightIndex;
}

void TitleStrip::addRight(QWidget *w)
{
    m_layout->insertWidget(m_rightIndex++, w);
}

void TitleStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0, m_color);
    // The fill runs from the set colour on the left to a 15% lighter shade on the right.
    g.setColorAt(1, m_color.lighter(115));
    p.fillRect(rect(), g);
}

} // namespace vemo
