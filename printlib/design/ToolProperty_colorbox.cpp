/*
 * Implements TColorBox, a combo box whose entries each carry a TColor as item data, followed by a
 * last custom entry that asks for a colour. The value the box reports is kept in FLast. Only
 * SetSelected or a user's pick sets it, and it is never read back from the current entry. A value
 * that is not listed gets its own entry before the custom one, so later calls find it. The custom
 * entry uses the chooser installed through SetColorChooser, or a colour dialog when none is set.
 */
#include "ToolProperty_colorbox.h"

#include <QColorDialog>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <vector>

namespace {

// One chooser serves every box; it stays empty until SetColorChooser sets it.
std::function<bool(QWidget *, TColor &)> &colorChooser()
{
    static std::function<bool(QWidget *, TColor &)> chooser;
    return chooser;
}

bool chooseColor(QWidget *parent, TColor &value)
{
    if (colorChooser())
        return colorChooser()(parent, value);
    // The dialog opens on the current value. A cancel gives an invalid colour and leaves value
    // untouched.
    const QColor c = QColorDialog::getColor(ColorToQColor(value), parent);
    if (!c.isValid())
        return false;
    value = QColorToColor(c);
    return true;
}

QString colorName(TColor value)
{
    const QString s = ColorToString(value);
    // A name such as clRed is listed as Red.
    return s.startsWith(QLatin1String("cl")) ? s.mid(2) : s;
}

QIcon colorIcon(TColor value)
{
    QPixmap pm(16, 12);
    pm.fill(Qt::white);
    QPainter p(&pm);
    // Both of these values are drawn as a grey cross instead of a fill.
    if (value == clNone || value == clDefault) {
        p.setPen(Qt::gray);
        p.drawLine(0, 0, 15, 11);
        p.drawLine(0, 11, 15, 0);
    } else {
        p.fillRect(pm.rect(), ColorToQColor(value));
    }
    p.setPen(Qt::black);
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

// The colours the box lists before any value of its own.
const std::vector<TColor> &listedColors()
{
    static const std::vector<TColor> colors = [] {
        std::vector<TColor> c = {clBlack, clMaroon, clGreen,  clOlive, clNavy,   clPurple, clTeal,  clGray,
                                 clSilver, clRed,   clLime,   clYellow, clBlue,  clFuchsia, clAqua, clWhite,
                                 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0};
        for (int i = 0; i <= 30; ++i) {
            const TColor sys = clSysColor | i;
            // Only system colours that have a name are listed; those that format with a leading
            // '$' are left out.
            if (!ColorToString(sys).startsWith(u'$'))
                c.push_back(sys);
        }
        return c;
    }();
    return colors;
}

const int kCustomEntry = -1; // item data of "自定义..."

} // namespace

TColorBox::TColorBox(QWidget *parent) : QComboBox(parent)
{
    for (TColor c : listedColors())
        addItem(colorIcon(c), colorName(c), QVariant(int(c)));
    addItem(QStringLiteral("自定义..."), QVariant(kCustomEntry));
    // Entry 0 is clBlack, which matches the initial FLast.
    setCurrentIndex(0);
    // As wide as a common name: the longest system colour names would widen
    // the dialog past its size; the open list shows them whole.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    // activated fires only on a user's choice, so changing the index in code leaves FLast alone.
    connect(this, &QComboBox::activated, this, &TColorBox::activatedAt);
}

void TColorBox::SetColorChooser(std::function<bool(QWidget *, TColor &)> chooser)
{
    colorChooser() = std::move(chooser);
}

int TColorBox::indexOfValue(TColor value) const
{
    // The loop stops before the last entry, so the custom entry's data never matches.
    for (int i = 0; i < count() - 1; ++i)
        if (itemData(i).toInt() == value)
            return i;
    return -1;
}

TColor TColorBox::Selected() const
{
    return FLast;
}

void TColorBox::SetSelected(TColor value)
{
    int i = indexOfValue(value);
    if (i < 0) {
        // An unlisted value gets its own entry, which later lookups find again.
        i = count() - 1; // before "自定义..."
        insertItem(i, colorIcon(value), colorName(value), QVariant(int(value)));
    }
    FLast = value;
    setCurrentIndex(i);
}

void TColorBox::activatedAt(int index)
{
    if (index == count() - 1) {
        TColor value = FLast;
        if (chooseColor(this, value))
            SetSelected(value);
        else
            setCurrentIndex(indexOfValue(FLast));
        return;
    }
    FLast = TColor(itemData(index).toInt());
}

