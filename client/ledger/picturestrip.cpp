/*
 * Draws the four picture slots as a horizontal, scrollable row of cells, with one shared button
 * panel placed under the selected cell. Each PictureCell paints straight from its
 * PictureSlots::Slot. PictureStrip repaints a cell when slotChanged arrives and re-checks the
 * panel on uploadingChanged. A cell click selects that slot, moves the panel and refreshes its
 * labels, and the panel's three buttons are connected to uploadClicked, deleteClicked and
 * previewClicked.
 */
#include "picturestrip.h"

#include "pictureslots.h"

#include "textutil.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vemo::ledger {

namespace {

// Gap in pixels around each cell and between the cell row and the panel; it is not scaled by zoom.
constexpr int kPadding = 4;

int scaled(int v, double zoom)
{
    // Rounds with vemo::roundHalfEven: at zoom 1.0 the base 163x125 cell stays 163x125, and at 2.0
    // it becomes 326x250.
    return int(vemo::roundHalfEven(v * zoom));
}

// The placeholder: a framed landscape, crossed out in red for a picture
// that failed to load.
void drawPlaceholder(QPainter &p, const QRect &r, bool failed)
{
    // A box half the rect's size, centred in it: a 200x100 rect gives a 100x50 box.
    const QRect box = QRect(QPoint(0, 0), QSize(r.width() / 2, r.height() / 2)).translated(r.center() - QPoint(r.width() / 4, r.height() / 4));
    p.setPen(QPen(QColor(0xc8, 0xc8, 0xc8), 2));
    p.setBrush(QColor(0xf4, 0xf4, 0xf4));
    p.drawRoundedRect(box, 4, 4);
    p.setBrush(QColor(0xc8, 0xc8, 0xc8));
    p.setPen(Qt::NoPen);
    QPainterPath hills;
    hills.moveTo(box.left() + 4, box.bottom() - 4);
    hills.lineTo(box.left() + box.width() * 0.4, box.top() + box.height() * 0.45);
    hills.lineTo(box.left() + box.width() * 0.6, box.top() + box.height() * 0.7);
    hills.lineTo(box.left() + box.width() * 0.75, box.top() + box.height() * 0.55);
    hills.lineTo(box.right() - 4, box.bottom() - 4);
    hills.closeSubpath();
    p.drawPath(hills);
    // The sun's diameter is a sixth of the box height but at least 4: a 50-high box gives 8, drawn
    // with radius 4.
    const int sun = std::max(4, box.height() / 6);
    p.drawEllipse(QPoint(box.right() - box.width() / 4, box.top() + box.height() / 4), sun / 2, sun / 2);
    // The red cross marks Shows::Failed only; the other null-picture states draw the plain
    // landscape.
    if (failed) {
        p.setPen(QPen(Qt::red, 3));
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
    }
}

QPushButton *linkButton(const QString &text, const QString &color, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    // The disabled rule greys the link when its panel is disabled, which a flat, borderless button
    // would not show otherwise.
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; "
                                    "background: transparent; padding: 0 4px; }"
                                    "QPushButton:disabled { color: gray; }")
                         .arg(color));
    return b;
}

} // namespace

PictureCell::PictureCell(PictureSlots *pictures, int index, QSize size, QWidget *parent)
    : QWidget(parent), m_slots(pictures), m_index(index)
{
    setObjectName(QStringLiteral("picCell%1").arg(index));
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
}

void PictureCell::setCurrent(bool current)
{
    m_current = current;
    update();
}

void PictureCell::paintEvent(QPaintEvent *)
{
    // The slot is read fresh on every paint, so a cell only needs update() to follow changes in
    // PictureSlots.
    const PictureSlots::Slot &s = m_slots->slot(m_index);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    // The caption strip is one text line plus 4 pixels; the picture area is inset 3 pixels on the
    // other sides.
    const int captionHeight = fontMetrics().height() + 4;
    const QRect picture = rect().adjusted(3, 3, -3, -captionHeight);
    if (!s.picture.isNull()) {
        // Fitted with its aspect kept and centred, so a wide picture leaves bands above and below.
        const QSize fit = s.picture.size().scaled(picture.size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), fit);
        target.moveCenter(picture.center());
        p.drawImage(target, s.picture);
    } else {
        drawPlaceholder(p, picture, s.shows == PictureSlots::Shows::Failed);
    }
    const QRect caption(0, height() - captionHeight, width(), captionHeight);
    p.setPen(palette().color(QPalette::WindowText));
    QString title = s.title;
    // An ellipsis marks a running thumbnail download or upload.
    if (s.shows == PictureSlots::Shows::Loading || s.uploading)
        title += QStringLiteral(" …");
    // Elided in the middle so both ends of a long name stay visible.
    p.drawText(caption, Qt::AlignCenter, fontMetrics().elidedText(title, Qt::ElideMiddle, width() - 6));
    p.setBrush(Qt::NoBrush);
    // The selected cell gets a 3-pixel highlight-coloured border; the others get a 1-pixel grey
    // one.
    p.setPen(QPen(m_current ? palette().color(QPalette::Highlight) : QColor(0xdd, 0xdd, 0xdd), m_current ? 3 : 1));
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void PictureCell::mousePressEvent(QMouseEvent *event)
{
    // Only left presses select; other buttons are ignored.
    if (event->button() == Qt::LeftButton)
        emit clicked(m_index);
}

