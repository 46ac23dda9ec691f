/*
 * Runs a configurable entry dialog: panels, labels and boxes come from EntryEditorConfig rows, and
 * pictures live in a PictureSlots model shown through a PictureStrip. On its first non-spontaneous
 * show it calls FormShow and asks the service for the stored file list. Picture uploads keep the
 * save button disabled until they finish. A save sets m_saving and tells PictureSlots the request
 * went out. SaveDone handles the reply while the editor is open. After a close during the save, a
 * handler not bound to the editor still settles the pictures, tells the user through the opener
 * and runs m_afterLateSave. Closing without accepting calls closeDuringSave or discard.
 */
#include "entryeditor.h"

#include "ledgerlist.h"
#include "ledgerwidgets.h"
#include "pictureslots.h"
#include "picturestrip.h"
#include "u_picview.h"
#include "u_data.h"
#include "u_fenlei_sel.h"
#include "u_main.h"
#include "u_style.h"
#include "xhttp.h"

#include "clock.h"
#include "dialogs.h"
#include "modalrun.h"
#include "titlestrip.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vemo::ledger {

namespace {

bool isSavedMsg(const QString &msg)
{
    // Both an added and an edited entry count as stored.
    return msg == QLatin1String("addok") || msg == QLatin1String("editok");
}

// What a save's reply tells: the service's refusal to show, or that the
// entry was stored; neither for any other reply.
struct SaveOutcome {
    bool stored = false;
    QString refusal;
};

SaveOutcome saveOutcome(const QString &reply)
{
    // A reply that cannot be read yields the default: not stored and no refusal, so callers show
    // nothing.
    try {
        const WriteReply r = ReadWriteReply(reply);
        if (!r.ok)
            return {false, r.message};
        // An accepted reply with any other message counts as not stored, without a refusal.
        return {isSavedMsg(r.msg), QString()};
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

EntryEditor::EntryEditor(EntryEditorConfig config, QWidget *parent)
    : FramedDialog(QString(), QString(), config.size, parent), m_config(std::move(config))
{
    setObjectName(m_config.objectName);
    QFont f = titlePanel->captionLabel()->font();
    f.setBold(true);
    titlePanel->captionLabel()->setFont(f);

    pnl_1 = buildPanel("pnl_1", m_config.panel1Rows);
    pnl_2 = buildPanel("pnl_2", m_config.panel2Rows);
    bodyLayout()->addWidget(pnl_1);
    // Only the second panel takes the spare height.
    bodyLayout()->addWidget(pnl_2, 1);

    m_pictures = new PictureSlots(this, this);
    pictureArea = new QWidget(pnl_2);
    pictureArea->setObjectName(QStringLiteral("pictureArea"));
    auto *pictureLayout = new QHBoxLayout(pictureArea);
    pictureLayout->setContentsMargins(0, 0, 0, 0);
    // Passes sysmain->bei as the strip's factor, or 1.0 when sysmain is null.
    pictureStrip = new PictureStrip(m_pictures, sysmain ? sysmain->bei : 1.0, pictureArea);
    pictureLayout->addWidget(pictureStrip);
    // buildPanel always gives a grid. The picture row goes under the last configured row, label in
    // column 0 and strip across columns 1 to 3.
    if (auto *grid = qobject_cast<QGridLayout *>(pnl_2->layout())) {
        auto *lab = new QLabel(QStringLiteral("图片："), pnl_2);
        lab->setObjectName(QStringLiteral("lab_pic1"));
        lab->setAlignment(Qt::AlignRight | Qt::AlignTop);
        m_labels.insert(QStringLiteral("pic1"), lab);
        const int row = grid->rowCount();
        grid->addWidget(lab, row, 0);
        grid->addWidget(pictureArea, row, 1, 1, 3);
    }
    connect(pictureStrip, &PictureStrip::uploadClicked, this, &EntryEditor::lab_upClick);
    connect(pictureStrip, &PictureStrip::deleteClicked, this, &EntryEditor::deletePictureClick);
    connect(pictureStrip, &PictureStrip::previewClicked, this, &EntryEditor::previewPictureClick);
    // Each upload start or end re-evaluates whether saving is allowed.
    connect(m_pictures, &PictureSlots::uploadingChanged, this, &EntryEditor::updateSaveButton);
    connect(m_pictures, &PictureSlots::previewReady, this, &EntryEditor::showPreview);

    auto *bottom = new QHBoxLayout;
    lab_zdr = new QLabel(QStringLiteral("制单人："), body());
    lab_zdr->setObjectName(QStringLiteral("lab_zdr"));
    BCButton5 = new QPushButton(QStringLiteral("保存"), body());
    BCButton5->setObjectName(QStringLiteral("BCButton5"));
    BCButton5->setCursor(Qt::PointingHandCursor);
    BCButton5->setMinimumSize(160, 44);
    bottom->addWidget(lab_zdr);
    bottom->addStretch(1);
    bottom->addWidget(BCButton5);
    bottom->addStretch(1);
    bodyLayout()->addLayout(bottom);

    connect(BCButton5, &QPushButton::clicked, this, &EntryEditor::BCButton5Click);

    ApplyDisplaySettings(this);
}

EntryEditor::~EntryEditor()
{
    // A save still on its way settles the pictures without this editor.
    if (m_saving)
        m_pictures->closeDuringSave();
}

QFrame *EntryEditor::buildPanel(const char *name, const QList<QStringList> &rows)
{
    // Rows are laid out in label/box pairs: labels in even columns, boxes in odd ones, two pairs
    // per row in columns 0 to 3.
    auto *panel = new QFrame(body());
    panel->setObjectName(QString::fromLatin1(name));
    panel->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: %2px; }")
                             .arg(panel->objectName())
                             .arg(m_config.panelRadius));
    auto *grid = new QGridLayout(panel);
    // Margins that keep the widest rows (a starred label beside the picture
    // strip) within the designed width at the default font.
    grid->setContentsMargins(16, 14, 16, 14);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(12);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    int r = 0;
    for (const QStringList &row : rows) {
        int c = 0;
        for (const QString &name : row) {
            // A row name with no matching box config leaves its cell pair empty, though the column
            // still advances.
            for (const EditorBoxConfig &b : m_config.boxes) {
                if (b.name != name)
                    continue;
                auto *lab = new QLabel(panel);
                lab->setObjectName(QStringLiteral("lab_") + b.name);
                lab->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                if (b.kind == EditorBoxConfig::Amount) {
                    QPalette pal = lab->palette();
                    pal.setColor(QPalette::WindowText, Qt::red);
                    lab->setPalette(pal);
                }
                m_labels.insert(b.name, lab);
                // Called after the insert, because setBoxLabel finds the label through m_labels.
                setBoxLabel(b.name, b.label);
                grid->addWidget(lab, r, c);
                // A single box spans the row.
                grid->addWidget(buildBox(b, panel), r, c + 1, 1, row.size() == 1 ? 3 : 1);
            }
            c += 2;
        }
        ++r;
    }
    return panel;
}

QWidget *EntryEditor::buildBox(const EditorBoxConfig &b, QWidget *parent)
{
    QLineEdit *edit = nullptr;
    switch (b.kind) {
    case EditorBoxConfig::Plain:
        // A plain box named in figureBoxes becomes a FigureBox built from that entry.
        if (m_config.figureBoxes.contains(b.name))
            edit = new FigureBox(m_config.figureBoxes.value(b.name), parent);
        else
            edit = new QLineEdit(parent);
        break;
    case EditorBoxConfig::Date: {
        auto *d = new DateBox(parent);
        // A new date box starts on today's date from vemo::clock.
        d->setDate(vemo::clock().now().date());
        edit = d;
        break;
    }
    case EditorBoxConfig::Lookup: {
        auto *e = new ButtonEdit(parent);
        e->setButtonHint(b.buttonHint);
        // The button opens the picker for this very box.
        connect(e, &ButtonEdit::buttonClicked, this, [this, e] { ShowPickerDialog(e); });
        edit = e;
        break;
    }
    case EditorBoxConfig::Amount:
        edit = new AmountEdit(parent);
        break;
    }
    edit->setObjectName(b.name);
    // Amount and date boxes keep their own length limits.
    if (b.kind != EditorBoxConfig::Amount && b.kind != EditorBoxConfig::Date)
        edit->setMaxLength(b.maxLength);
    if (!b.hint.isEmpty())
        edit->setToolTip(b.hint);
    if (!b.placeholder.isEmpty())
        edit->setPlaceholderText(b.placeholder);
    edit->setMinimumHeight(36);
    // Keyed by name; boxTexts and box() read the boxes from here.
    m_boxes.insert(b.name, edit);
    return edit;
}

AmountEdit *EntryEditor::amountBox() const
{
    // The first Amount config wins. The result is null when there is none or its box is not an
    // AmountEdit.
    for (const EditorBoxConfig &b : m_config.boxes) {
        if (b.kind == EditorBoxConfig::Amount)
            return qobject_cast<AmountEdit *>(m_boxes.value(b.name));
    }
    return nullptr;
}

void EntryEditor::setTitle(const QString &title)
{
    setWindowTitle(title);
    titlePanel->setCaption(title);
}

void EntryEditor::setBoxLabel(const QString &name, const QString &text)
{
    QLabel *lab = m_labels.value(name);
    if (!lab)
        return;
    bool required = false;
    // A name is required if any config with that name says so.
    for (const EditorBoxConfig &b : m_config.boxes)
        required = required || (b.name == name && b.required);
    if (required) {
        lab->setTextFormat(Qt::RichText);
        // Escaped because the label switches to rich text to show the red star.
        lab->setText(text.toHtmlEscaped() + QStringLiteral("<font color=red>*</font>"));
    } else {
        lab->setTextFormat(Qt::PlainText);
        lab->setText(text);
    }
}

QMap<QString, QString> EntryEditor::boxTexts() const
{
    QMap<QString, QString> out;
    // A QMap, so the texts come out sorted by box name.
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it)
        out.insert(it.key(), it.value()->text());
    return out;
}

