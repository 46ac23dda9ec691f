/*
 * Builds the two custom widgets: a navigation bar whose header button shows or hides a body column
 * of checkable item buttons, and a flat button with grey text. Items are kept in insertion order,
 * so the index addItem returns stays that item's index for every later call and for the
 * itemClicked signal. applyDisplayStyle rescales the header, the items and their icons together
 * from one display style.
 */
#include "vemowidgets.h"

#include "textutil.h"

#include <QToolButton>
#include <QVBoxLayout>

NavBar::NavBar(const QString &caption, QWidget *parent)
    : QWidget(parent), m_header(new QToolButton(this)), m_body(new QWidget(this)),
      m_bodyLayout(new QVBoxLayout(m_body))
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_header->setText(caption);
    m_header->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setFixedHeight(42);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setStyleSheet(QStringLiteral(
        "QToolButton{background:#e8eef6;border:none;border-bottom:1px solid #d0d8e4;"
        "text-align:left;padding-left:12px;font-weight:bold;}"));
    lay->addWidget(m_header);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    lay->addWidget(m_body);
    // Clicking the header flips m_collapsed through setCollapsed, which hides the body and with it
    // every item. It does not touch the checked states.
    connect(m_header, &QToolButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
}

QString NavBar::caption() const
{
    return m_header->text();
}

int NavBar::addItem(const QString &caption, const QIcon &icon)
{
    auto *b = new QToolButton(m_body);
    b->setText(caption);
    b->setIcon(icon);
    b->setIconSize(QSize(kItemIcon, kItemIcon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setFixedHeight(42);
    b->setCursor(Qt::PointingHandCursor);
    // A checked item is sky blue.
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;text-align:left;padding-left:24px;background:white;}"
                                    "QToolButton:hover{background:#f0f6fc;}"
                                    "QToolButton:checked{background:%1;}")
                         .arg(vemo::colorFromBgr(vemo::SkyBlueBgr).name()));
    // The index is the list size before appending, so the first item gets 0. The click lambda
    // captures it by value, so itemClicked always reports that position.
    const int index = int(m_items.size());
    m_items.append(b);
    m_bodyLayout->addWidget(b);
    connect(b, &QToolButton::clicked, this, [this, index] { emit itemClicked(index); });
    return index;
}

void NavBar::setCollapsed(bool collapsed)
{
    m_collapsed = collapsed;
    m_body->setVisible(!collapsed);
}

void NavBar::setItemChecked(int index, bool checked)
{
    // QList::value gives nullptr for an index out of range, so a bad index is ignored here and
    // reads as unchecked in isItemChecked.
    if (QToolButton *b = m_items.value(index))
        b->setChecked(checked);
}

bool NavBar::isItemChecked(int index) const
{
    QToolButton *b = m_items.value(index);
    return b && b->isChecked();
}

void NavBar::uncheckAll()
{
    for (QToolButton *b : m_items)
        b->setChecked(false);
    update();
}

// The items are not grouped exclusively, so several can be checked at once; this returns the
// lowest checked index.
int NavBar::checkedItem() const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->isChecked())
            return i;
    }
    return -1;
}

int NavBar::headerHeight() const
{
    // setFixedHeight also sets the minimum height, so this is the height last fixed for the
    // header: 42 until a display style is applied.
    return m_header->minimumHeight();
}

int NavBar::itemHeight() const
{
    return m_items.isEmpty() ? 0 : m_items.first()->minimumHeight();
}

void NavBar::applyDisplayStyle(const DisplayStyle &style)
{
    // The header and the items share the height h + 18; with h = 24 that gives 42, the height set
    // at construction. The icon side scales 28 by bei, rounded half to even, so bei 1.5 gives 42.
    m_header->setFixedHeight(style.h + 18);
    setPixelFont(m_header, style.font, style.h);
    const int icon = int(vemo::roundHalfEven(kItemIcon * style.bei));
    for (QToolButton *b : m_items) {
        b->setFixedHeight(style.h + 18);
        b->setIconSize(QSize(icon, icon));
        setPixelFont(b, style.font, style.h - 2);
    }
}

StyledButton::StyledButton(const QString &text, QWidget *parent) : QPushButton(text, parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::ButtonText, QColor(0x72, 0x72, 0x72));
    setPalette(pal);
}
