/*
 * Implements the ledger input boxes: an edit with a trailing action button, a date box with a
 * calendar popup, an amount box that checks, regroups and can take a calculator result, and a
 * figure box that widens to fit its text. Button glyphs are painted into small pixmaps and fetched
 * through a shared icon store keyed by glyph. BoxWidthFor is the width measure the size hints
 * share. setStoredText writes formatted amounts so that the box's length limit never cuts them.
 */
#include "ledgerwidgets.h"

#include "calculatordialog.h"
#include "modalrun.h"
#include "sharedicons.h"
#include "textutil.h"
#include "titlestrip.h"
#include "u_style.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFont>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vemo::ledger {

namespace {

// Paints the glyph in bold 14-pixel blue text, centred on a transparent 20×20 pixmap.
QIcon drawGlyphIcon(const QString &glyph)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f = p.font();
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0x2d, 0x8c, 0xf0));
    p.drawText(pm.rect(), Qt::AlignCenter, glyph);
    return QIcon(pm);
}

// One icon per glyph, shared by every box.
QIcon glyphIcon(const QString &glyph)
{
    // The "glyph:" prefix keys each glyph's entry in the shared icon store.
    return SharedIcon(QStringLiteral("glyph:") + glyph, [&glyph] { return drawGlyphIcon(glyph); });
}

} // namespace

ButtonEdit::ButtonEdit(QWidget *parent) : QLineEdit(parent)
{
    // The button is a trailing QLineEdit action. Its trigger is forwarded as buttonClicked, which
    // subclasses connect to.
    m_button = addAction(glyphIcon(QStringLiteral("…")), QLineEdit::TrailingPosition);
    connect(m_button, &QAction::triggered, this, &ButtonEdit::buttonClicked);
}

void ButtonEdit::setButtonGlyph(const QString &glyph)
{
    m_button->setIcon(glyphIcon(glyph));
}

void ButtonEdit::setButtonHint(const QString &hint)
{
    m_button->setToolTip(hint);
}

QString ButtonEdit::buttonHint() const
{
    return m_button->toolTip();
}

void ButtonEdit::setEditReadOnly(bool on)
{
    setReadOnly(on);
    // Disabling the button with the edit stops the calendar or calculator from changing a
    // read-only text.
    m_button->setEnabled(!on);
}

// ---- DateBox -------------------------------------------------------------------

DateBox::DateBox(QWidget *parent) : ButtonEdit(parent)
{
    // Ten characters is exactly the length of "yyyy-MM-dd".
    setMaxLength(10);
    setButtonGlyph(QStringLiteral("▾"));
    connect(this, &ButtonEdit::buttonClicked, this, &DateBox::popUpCalendar);
}

void DateBox::setDate(const QDate &date)
{
    // An invalid date clears the box instead of showing a bad text.
    setText(date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString());
}

QSize DateBox::sizeHint() const
{
    QSize s = ButtonEdit::sizeHint();
    // Keeps the preferred width from falling below the width that fits a whole date.
    s.setWidth(std::max(s.width(), minimumSizeHint().width()));
    return s;
}

QSize DateBox::minimumSizeHint() const
{
    QSize s = ButtonEdit::minimumSizeHint();
    s.setWidth(std::max(s.width(), BoxWidthFor(this, QStringLiteral("0000-00-00"))));
    return s;
}

QDate DateBox::date() const
{
    // The format is strict, so a month or day without its leading zero gives an invalid date.
    return QDate::fromString(trimText(text()), QStringLiteral("yyyy-MM-dd"));
}

void DateBox::popUpCalendar()
{
    // Qt::Popup closes on an outside click, and WA_DeleteOnClose then frees it, so each button
    // press builds a fresh popup.
    auto *popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto *cal = new QCalendarWidget(popup);
    // Chinese months and days in the display font, whatever the system's
    // language: the popup is a window of its own that no styling reaches.
    cal->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    // Each of its parts by itself: a style sheet above the box keeps them
    // from inheriting the popup's font.
    const DisplaySettings look = sessionDisplaySettings();
    const int h = scaledFontHeight(look.fontsize, look.bei);
    setPixelFont(popup, look.font, h);
    setPixelFont(cal, look.font, h);
    for (QWidget *part : cal->findChildren<QWidget *>())
        setPixelFont(part, look.font, h);
    cal->setGridVisible(true);
    cal->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    cal->setNavigationBarVisible(true);
    // An invalid or empty text leaves the calendar's own default selection.
    if (date().isValid())
        cal->setSelectedDate(date());
    layout->addWidget(cal);
    // A click writes the date and closes the popup, which also deletes it.
    connect(cal, &QCalendarWidget::clicked, popup, [this, popup](const QDate &d) {
        setDate(d);
        popup->close();
    });
    popup->adjustSize();
    // Places the popup just under the box's lower-left corner, in screen coordinates.
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
}