void EntryEditor::setAttachments(bool editing, const QString &storedJson)
{
    m_pictures->setStored(editing, storedJson);
}

QString EntryEditor::attachmentJsonText() const
{
    return QString::fromUtf8(m_pictures->attachmentJson());
}

void EntryEditor::showEvent(QShowEvent *event)
{
    FramedDialog::showEvent(event);
    // Runs once, and not for shows the window system sends, such as restoring a minimised window.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        FormShow();
        // Sends an empty token when there is no sysmain. The reply goes to FilesDone.
        SendLedgerRequest(m_pictures->listFields(sysmain ? sysmain->token : QString(), RequestTimestamp()),
                          TStringEvent(this, &EntryEditor::FilesDone));
    }
}

void EntryEditor::done(int result)
{
    // Any result but Accepted leaves pictures unsaved. During a save they go to closeDuringSave,
    // so the late reply can settle them; otherwise discard is called.
    if (result != QDialog::Accepted) {
        if (m_saving)
            m_pictures->closeDuringSave();
        else
            m_pictures->discard();
    }
    FramedDialog::done(result);
}

void EntryEditor::FilesDone(const QString &reply)
{
    // Some configs bring the editor back to the front once the file list arrives.
    if (m_config.raiseOnFiles) {
        raise();
        activateWindow();
    }
    m_pictures->FilesDone(reply);
}

