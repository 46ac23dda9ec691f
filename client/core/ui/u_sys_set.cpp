/*
 * A modal frameless dialog edits a session's table settings (font, font height, rows per page,
 * sort order, default date range) and saves them to the "myset" section of an ini file. The
 * constructor builds the title strip and form; FormCreate then styles the dialog at the session's
 * font, height and zoom, and fitToContents enlarges the fixed size if the texts need more room.
 * Each show refills the controls from the session through FormShow and refits. A save writes all
 * entries first and copies the values into the session only when the write succeeds, then accepts;
 * the close button rejects without writing anything.
 */
#include "u_sys_set.h"

#include "dialogs.h"
#include "inifile.h"
#include "textutil.h"
#include "titlestrip.h"
#include "u_data.h"
#include "u_style.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Section under which all five settings are written.
const QString myset = QStringLiteral("myset");

// The entry "default" maps to the default QFont's family; any other text is used as a family name,
// and the size and style come from base.
QFont fontNamed(const QString &name, const QFont &base)
{
    QFont f = base;
    if (name == u"default")
        f.setFamily(QFont().family());
    else
        f.setFamily(name);
    return f;
}

} // namespace

// Uses the global session and ini file, so a dialog made this way edits their shared state.
TF_sys_set::TF_sys_set(QWidget *parent) : TF_sys_set(sysmain, setini, parent) {}

// Either pointer may be null; FormCreate, FormShow and the save then return without doing
// anything.
TF_sys_set::TF_sys_set(Tsysmain *session, vemo::IniFile *ini, QWidget *parent)
    : QDialog(parent), m_session(session), m_ini(ini)
{
    setObjectName(QStringLiteral("F_sys_set"));
    setWindowTitle(QStringLiteral("表格常用设置"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    // The size at zoom 1. The styling scales it, and fitToContents can only enlarge it.
    setFixedSize(450, 537);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, vemo::colorFromBgr(16775149));
    setPalette(pal);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    l_title = new vemo::TitleStrip(this);
    l_title->setObjectName(QStringLiteral("l_title"));
    l_title->setFixedHeight(48);
    l_title->setColor(vemo::colorFromBgr(15963681));
    l_title->setCaption(QStringLiteral("表格常用设置"));
    QPalette capPal = l_title->captionLabel()->palette();
    capPal.setColor(QPalette::WindowText, Qt::white);
    l_title->captionLabel()->setPalette(capPal);
    // Parented to the title strip and placed at its right edge.
    cyAdvSpeedButton1 = new QToolButton(l_title);
    cyAdvSpeedButton1->setObjectName(QStringLiteral("cyAdvSpeedButton1"));
    cyAdvSpeedButton1->setText(QStringLiteral("×"));
    cyAdvSpeedButton1->setAutoRaise(true);
    cyAdvSpeedButton1->setCursor(Qt::PointingHandCursor);
    l_title->addRight(cyAdvSpeedButton1);
    outer->addWidget(l_title);

    auto *group = new QGroupBox(this);
    auto *form = new QFormLayout(group);
    form->setVerticalSpacing(18);

    box_font = new QComboBox(group);
    box_font->setObjectName(QStringLiteral("box_font"));
    box_font->addItems({QStringLiteral("default"), QStringLiteral("宋体"), QStringLiteral("新宋体"),
                        QStringLiteral("黑体"), QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"),
                        QStringLiteral("Microsoft YaHei UI")});
    form->addRow(QStringLiteral("表格字体选择："), box_font);

    Spin_fontsize = new QSpinBox(group);
    Spin_fontsize->setObjectName(QStringLiteral("Spin_fontsize"));
    // QSpinBox::setValue clamps, so a stored height of 100 shows as 90, and a save then writes 90.
    Spin_fontsize->setRange(20, 90);
    Spin_fontsize->setValue(24);
    form->addRow(QStringLiteral("表格字体大小设置："), Spin_fontsize);

    Spin_perpage = new QSpinBox(group);
    Spin_perpage->setObjectName(QStringLiteral("Spin_perpage"));
    // A stored rows-per-page of 5 is shown, and saved, as 10.
    Spin_perpage->setRange(10, 99);
    Spin_perpage->setValue(20);
    form->addRow(QStringLiteral("表格分页显示条数："), Spin_perpage);

    box_sort = new QComboBox(group);
    box_sort->setObjectName(QStringLiteral("box_sort"));
    box_sort->addItems({QStringLiteral("按日期倒序显示记账"), QStringLiteral("按日期正序显示记账")});
    form->addRow(QStringLiteral("表格显示记账排序："), box_sort);

    box_dateset = new QComboBox(group);
    box_dateset->setObjectName(QStringLiteral("box_dateset"));
    box_dateset->addItems({QStringLiteral("最近10天的记账"), QStringLiteral("最近30天的记账"),
                           QStringLiteral("当前本日的记账"), QStringLiteral("当前本月的记账")});
    form->addRow(QStringLiteral("默认查询显示："), box_dateset);
    // These boxes widen to their longest item, which is why the dialog refits after FormShow may
    // add a font.
    for (QComboBox *box : {box_font, box_sort, box_dateset})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    ColorSpeedButton1 = new QPushButton(QStringLiteral("保存设置"), group);
    ColorSpeedButton1->setObjectName(QStringLiteral("ColorSpeedButton1"));
    ColorSpeedButton1->setCursor(Qt::PointingHandCursor);
    form->addRow(ColorSpeedButton1);

    noteLabel = new QLabel(QStringLiteral("注意：表格上面的标题栏也可以拖动拉宽，[更多]按钮里面可以保存表格布局。"), group);
    noteLabel->setObjectName(QStringLiteral("noteLabel"));
    noteLabel->setWordWrap(true);
    // The note wraps to the width the rows need; it never widens the dialog.
    QSizePolicy notePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Height-for-width lets the form give the wrapped note as many lines as it needs at the
    // dialog's width.
    notePolicy.setHeightForWidth(true);
    noteLabel->setSizePolicy(notePolicy);
    form->addRow(noteLabel);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 16, 16, 16);
    body->addWidget(group);
    // Stretch 1 lets the group take any extra height below the title strip.
    outer->addLayout(body, 1);

    connect(ColorSpeedButton1, &QPushButton::clicked, this, &TF_sys_set::ColorSpeedButton1Click);
    connect(cyAdvSpeedButton1, &QToolButton::clicked, this, &TF_sys_set::cyAdvSpeedButton1Click);

    FormCreate();
}

