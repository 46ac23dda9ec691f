#pragma once

// The busy window shown while service requests run.

#include <QWidget>

class QLabel;
class QMovie;

// Borderless 100 x 100 window with the animated "xloading" picture; a click
// on it closes (hides) it.
class TF_pop : public QWidget {
    Q_OBJECT
public:
    explicit TF_pop(QWidget *parent = nullptr);

    QLabel *GIFViewer1 = nullptr;
    QMovie *movie() const { return movie_; }

    // Centres the window on the client's main window (MainWindow), or on the
    // active window or the screen when there is none.
    void centreOnMainWindow();

public slots:
    void GIFViewer1Click();

protected:
    void FormCreate();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The picture plays only while the window is shown.
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QMovie *movie_ = nullptr;
};

// The one busy window: created by the first "star", hidden by every "end",
// kept for the whole run.
extern TF_pop *popwin;

// Shows the busy window (creating it on first use) or hides it.
void ShowBusyWindow(bool show);

// Installs ShowBusyWindow as the busy-window hook of Tf_data::ShowBusyState.
// The program body calls it once at start-up.
void InstallBusyWindow();