void EntryEditor::lab_upClick()
{
    const int slot = pictureStrip->picslot();
    // Ignored until the pictures are ready, while a save is in flight, and while this slot is
    // still uploading.
    if (!m_pictures->ready() || m_saving || m_pictures->slot(slot).uploading)
        return;
    const QString path = dialogs().openFileName(this, QStringLiteral("请选择上传图片"),
                                                QStringLiteral("图片文件 (*.jpg *.jpeg *.png *.gif *.bmp)"));
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    m_pictures->UploadPicture(slot, path);
}

void EntryEditor::deletePictureClick()
{
    m_pictures->DeletePicture(pictureStrip->picslot());
}

void EntryEditor::previewPictureClick()
{
    m_pictures->PreviewPicture(pictureStrip->picslot());
}

void EntryEditor::showPreview(int index, const QByteArray &bytes)
{
    Tf_picview view(this);
    // Bytes the viewer cannot load give a message instead of an empty preview.
    if (!view.loadPicture(bytes)) {
        dialogs().message(this, kPreviewFailedText);
        return;
    }
    view.setWindowTitle(m_pictures->slot(index).title + QStringLiteral("-照片预览"));
    vemo::runModal(&view);
}

void EntryEditor::updateSaveButton()
{
    // Disabled while a save is in flight or any picture is still uploading.
    BCButton5->setEnabled(!m_saving && !m_pictures->uploading());
}