// ---- AmountEdit ------------------------------------------------------------------

AmountEdit::AmountEdit(QWidget *parent) : ButtonEdit(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMaxLength(16);
    setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("-?[0-9,]*(\\.[0-9]{0,2})?")), this));
    setToolTip(QStringLiteral("不要输入中文数字，不要使用全角数字"));
    setPlaceholderText(QStringLiteral("请输入金额数字"));
    setButtonGlyph(QStringLiteral("="));
    connect(this, &QLineEdit::editingFinished, this, &AmountEdit::reformat);
    connect(this, &ButtonEdit::buttonClicked, this, &AmountEdit::openCalculator);
}

bool AmountEdit::parse(const QString &text, double *v)
{
    QString t = trimText(text);
    // Commas are dropped wherever they are, so "1,2,3" reads as 123.
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    if (v)
        *v = d;
    return true;
}

QSize AmountEdit::minimumSizeHint() const
{
    QSize s = ButtonEdit::minimumSizeHint();
    // The widest amount in range, "-999,999,999.99", is 15 characters and fits the 16-character
    // limit.
    s.setWidth(std::max(s.width(), BoxWidthFor(this, displayText(-999999999.99))));
    return s;
}

double AmountEdit::value() const
{
    double v = 0;
    // Unparsable text reads as 0, just like empty text.
    return parse(text(), &v) ? v : 0;
}

QString AmountEdit::displayText(double v)
{
    // Grouping with "," and a decimal point, whatever the desktop's locale.
    const QLocale grouped(QLocale::English, QLocale::UnitedStates);
    // For example, 1234.5 becomes "1,234.50".
    QString s = grouped.toString(v, 'f', 2);
    // A tiny negative such as -0.001 rounds to "-0.00", which is shown as plain zero.
    if (s == QLatin1String("-0.00"))
        s = QStringLiteral("0.00");
    return s;
}

void AmountEdit::setValue(double v)
{
    setStoredText(this, displayText(v));
}

void AmountEdit::reformat()
{
    double v = 0;
    // Text that does not parse is left as typed.
    if (parse(text(), &v))
        setStoredText(this, displayText(v));
}

void AmountEdit::openCalculator()
{
    CalculatorDialog calc(window());
    calc.setWindowTitle(QStringLiteral("Vemo便捷计算器"));
    // Keeps the title strip's caption in step with the new window title.
    if (auto *strip = calc.findChild<vemo::TitleStrip *>())
        strip->setCaption(calc.windowTitle());
    calc.startFrom(text());
    ApplyDisplaySettings(&calc);
    // A cancelled calculator leaves the box unchanged.
    if (vemo::runModal(&calc) != QDialog::Accepted)
        return;
    double v = 0;
    if (parse(calc.display(), &v))
        setValue(v);
}

int BoxWidthFor(const QLineEdit *box, const QString &text)
{
    const QFontMetrics fm(box->font());
    const QMargins margins = box->textMargins();
    // Text advance plus text margins, 2 pixels of padding per side, the style frame on both sides
    // and 2 more pixels.
    int width = fm.horizontalAdvance(text) + margins.left() + margins.right() + 2 * 2 // the text's padding
        + 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) + 2;
    for (QAction *a : box->actions())
        if (a->isVisible())
            width += fm.height() + 8; // an action's button beside the text
    return width;
}

FigureBox::FigureBox(const QString &widest, QWidget *parent) : QLineEdit(parent), m_widest(widest)
{
    // updateGeometry makes the layout ask for the hints again, so the box grows with what it
    // shows.
    connect(this, &QLineEdit::textChanged, this, [this] { updateGeometry(); });
}

QSize FigureBox::sizeHint() const
{
    QSize s = QLineEdit::sizeHint();
    // The preferred width equals the minimum, so the box takes no extra room.
    s.setWidth(minimumSizeHint().width());
    return s;
}

QSize FigureBox::minimumSizeHint() const
{
    QSize s = QLineEdit::minimumSizeHint();
    s.setWidth(std::max({s.width(), BoxWidthFor(this, m_widest), BoxWidthFor(this, text())}));
    return s;
}

void setStoredText(QLineEdit *edit, const QString &text)
{
    // QLineEdit::setText cuts a text to maxLength, so the limit must be raised before the text is
    // set.
    if (edit->maxLength() < text.size())
        edit->setMaxLength(int(text.size()));
    edit->setText(text);
}

} // namespace vemo::ledger
