#pragma once

// Every control of a dialog that shows (and has a size) lies inside the
// dialog.

#include <QRect>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

inline void expectControlsWithin(const QWidget &dialog, const std::string &what)
{
    for (const QWidget *w : dialog.findChildren<QWidget *>()) {
        if (!w->isVisible() || w->isWindow() || w->size().isEmpty())
            continue;
        const QRect r(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog.rect().contains(r))
            << what << ": " << w->metaObject()->className() << " " << w->objectName().toStdString() << " at " << r.x()
            << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}
