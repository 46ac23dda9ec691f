#pragma once

// The entry editor: the base of the journal entry editor and the
// receivable and payable editor. A concrete editor describes its boxes,
// panels, checks and texts (EntryEditorConfig) and builds its save lines.

#include "entrysave.h"
#include "framed_dialog.h"

#include <QList>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vemo::ledger {

class AmountEdit;
class ButtonEdit;
class DateBox;
class PictureSlots;
class PictureStrip;

struct EditorBoxConfig {
    enum Kind { Plain, Date, Lookup, Amount };
    QString name;        // object name, also the key of the checks
    QString label;
    Kind kind = Plain;
    int maxLength = 150;
    QString hint;        // tooltip of the box
    QString buttonHint;  // tooltip of the lookup button; the picker's title
    QString placeholder; // greyed hint
    bool required = false; // a red "*" beside the label
};

struct EntryEditorConfig {
    QString objectName;
    QSize size;
    QList<EditorBoxConfig> boxes;
    QList<QStringList> panel1Rows; // box names, one or two a row
    QList<QStringList> panel2Rows;
    QList<EntryCheck> checks;
    // Plain boxes of figures (the document number): the widest text each
    // shows whole, at every font.
    QMap<QString, QString> figureBoxes;
    int panelRadius = 20;
    QString successText;           // shown after "addok" or "editok"
    bool raiseAfterPick = true;    // the editor comes to the front after the picker
    bool raiseAfterRefusal = false; // and again after a refused save
    bool raiseOnFiles = false;     // the editor comes to the front when the attachment list arrives
};

class EntryEditor : public FramedDialog {
    Q_OBJECT
public:
    explicit EntryEditor(EntryEditorConfig config, QWidget *parent = nullptr);
    ~EntryEditor() override;

    const EntryEditorConfig &config() const { return m_config; }

    QLineEdit *box(const QString &name) const { return m_boxes.value(name); }
    QLabel *label(const QString &name) const { return m_labels.value(name); }
    AmountEdit *amountBox() const;

    // Checks and saves; the save button stays disabled until the reply.
    void BCButton5Click();
    void SaveDone(const QString &reply);
    // Opens the lookup-list picker for a box and takes its choice.
    void ShowPickerDialog(QLineEdit *edit);

    // The fields of the last save sent.
    const QStringList &lastRequest() const { return m_lastRequest; }

    // Runs when a save this editor sent is stored after the editor closed;
    // the user is told as after any save.
    void setAfterLateSave(std::function<void()> f) { m_afterLateSave = std::move(f); }

    // The picture slots: the attachment list asked for on the first show,
    // its reply, and the action panel's three actions on the current slot.
    PictureSlots *pictures() const { return m_pictures; }
    void FilesDone(const QString &reply);
    void lab_upClick();
    void deletePictureClick();
    void previewPictureClick();

    QFrame *pnl_1;
    QFrame *pnl_2;
    // The place of the picture strip in pnl_2.
    QWidget *pictureArea;
    PictureStrip *pictureStrip;
    QLabel *lab_zdr;
    QPushButton *BCButton5;

protected:
    virtual QStringList saveLines() const = 0;
    // Runs once, on the first show.
    virtual void FormShow() {}

    // The row being edited and its stored attachment JSON; from FormCreate.
    void setAttachments(bool editing, const QString &storedJson);
    // The attachment JSON of the save lines.
    QString attachmentJsonText() const;

    void setTitle(const QString &title);
    // A box's label, with the red "*" of a required box.
    void setBoxLabel(const QString &name, const QString &text);
    // The box texts by name.
    QMap<QString, QString> boxTexts() const;

    void showEvent(QShowEvent *event) override;
    // Closing without a save drops this editor's uploads.
    void done(int result) override;

private:
    void updateSaveButton();
    void showPreview(int index, const QByteArray &bytes);

    QFrame *buildPanel(const char *name, const QList<QStringList> &rows);
    QWidget *buildBox(const EditorBoxConfig &b, QWidget *parent);

    EntryEditorConfig m_config;
    QMap<QString, QLineEdit *> m_boxes;
    QMap<QString, QLabel *> m_labels;
    QStringList m_lastRequest;
    PictureSlots *m_pictures;
    std::function<void()> m_afterLateSave;
    bool m_saving = false;
    bool m_shown = false;
};

} // namespace vemo::ledger
