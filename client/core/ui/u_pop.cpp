/*
 * Provides the single busy window, a frameless tool window showing a looping animation from the Qt
 * resource "xloading". ShowBusyWindow creates it on first use and then reuses it, and
 * InstallBusyWindow hands that function to busyWindowHook. The animation starts once at creation,
 * pauses on hide and resumes on show. A left-button release on the picture closes the window,
 * which only hides it, since popwin keeps pointing at it.
 */
#include "u_pop.h"

#include "u_data.h"
#include "u_style.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QScreen>
#include <QVBoxLayout>

TF_pop *popwin = nullptr;

// At global scope: Q_INIT_RESOURCE declares the initialiser in the
// enclosing namespace.
static void registerResources()
{
    // The static's initialiser runs once, so the resource is registered only on the first
    // construction.
    static const bool done = [] {
        Q_INIT_RESOURCE(xloading);
        return true;
    }();
    (void)done;
}

TF_pop::TF_pop(QWidget *parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool)
{
    registerResources();
    setObjectName(QStringLiteral("F_pop"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Hiding the busy window never counts as closing the last window.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(152, 100);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(255, 251, 240)); // cream
    setPalette(pal);
    // 100/255 gives an opacity of about 0.39, so the window is mostly see-through.
    setWindowOpacity(100.0 / 255.0);
    setCursor(Qt::PointingHandCursor);

    GIFViewer1 = new QLabel(this);
    GIFViewer1->setObjectName(QStringLiteral("GIFViewer1"));
    GIFViewer1->setScaledContents(true);
    GIFViewer1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so this filter routes its clicks to GIFViewer1Click.
    GIFViewer1->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(GIFViewer1);

    FormCreate();
}

void TF_pop::FormCreate()
{
    // A picture that does not load leaves the window plain.
    movie_ = new QMovie(QStringLiteral(":/xloading"), QByteArray("gif"), this);
    if (movie_->isValid()) {
        GIFViewer1->setMovie(movie_);
        movie_->start();
    }
}

void TF_pop::showEvent(QShowEvent *event)
{
    if (movie_->isValid())
        movie_->setPaused(false);
    QWidget::showEvent(event);
}

void TF_pop::hideEvent(QHideEvent *event)
{
    if (movie_->state() == QMovie::Running)
        movie_->setPaused(true);
    QWidget::hideEvent(event);
}

void TF_pop::GIFViewer1Click()
{
    close();
}

bool TF_pop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GIFViewer1 && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        GIFViewer1Click();
        // Returning true consumes the release, so the label never sees it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TF_pop::centreOnMainWindow()
{
    QWidget *main = MainWindow();
    if (!main)
        main = QApplication::activeWindow();
    QRect area;
    // The busy window is never centred on itself; with no other window it uses the primary
    // screen's work area.
    if (main && main != this)
        area = main->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no screen the rect stays null and the position is left unchanged.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void ShowBusyWindow(bool show)
{
    if (show) {
        if (!popwin) {
            popwin = new TF_pop(nullptr);
            popwin->setWindowFlag(Qt::FramelessWindowHint, true);
            // Replaces the constructor's 152 x 100 size.
            popwin->resize(100, 100);
        }
        // Recentred on every show, so it follows the main window's current place.
        popwin->centreOnMainWindow();
        popwin->show();
    } else if (popwin) {
        popwin->close();
    }
}

void InstallBusyWindow()
{
    busyWindowHook = ShowBusyWindow;
}
