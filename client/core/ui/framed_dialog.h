#pragma once

#include <QDialog>

class QFrame;
class QToolButton;
class QVBoxLayout;

namespace vemo {
class TitleStrip;
}

// Common look of the upgrade, customer-service and mobile windows: a
// borderless dialog in a panel with a 2-pixel highlight border, a 48-pixel
// gradient header with a white caption and a close picture at its right end.
// Dragging the header moves the window; the close picture closes it.
class FramedDialog : public QDialog {
    Q_OBJECT
public:
    FramedDialog(const QString &caption, const QString &header, const QSize &size, QWidget *parent = nullptr);

    // The area below the header.
    QWidget *body() const { return m_body; }
    QVBoxLayout *bodyLayout() const { return m_bodyLayout; }

    QFrame *panel = nullptr;
    vemo::TitleStrip *titlePanel = nullptr;
    QToolButton *cyAdvSpeedButton1 = nullptr;

public slots:
    virtual void cyAdvSpeedButton1Click();

protected:
    // After styling: a larger font can need more height than the window's
    // size gives; the window then grows (centred as before, within the
    // screen) so that no text is cut or drawn over.
    void fitContentsHeight();

private:
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};

// The 28 by 28 close picture of the window headers.
QIcon closePictureIcon();
// A flat 28 by 28 button showing it.
QToolButton *MakeCloseButton(QWidget *parent, const QString &name);
