#include "firstframe.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Watches the window for its first paint; the frame is on the screen once
// the paint that follows it has returned to the loop.
class FirstFrameWatch final : public QObject {
public:
    FirstFrameWatch(QWidget *window, std::function<void()> work) : QObject(window), m_work(std::move(work))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                const std::function<void()> work = std::move(m_work);
                deleteLater();
                work();
            });
        }
        return false;
    }

private:
    std::function<void()> m_work;
    bool m_painted = false;
};

} // namespace

void RunAfterFirstFrame(QWidget *window, std::function<void()> work)
{
    if (window && work)
        new FirstFrameWatch(window, std::move(work));
}
