#pragma once

// The four picture slots of the entry editors: the attachment JSON, the
// title cut, the upload size rule, the checks on what the attachment list
// gives, and the slots' state with their transfers (PictureSlots), which
// reach the picture service through a PictureClient.

#include "xhttp.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

class QWidget;

namespace vemo::ledger {

inline constexpr int kPictureSlots = 4;
inline constexpr qint64 kMaxPictureBytes = 5242880;
inline const QString kEmptySlotTitle = QStringLiteral("空");

struct PictureSlot {
    QString title = kEmptySlotTitle; // "空" marks an empty slot
    QString storedName;              // object path on the picture service
};

// JSON array of {"picname", "pictitle", "picindex"} for each slot whose
// title is not "空", in slot order; "[]" when every slot is empty.
QByteArray attachmentJson(const std::array<PictureSlot, kPictureSlots> &cells);

// The text cut to at most maxBytes of its UTF-8 form without splitting a
// character.
QString cutToUtf8Bytes(const QString &text, int maxBytes = 30);

// A chosen file may be uploaded: readable (size not -1) and at most 5242880 bytes.
bool uploadSizeAllowed(qint64 size);
// The same rule for a file on this PC; a file that cannot be read is refused.
bool fileUploadAllowed(const QString &path);

// "xfile" as a plain relative path: not empty, no leading "/", no "..",
// "//", "?", "#", "%", "\" or control characters.
bool isPlainObjectPath(const QString &xfile);

// An Authorization value that can go into a header line: no CR or LF.
bool isHeaderSafe(const QString &value);

// ---- The attachment list --------------------------------------------------

// One object path with its Authorization values.
struct PictureTarget {
    QString xfile, xget, xput, xdel;
    bool isSet() const { return !xfile.isEmpty(); }
};

// What the list says of one slot.
struct PictureItem {
    QString xtitle;
    PictureTarget stored; // "xfile", "xget", "xput", "xdel"
    PictureTarget fresh;  // "xnew": a path no entry holds, for a chosen picture
};

using PictureItems = std::array<PictureItem, kPictureSlots>;

// The "items" of a list reply's "data", one for each slot in slot order.
// Nothing when there are fewer than four or an item is not an object of
// texts; items beyond the fourth have no slot and are left.
std::optional<PictureItems> readPictureItems(const ReplyJson &data);

// The request lines of "Wcos.getfiles": the stored attachment JSON when
// editing a row, "[]" for a new one.
QStringList pictureListFields(bool editing, const QString &storedJson, const QString &token, const QString &t);

// Address suffixes of the two picture sizes.
inline const QString kThumbnailSuffix = QStringLiteral("?imageMogr2/thumbnail/140x100");
inline const QString kPreviewSuffix = QStringLiteral("?imageMogr2/thumbnail/1000x/format/jpg/interlace/0/quality/80");

// ---- Transfers ------------------------------------------------------------

// Sends one exchange to the picture service; done runs later on the GUI
// thread, never inside send. With a receiver, done is skipped once the
// receiver is gone.
class PictureClient {
public:
    virtual ~PictureClient() = default;
    virtual void send(const PictureRequest &request, QObject *receiver,
                      std::function<void(const PictureResponse &)> done) = 0;
};

// The client in use: libcurl on a worker thread unless a test set another.
PictureClient &pictureClient();
void setPictureClient(PictureClient *client); // not owned; nullptr: the libcurl one

// ---- The slots of one editor ----------------------------------------------

inline const QString kTooLargeText = QStringLiteral("附件图片太大了，请限制在5MB以内");
inline const QString kUploadFailedText = QStringLiteral("图片加载不完整，请重新选择");
inline const QString kPreviewEmptyText = QStringLiteral("请【上传】图片后再预览");
inline const QString kPreviewFailedText = QStringLiteral("图片预览失败，请稍后重试");
inline const QString kListIncompleteText = QStringLiteral("图片列表不完整，请稍后重试");

// The state of the four slots of one editor and their transfers. Nothing on
// the picture service changes before the entry is saved: a chosen picture
// goes to a fresh path ("xnew"; a list without one gives the slot's own
// "xfile"), and a stored picture that the save drops or replaces is deleted
// only after that save succeeded (saved()); when the editor closes without
// a save (discard()) only its own uploads to fresh paths are deleted. A
// save on its way when the editor closes is waited for (closeDuringSave(),
// saveSettled()). Until a list with four items has arrived every slot
// action does nothing.
class PictureSlots : public QObject {
    Q_OBJECT
public:
    enum class Shows {
        Placeholder, // an empty slot
        Loading,     // the thumbnail is on its way
        Thumbnail,   // the downloaded thumbnail
        Failed,      // the thumbnail failed for a passing reason: name and title kept
        LocalFile,   // the chosen file
    };