void EntryEditor::BCButton5Click()
{
    // Also guards calls that do not come from a click.
    if (!BCButton5->isEnabled())
        return;
    // The checks get the user's rights and xdate from sysmain, or empty values without it.
    const EntryCheckResult c = CheckEntry(m_config.checks, boxTexts(), sysmain ? sysmain->rights : QStringList(),
                                          sysmain ? sysmain->xdate : QString());
    if (!c.passed()) {
        dialogs().message(this, c.message);
        // Puts the cursor in the box the failed check names, when that box exists.
        if (QLineEdit *focus = box(c.focus))
            focus->setFocus();
        return;
    }
    if (m_pictures->uploading())
        return;
    // Kept in m_lastRequest after the send.
    m_lastRequest = saveLines();
    // m_saving must be set before updateSaveButton, so the button turns disabled.
    m_saving = true;
    m_pictures->saveSent();
    updateSaveButton();
    // Not bound to the editor: a reply after the editor closed still
    // settles the pictures that the save sent, tells the user and has the
    // opener refresh its list.
    QPointer<EntryEditor> self(this);
    // Each QPointer turns null when its object is deleted, which the handler uses to tell whether
    // the editor or pictures still exist.
    QPointer<PictureSlots> pictures(m_pictures);
    QPointer<QWidget> opener(parentWidget());
    SendLedgerRequest(m_lastRequest,
                      TStringEvent([self, pictures, opener, successText = m_config.successText,
                                    after = m_afterLateSave](const QString &reply) {
                          // True when the editor was closed during this save and handed the
                          // pictures to closeDuringSave.
                          const bool orphaned = pictures && pictures->closedDuringSave();
                          // Only an editor that is still open with its pictures takes the normal
                          // path.
                          if (self && !orphaned) {
                              self->SaveDone(reply);
                              return;
                          }
                          const SaveOutcome outcome = saveOutcome(reply);
                          if (orphaned)
                              pictures->saveSettled(outcome.stored);
                          // Messages go to the opener, or to MainWindow() once the opener is gone
                          // too.
                          QWidget *parent = opener ? opener.data() : MainWindow();
                          if (!outcome.refusal.isEmpty())
                              dialogs().message(parent, outcome.refusal);
                          if (outcome.stored) {
                              dialogs().message(parent, successText);
                              if (after)
                                  after();
                          }
                      }));
}

void EntryEditor::SaveDone(const QString &reply)
{
    // State is reset before any message, so the save button is usable again even after a refusal.
    m_saving = false;
    m_pictures->setLocked(false);
    updateSaveButton();
    raise();
    activateWindow();
    const SaveOutcome outcome = saveOutcome(reply);
    if (!outcome.refusal.isEmpty()) {
        dialogs().message(this, outcome.refusal);
        if (m_config.raiseAfterRefusal) {
            raise();
            activateWindow();
        }
        return;
    }
    // A reply that is neither stored nor a refusal changes nothing; the editor stays open.
    if (outcome.stored) {
        // Only now may the pictures the entry no longer names go.
        m_pictures->saved();
        dialogs().message(this, m_config.successText);
        // accept() goes through done with Accepted, which skips the discard path.
        accept();
    }
}

void EntryEditor::ShowPickerDialog(QLineEdit *edit)
{
    if (!edit)
        return;
    // Sets pickftype and picktitle before the picker runs; the picker's choice is read back from
    // pickvalue.
    pickftype = LookupKind(edit->objectName(), ::fs2z);
    const auto *be = qobject_cast<ButtonEdit *>(edit);
    picktitle = be ? be->buttonHint() : QString();
    {
        // Scoped, so the picker is destroyed before focus returns to the box.
        TF_fenlei_sel picker(this);
        if (vemo::runModal(&picker) == QDialog::Accepted)
            setStoredText(edit, pickvalue);
    }
    // Focus goes back to the box whether the picker was accepted or not.
    edit->setFocus();
    if (m_config.raiseAfterPick) {
        raise();
        activateWindow();
    }
}

} // namespace vemo::ledger
