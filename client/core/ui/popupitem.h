#pragma once

#include <QProxyStyle>
#include <QRect>
#include <QString>

class QMenu;
class QPainter;
class QWidget;

namespace vemo {

// Paints one item of the lists' popup menus: a blue band when selected, a
// pale one otherwise, the caption at left + 5, top + 5 in a plain font whose
// character cell is `fontPixels` pixels high, clipped to the rectangle. Pictures are not drawn.
// When `cursorOwner` is given its cursor becomes the pointing hand for a
// selected item and the arrow otherwise.
void DrawPopupItem(QPainter *painter, const QRect &rect, const QString &caption, bool selected, int fontPixels,
                   QWidget *cursorOwner = nullptr);
// The same with the session's font height times its zoom factor.
void DrawPopupItem(QPainter *painter, const QRect &rect, const QString &caption, bool selected,
                   QWidget *cursorOwner = nullptr);

// Font height of the popup items for the session: fontsize x bei, rounded.
int popupItemFontPixels();

// Style that draws a menu's items with DrawPopupItem; separators keep the
// base style. Install with applyPopupItemStyle(menu).
class PopupItemStyle : public QProxyStyle {
public:
    PopupItemStyle();
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
};

void applyPopupItemStyle(QMenu *menu);

} // namespace vemo