void TF_sys_set::FormCreate()
{
    if (!m_session)
        return;
    setPixelFont(this, QString(), m_session->fontsize);
    // Scales the fixed size, size limits and fonts by the zoom, and centres the dialog on the main
    // window.
    ApplyDisplaySettings(this, DisplaySettings{m_session->font, m_session->fontsize, m_session->bei});
    fitToContents();
}

void TF_sys_set::fitToContents()
{
    // The design size, scaled, unless the texts in the chosen font need more
    // room: then as much as they need, within the screen, around the same
    // centre.
    QLayout *lay = layout();
    // The layout is invalidated before activating it, so the hint reflects the fonts just set.
    lay->invalidate();
    lay->activate();
    QSize need = lay->totalSizeHint();
    // The note's wrapped height is computed at the wider of the hint and the current width. With a
    // hint 400 wide and the dialog 450 wide, the height for 450 is used.
    if (lay->hasHeightForWidth())
        need.setHeight(std::max(need.height(), lay->totalHeightForWidth(std::max(need.width(), width()))));
    // Never larger than the screen's work area.
    if (const QScreen *screen = this->screen())
        need = need.boundedTo(screen->availableGeometry().size());
    // Grows and never shrinks: at 450 x 537 with a need of 480 x 500, want is 480 x 537.
    const QSize want = size().expandedTo(need);
    if (want == size())
        return;
    // Kept at the same centre: a centre of (700, 500) and a want of 480 x 537 move the dialog to
    // (460, 232).
    const QPoint centre = geometry().center();
    setFixedSize(want);
    move(centre - QPoint(want.width() / 2, want.height() / 2));
}

void TF_sys_set::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The controls are filled first, so that the refit sees any font entry FormShow added.
    FormShow();
    fitToContents(); // a stored font outside the list may be the longest item
}

void TF_sys_set::FormShow()
{
    if (!m_session)
        return;
    // A stored font that is not in the list stays selectable, so that a
    // save keeps it.
    int fontIndex = box_font->findText(m_session->font, Qt::MatchExactly);
    // An empty stored font adds nothing and leaves the current selection as it is.
    if (fontIndex < 0 && !m_session->font.isEmpty()) {
        box_font->addItem(m_session->font);
        fontIndex = box_font->count() - 1;
    }
    if (fontIndex >= 0)
        box_font->setCurrentIndex(fontIndex);
    // Positions outside the lists fall back to the first entry.
    const int dateset = m_session->dateset;
    // A stored position of 7 against the four items selects item 0.
    box_dateset->setCurrentIndex(dateset >= 0 && dateset < box_dateset->count() ? dateset : 0);
    const int sort = m_session->sort;
    box_sort->setCurrentIndex(sort >= 0 && sort < box_sort->count() ? sort : 0);
    Spin_fontsize->setValue(m_session->fontsize);
    bool ok = false;
    // The setting is stored as text. This is the last step, so a non-number leaves only this spin
    // box at its earlier value.
    const int perpage = vemo::trimText(m_session->perpage).toInt(&ok);
    if (!ok)
        return; // a rows-per-page text that is no number stops the filling
    Spin_perpage->setValue(perpage);
}

void TF_sys_set::ColorSpeedButton1Click()
{
    if (!m_session || !m_ini)
        return;
    const QString perpage = QString::number(Spin_perpage->value());
    const int fontsize = Spin_fontsize->value();
    // An empty box reports -1, which is saved as 0.
    const int sort = box_sort->currentIndex() < 0 ? 0 : box_sort->currentIndex();
    const int dateset = box_dateset->currentIndex() < 0 ? 0 : box_dateset->currentIndex();
    const QString font = box_font->currentText();

    const QList<vemo::IniFile::Entry> entries{
        {myset, QStringLiteral("font"), font},
        {myset, QStringLiteral("fontsize"), QString::number(fontsize)},
        {myset, QStringLiteral("perpage"), perpage},
        {myset, QStringLiteral("dateset"), QString::number(dateset)},
        {myset, QStringLiteral("sort"), QString::number(sort)},
    };
    // All entries are written in one call. On failure the session is left unchanged and the dialog
    // stays open.
    if (!m_ini->writeEntries(entries)) {
        vemo::reportSettingsNotSaved(this, m_ini->lastError());
        return;
    }
    m_session->perpage = perpage;
    m_session->fontsize = fontsize;
    m_session->sort = sort;
    m_session->dateset = dateset;
    m_session->font = font;
    // Only this dialog's font family changes now; no other window is restyled here.
    setFont(fontNamed(font, this->font()));
    vemo::dialogs().message(this, QStringLiteral("设置成功，重新打开后生效！"));
    // The dialog closes only after the confirmation message.
    accept();
}

void TF_sys_set::cyAdvSpeedButton1Click()
{
    // Nothing is written to the ini file or copied into the session.
    reject();
}