PictureStrip::PictureStrip(PictureSlots *pictures, double zoom, QWidget *parent) : QWidget(parent), m_slots(pictures)
{
    setObjectName(QStringLiteral("pictureStrip"));
    // At zoom 1.0 a cell is 163x125 and the panel 154x30; the panel is 9 pixels narrower so it can
    // sit centred under a cell.
    const QSize cell(scaled(163, zoom), scaled(125, zoom));
    const QSize panel(scaled(154, zoom), scaled(30, zoom));

    pic1 = new QScrollArea(this);
    pic1->setObjectName(QStringLiteral("pic1"));
    pic1->setFrameShape(QFrame::NoFrame);
    pic1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pic1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    pic1->setWidgetResizable(false);

    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("pictureRow"));
    // At zoom 1.0 the row is 4 + 4*(163 + 4) = 672 wide and 4 + 125 + 4 + 30 + 4 = 167 high,
    // leaving room for the panel below the cells.
    m_row->setFixedSize(kPadding + kPictureSlots * (cell.width() + kPadding),
                        kPadding + cell.height() + kPadding + panel.height() + kPadding);
    for (int i = 0; i < kPictureSlots; ++i) {
        auto *c = new PictureCell(pictures, i, cell, m_row);
        c->move(kPadding + i * (cell.width() + kPadding), kPadding);
        connect(c, &PictureCell::clicked, this, &PictureStrip::pic1ItemChanged);
        cells.append(c);
    }

    // The panel is a child of the row rather than of a cell, so placePanel can move one panel
    // under whichever cell is selected.
    pnl_btn = new QFrame(m_row);
    pnl_btn->setObjectName(QStringLiteral("pnl_btn"));
    pnl_btn->setFixedSize(panel);
    pnl_btn->setAutoFillBackground(true);
    QPalette pal = pnl_btn->palette();
    // The tooltip base colour with autofill gives the panel its own background over the row.
    pal.setColor(QPalette::Window, pal.color(QPalette::ToolTipBase));
    pnl_btn->setPalette(pal);
    auto *row = new QHBoxLayout(pnl_btn);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    lab_up = linkButton(QStringLiteral("上传"), QStringLiteral("red"), pnl_btn);
    lab_up->setObjectName(QStringLiteral("lab_up"));
    deleteButton = new QPushButton(pnl_btn);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    deleteButton->setFlat(true);
    deleteButton->setCursor(Qt::PointingHandCursor);
    deleteButton->setFixedSize(scaled(22, zoom), scaled(22, zoom));
    deleteButton->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
    // Falls back to a text glyph when the icon theme has no edit-delete icon.
    if (deleteButton->icon().isNull())
        deleteButton->setText(QStringLiteral("✕"));
    deleteButton->setToolTip(QStringLiteral("删除"));
    previewLink = linkButton(QStringLiteral("预览"), QStringLiteral("#178aff"), pnl_btn);
    previewLink->setObjectName(QStringLiteral("previewLink"));
    row->addWidget(lab_up);
    row->addStretch(1);
    row->addWidget(deleteButton);
    row->addStretch(1);
    row->addWidget(previewLink);

    connect(lab_up, &QPushButton::clicked, this, &PictureStrip::uploadClicked);
    connect(deleteButton, &QPushButton::clicked, this, &PictureStrip::deleteClicked);
    connect(previewLink, &QPushButton::clicked, this, &PictureStrip::previewClicked);

    pic1->setWidget(m_row);
    // The fixed height covers the row plus a horizontal scrollbar, so showing the scrollbar never
    // clips the panel.
    pic1->setFixedHeight(m_row->height() + pic1->horizontalScrollBar()->sizeHint().height());
    // Room for the four slots, so the editor's layout never hides one.
    pic1->setMinimumWidth(m_row->width() + 2 * pic1->frameWidth());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pic1);

    connect(pictures, &PictureSlots::slotChanged, this, &PictureStrip::refresh);
    // uploadingChanged carries no index, so only the selected slot's panel is re-checked.
    connect(pictures, &PictureSlots::uploadingChanged, this, [this] { refresh(m_picslot); });
    // Selects the first slot so the panel has a position and state from the start.
    pic1ItemChanged(0);
}

void PictureStrip::pic1ItemChanged(int index)
{
    // Out-of-range indexes are ignored, which keeps m_picslot a valid index for placePanel and
    // refresh.
    if (index < 0 || index >= kPictureSlots)
        return;
    m_picslot = index;
    for (int i = 0; i < cells.size(); ++i)
        cells[i]->setCurrent(i == index);
    placePanel();
    refresh(index);
}

void PictureStrip::refresh(int index)
{
    if (index >= 0 && index < cells.size())
        cells[index]->update();
    // Other slots only need repainting; the panel belongs to the selected one.
    if (index != m_picslot)
        return;
    const PictureSlots::Slot &s = m_slots->slot(m_picslot);
    // The upload link's text shows whether the selected slot already holds a picture.
    lab_up->setText(s.title != kEmptySlotTitle ? QStringLiteral("替换") : QStringLiteral("上传"));
    // A failed or missing list leaves the actions off.
    pnl_btn->setEnabled(m_slots->ready() && !s.uploading);
}

void PictureStrip::placePanel()
{
    const QWidget *c = cells[m_picslot];
    // Centred under the cell and kPadding below it: at zoom 1.0 slot 0 sits at 4,4, so the panel
    // goes to x = 4 + (163 - 154)/2 = 8 and y = 128 + 1 + 4 = 133.
    pnl_btn->move(c->x() + (c->width() - pnl_btn->width()) / 2, c->geometry().bottom() + 1 + kPadding);
    // Scrolls the row so the panel, and with it the chosen slot, comes into view with no extra
    // margin.
    pic1->ensureWidgetVisible(pnl_btn, 0, 0);
}

} // namespace vemo::ledger