    struct Slot {
        QString title = kEmptySlotTitle;
        QString storedName;
        QString localFile;
        Shows shows = Shows::Placeholder;
        QImage picture;       // thumbnail or chosen picture; null for the placeholders
        bool uploading = false;
    };

    // window: the parent of messages and what comes to the front after a
    // failed upload.
    explicit PictureSlots(QWidget *window, QObject *parent = nullptr);
    ~PictureSlots() override;

    // The row being edited (editing) and its attachment JSON, sent back
    // unchanged while no list has arrived. Before the list request.
    void setStored(bool editing, const QString &storedJson);

    QStringList listFields(const QString &token, const QString &t) const;
    // Reply of the list request: keeps the items and loads the thumbnails.
    void FilesDone(const QString &reply);
    // A list with four items arrived: the slot actions work.
    bool ready() const { return m_items.has_value(); }

    const Slot &slot(int index) const { return m_slots[size_t(index)]; }
    bool uploading() const;
    // While locked (a save runs) every slot action does nothing.
    void setLocked(bool locked) { m_locked = locked; }

    void UploadPicture(int index, const QString &path);
    void DeletePicture(int index);
    void PreviewPicture(int index);

    // The attachment JSON to save: the stored one while no list arrived.
    QByteArray attachmentJson() const;
    // A save of attachmentJson() went out: the slots lock (until
    // setLocked(false)), and what it names is what saved() keeps.
    void saveSent();
    // The save succeeded: deletes the stored pictures and uploads that it
    // no longer names.
    void saved();
    // The editor closes without a save: deletes this editor's uploads, also
    // those still on their way. Stored pictures stay.
    void discard();
    // The editor closes (or goes) while a save is on its way: nothing is
    // deleted yet, and this object outlives the editor until
    // saveSettled() with the save's outcome, then deletes itself.
    void closeDuringSave();
    // The outcome of a save whose editor closed: a success deletes what
    // saved() does, a failure this editor's uploads.
    void saveSettled(bool succeeded);
    bool closedDuringSave() const { return m_orphaned; }

signals:
    void slotChanged(int index);
    void uploadingChanged();
    // The preview's picture arrived.
    void previewReady(int index, const QByteArray &bytes);

private:
    void LoadThumbnail(int index);
    void uploadFailed(int index);
    void send(const QString &method, const PictureTarget &target, const QString &auth, const QString &suffix,
              const QByteArray &body, bool bound, std::function<void(const PictureResponse &)> done);
    // A fire-and-forget DELETE.
    void deleteTarget(const PictureTarget &target);
    bool actionsOpen(int index) const;

    QPointer<QWidget> m_window;
    bool m_editing = false;
    QString m_storedJson;
    QString m_picurl;
    std::optional<PictureItems> m_items;
    std::array<Slot, kPictureSlots> m_slots;
    std::array<PictureTarget, kPictureSlots> m_current;  // target of each slot's stored name
    std::array<PictureTarget, kPictureSlots> m_original; // stored at open, for the slots that had one
    std::array<int, kPictureSlots> m_generation{};       // a reply of an older state is dropped
    std::array<bool, kPictureSlots> m_previewing{};
    QList<PictureTarget> m_uploads; // fresh paths this editor wrote to
    QSet<QString> m_sentNames;      // what the save on its way names
    bool m_saveSent = false;        // m_sentNames holds the last save's names
    bool m_locked = false;
    bool m_closed = false;          // saved() or discard() ran
    bool m_orphaned = false;        // closeDuringSave() ran
};

} // namespace vemo::ledger
