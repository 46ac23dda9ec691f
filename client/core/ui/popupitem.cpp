/*
 * Paints the lists' popup menu items in one fixed look and sizes them to match.
 * popupItemFontPixels turns the session's font settings into a pixel height; DrawPopupItem fills
 * the item's band and draws its caption at that height. PopupItemStyle, a proxy over Fusion, sends
 * every non-separator menu item through DrawPopupItem and grows its size hint with the same font,
 * so text and margins fit. applyPopupItemStyle installs a separate style instance on each menu.
 */
#include "popupitem.h"

#include "fontheight.h"
#include "textutil.h"
#include "u_data.h"

#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>

namespace vemo {

int popupItemFontPixels()
{
    if (!sysmain)
        return 24;
    // For example fontsize 12 and bei 1.5 give 18; a product of zero or less becomes 1 so the font
    // height stays positive.
    const std::int64_t px = roundHalfEven(sysmain->fontsize * sysmain->bei);
    return px > 0 ? int(px) : 1;
}

void DrawPopupItem(QPainter *painter, const QRect &rect, const QString &caption, bool selected, int fontPixels,
                   QWidget *cursorOwner)
{
    if (!painter)
        return;
    if (cursorOwner)
        cursorOwner->setCursor(selected ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Saving and restoring keeps the font, pen and clip from leaking into the rest of the menu's
    // painting.
    painter->save();
    painter->fillRect(rect, colorFromBgr(selected ? 0xED9564 : 0xF4FDFD));
    QFont font = fontWithHeight(painter->font(), fontPixels > 0 ? fontPixels : 1);
    // Bold, italic, underline and strike-out inherited from the painter's font are all cleared.
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    painter->setFont(font);
    painter->setPen(Qt::black);
    painter->setClipRect(rect);
    const QFontMetrics fm(font);
    // The baseline is at top + 5 + ascent, so the glyph cell starts 5 pixels below the top;
    // sizeFromContents adds 10 to the height for the 5 above and 5 below.
    painter->drawText(QPoint(rect.left() + 5, rect.top() + 5 + fm.ascent()), caption);
    painter->restore();
}

void DrawPopupItem(QPainter *painter, const QRect &rect, const QString &caption, bool selected,
                   QWidget *cursorOwner)
{
    DrawPopupItem(painter, rect, caption, selected, popupItemFontPixels(), cursorOwner);
}

PopupItemStyle::PopupItemStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void PopupItemStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (element == CE_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
        // A disabled item is never drawn as selected, even under the mouse.
        const bool selected = (item->state & State_Selected) && (item->state & State_Enabled);
        QString caption = item->text;
        // QMenu puts the shortcut text after a tab; only the part before it is drawn.
        const int tab = caption.indexOf(u'\t');
        if (tab >= 0)
            caption.truncate(tab);
        caption.remove(u'&');
        // The menu's cursor follows its active item.
        auto *menu = qobject_cast<QMenu *>(const_cast<QWidget *>(widget));
        // Only the selected item, or any item while nothing is active, sets the cursor, so
        // repainting an unselected item does not undo the hand set by the active one.
        if (menu && (selected || !menu->activeAction()))
            DrawPopupItem(painter, item->rect, caption, selected, menu);
        else
            DrawPopupItem(painter, item->rect, caption, selected);
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize PopupItemStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                       const QWidget *widget) const
{
    // The base style's size stays the minimum; it is only enlarged.
    QSize s = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator) {
        const QFont font = fontWithHeight(item->font, popupItemFontPixels());
        const QFontMetrics fm(font);
        QString caption = item->text;
        caption.remove(u'&');
        s.setHeight(std::max(s.height(), fm.height() + 10));
        // The extra 20 covers the 5-pixel left inset plus room at the right end.
        s.setWidth(std::max(s.width(), fm.horizontalAdvance(caption) + 20));
    }
    return s;
}

void applyPopupItemStyle(QMenu *menu)
{
    if (!menu)
        return;
    // QWidget::setStyle does not take ownership, so parenting to the menu frees the style with it.
    auto *style = new PopupItemStyle;
    style->setParent(menu);
    menu->setStyle(style);
}

} // namespace vemo
