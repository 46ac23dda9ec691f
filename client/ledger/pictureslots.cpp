/*
 * Keeps the four picture slots of an entry editor and runs their transfers to the picture service,
 * together with the helpers that build attachment JSON, cut titles and check paths and header
 * values. FilesDone parses the list reply into PictureItems. After that, LoadThumbnail,
 * UploadPicture, DeletePicture and PreviewPicture change m_slots and send requests through send,
 * sendTo and whichever PictureClient pictureClient() returns. A per-slot generation counter lets
 * each reply tell whether its slot changed after the request went out. Deletions on the service
 * wait for the editor's end: saved(), discard() or, when the editor closed during a save,
 * saveSettled().
 */
#include "pictureslots.h"

#include "u_data.h"

#include "dialogs.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QWidget>

namespace vemo::ledger {

QByteArray attachmentJson(const std::array<PictureSlot, kPictureSlots> &cells)
{
    // Members in a fixed order, so the text is written by hand.
    QByteArray out = "[";
    for (int i = 0; i < kPictureSlots; ++i) {
        const PictureSlot &s = cells[size_t(i)];
        // Empty slots are skipped but keep their place in the numbering, because picindex is the
        // slot position: a lone picture in slot 2 gives an array of one object with "picindex":2.
        if (s.title == kEmptySlotTitle)
            continue;
        // A size above 1 means an object already follows the opening bracket, so commas go only
        // between objects.
        if (out.size() > 1)
            out += ',';
        // Serialises a one-element array and strips its brackets to reuse Qt's quoting and
        // escaping: a title a"b becomes ["a\"b"], then "a\"b" with its quotes kept.
        auto text = [](const QString &v) {
            const QByteArray a = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
            return a.mid(1, a.size() - 2); // the quoted, escaped string
        };
        out += "{\"picname\":" + text(s.storedName) + ",\"pictitle\":" + text(s.title)
            + ",\"picindex\":" + QByteArray::number(i) + '}';
    }
    return out + ']';
}

QString cutToUtf8Bytes(const QString &text, int maxBytes)
{
    QString out;
    int bytes = 0;
    for (int i = 0; i < text.size();) {
        // Steps by whole code points: a valid surrogate pair is measured and copied together, so
        // an emoji counts as its 4 UTF-8 bytes and is never split.
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const int length = int(text.mid(i, units).toUtf8().size());
        // Stops at the first character that would overflow instead of skipping it. With maxBytes
        // 30, eleven 3-byte CJK characters keep the first ten (30 bytes).
        if (bytes + length > maxBytes)
            break;
        out += text.mid(i, units);
        bytes += length;
        i += units;
    }
    return out;
}

bool uploadSizeAllowed(qint64 size)
{
    // Negative sizes are refused along with anything above kMaxPictureBytes; a size of exactly
    // kMaxPictureBytes passes.
    return size >= 0 && size <= kMaxPictureBytes;
}

bool fileUploadAllowed(const QString &path)
{
    return uploadSizeAllowed(FileSizeOf(path));
}

// sendTo appends xfile directly to the service base and then adds a suffix that starts its own
// query, so these checks keep xfile to plain path segments: "a/b.jpg" passes, while "a/../b" and
// "a/b?x" fail.
bool isPlainObjectPath(const QString &xfile)
{
    if (xfile.isEmpty() || xfile.startsWith(u'/') || xfile.contains(QStringLiteral("//")))
        return false;
    for (const QChar c : xfile)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'?' || c == u'#' || c == u'%' || c == u'\\')
            return false;
    // Splitting on "/" checks whole segments, so "..x" or "x.." are still allowed while a bare
    // ".." or "." anywhere is refused.
    for (const QString &part : xfile.split(u'/'))
        if (part == QStringLiteral("..") || part == QStringLiteral("."))
            return false;
    return true;
}

bool isHeaderSafe(const QString &value)
{
    return !value.contains(u'\r') && !value.contains(u'\n');
}

// ---- The attachment list --------------------------------------------------

namespace {

PictureTarget readTarget(const ReplyJson &object)
{
    // Each of the four members is read with memberText, in the order of PictureTarget's xfile,
    // xget, xput and xdel fields.
    return {memberText(object, "xfile"), memberText(object, "xget"), memberText(object, "xput"),
            memberText(object, "xdel")};
}

} // namespace

std::optional<PictureItems> readPictureItems(const ReplyJson &data)
{
    // A ReplyError thrown while reading any item makes the whole reply count as missing, rather
    // than leaving some slots filled.
    try {
        if (!data.is_object())
            return std::nullopt;
        const auto it = data.find("items");
        if (it == data.end() || !it->is_array() || it->size() < size_t(kPictureSlots))
            return std::nullopt;
        PictureItems items;
        for (int i = 0; i < kPictureSlots; ++i) {
            const ReplyJson &e = (*it)[size_t(i)];
            PictureItem &item = items[size_t(i)];
            item.xtitle = memberText(e, "xtitle");
            item.stored = readTarget(e);
            // xnew is optional. When it is absent or not an object, fresh stays unset and uploads
            // fall back to the stored target.
            const auto fresh = e.find("xnew");
            if (fresh != e.end() && fresh->is_object())
                item.fresh = readTarget(*fresh);
        }
        return items;
    } catch (const ReplyError &) {
        return std::nullopt;
    }
}

QStringList pictureListFields(bool editing, const QString &storedJson, const QString &token, const QString &t)
{
    // filesname carries the stored attachment JSON only when editing, so a new entry always asks
    // with an empty array.
    return {QStringLiteral("s=Wcos.getfiles"),
            QStringLiteral("filesname=") + (editing ? storedJson : QStringLiteral("[]")),
            QStringLiteral("token=") + token, QStringLiteral("t=") + t};
}

// ---- Transfers ------------------------------------------------------------

namespace {

class CurlPictureClient final : public PictureClient {
public:
    void send(const PictureRequest &request, QObject *receiver,
              std::function<void(const PictureResponse &)> done) override
    {
        SendPictureRequest(request, receiver, std::move(done));
    }
};

// Read on every pictureClient() call, so a change applies only to later requests; requests already
// sent stay with the client that received them.
PictureClient *installedClient = nullptr;

// The picture scaled down on reading to at most twice a cell; null when the
// bytes are no picture Qt reads.
QImage decodePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Only the image header is read for the size, so the scaled size can be set before decoding;
    // an unknown size leaves the image at full size.
    const QSize full = reader.size();
    const QSize bound(326, 250);
    if (full.isValid() && (full.width() > bound.width() || full.height() > bound.height()))
        reader.setScaledSize(full.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

bool holds(const QList<PictureTarget> &targets, const QString &xfile)
{
    for (const PictureTarget &t : targets)
        if (t.xfile == xfile)
            return true;
    return false;
}

} // namespace

PictureClient &pictureClient()
{
    // A function-local static, built on first use of pictureClient().
    static CurlPictureClient curl;
    return installedClient ? *installedClient : curl;
}

void setPictureClient(PictureClient *client)
{
    installedClient = client;
}

namespace {

// The exchange when the path and value may go out; false (nothing sent)
// otherwise.
bool sendTo(const QString &picurl, const QString &method, const PictureTarget &target, const QString &auth,
            const QString &suffix, const QByteArray &body, QObject *receiver,
            std::function<void(const PictureResponse &)> done)
{
    // Both checks run before any request object is built, so a refused target reaches neither the
    // client nor the network.
    if (!isPlainObjectPath(target.xfile) || !isHeaderSafe(auth))
        return false;
    PictureRequest request;
    request.method = method;
    // Plain concatenation with no separator inserted: picurl must end where a path may follow, and
    // suffix (thumbnail or preview query, or empty) goes after the checked xfile.
    request.url = picurl + target.xfile + suffix;
    request.authorization = auth;
    request.body = body;
    pictureClient().send(request, receiver, std::move(done));
    return true;
}

// A DELETE whose reply is not looked at.
void sendDelete(const QString &picurl, const PictureTarget &target)
{
    // With no receiver the exchange is not tied to any object's lifetime, so saved() and discard()
    // can issue deletes just before this object is destroyed.
    sendTo(picurl, QStringLiteral("DELETE"), target, target.xdel, QString(), QByteArray(), nullptr,
           [](const PictureResponse &) {});
}

} // namespace

// ---- The slots of one editor ----------------------------------------------

PictureSlots::PictureSlots(QWidget *window, QObject *parent)
    : QObject(parent), m_window(window), m_picurl(sysmain ? sysmain->picurl : QString())
{
}

void PictureSlots::setStored(bool editing, const QString &storedJson)
{
    m_editing = editing;
    m_storedJson = storedJson;
}

PictureSlots::~PictureSlots()
{
    // discard() returns at once when saved() already ran or closeDuringSave() is waiting on a
    // save, so destruction then sends no deletes.
    discard();
}

QStringList PictureSlots::listFields(const QString &token, const QString &t) const
{
    return pictureListFields(m_editing, m_storedJson, token, t);
}

bool PictureSlots::uploading() const
{
    for (const Slot &s : m_slots)
        if (s.uploading)
            return true;
    return false;
}

bool PictureSlots::actionsOpen(int index) const
{
    // An upload in one slot blocks actions on that slot only; the other slots stay usable.
    return index >= 0 && index < kPictureSlots && ready() && !m_locked && !m_closed
           && !m_slots[size_t(index)].uploading;
}

void PictureSlots::send(const QString &method, const PictureTarget &target, const QString &auth,
                        const QString &suffix, const QByteArray &body, bool bound,
                        std::function<void(const PictureResponse &)> done)
{
    // With bound, this is the receiver, so a reply arriving after destruction is skipped; unbound
    // sends, used by UploadPicture, leave the callback to run even then.
    if (sendTo(m_picurl, method, target, auth, suffix, body, bound ? this : nullptr, done))
        return;
    // Not sent: the operation fails as a refused one would, after this call.
    QMetaObject::invokeMethod(this, [done] { done(PictureResponse()); }, Qt::QueuedConnection);
}

void PictureSlots::FilesDone(const QString &reply)
{
    // Only the first list is kept. A second reply, or one arriving after saved() or discard(), is
    // ignored so it cannot reset slots the user already changed.
    if (m_items || m_closed)
        return;
    try {
        const ReplyEnvelope env = parseReply(reply);
        // A refused envelope shows the service's own message and skips the generic incomplete-list
        // message below.
        if (!env.ok) {
            dialogs().message(m_window, env.message);
            return;
        }
        m_items = readPictureItems(env.data);
    } catch (const ReplyError &) {
    }
    // Reached both when parsing threw and when readPictureItems returned nothing.
    if (!m_items) {
        dialogs().message(m_window, kListIncompleteText);
        return;
    }
    for (int i = 0; i < kPictureSlots; ++i) {
        // Slots with a title start their thumbnail download. Empty ones only emit slotChanged, so
        // views learn the list arrived and can enable their actions.
        if (!(*m_items)[size_t(i)].xtitle.isEmpty())
            LoadThumbnail(i);
        else
            emit slotChanged(i);
    }
}

void PictureSlots::LoadThumbnail(int index)
{
    const PictureItem &item = (*m_items)[size_t(index)];
    Slot &s = m_slots[size_t(index)];
    s.title = item.xtitle;
    s.storedName = item.stored.xfile;
    s.shows = Shows::Loading;
    // Both targets start as the stored one: m_current moves when an upload lands, while m_original
    // stays so saved() can delete what a save drops.
    m_current[size_t(index)] = item.stored;
    m_original[size_t(index)] = item.stored;
    emit slotChanged(index);
    // Captured so the reply is dropped if UploadPicture or DeletePicture bumped the generation
    // meanwhile, which keeps an old thumbnail from covering the new state.
    const int generation = m_generation[size_t(index)];
    send(QStringLiteral("GET"), item.stored, item.stored.xget, kThumbnailSuffix, QByteArray(), true,
         [this, index, generation](const PictureResponse &r) {
             if (m_generation[size_t(index)] != generation)
                 return;
             Slot &s = m_slots[size_t(index)];
             // A 200 body that does not decode is treated as a passing failure, not as a missing
             // picture.
             const QImage picture = r.replied && r.status == 200 ? decodePicture(r.body) : QImage();
             if (!picture.isNull()) {
                 s.picture = picture;
                 s.shows = Shows::Thumbnail;
             } else if (r.replied && (r.status == 404 || r.status == 410)) {
                 // The picture is gone for good: the slot empties.
                 s.localFile.clear();
                 // m_original still holds the target. Since the slot is no longer named, a later
                 // saved() sends its DELETE.
                 s.title = kEmptySlotTitle;
                 s.shows = Shows::Placeholder;
             } else {
                 s.shows = Shows::Failed;
             }
             emit slotChanged(index);
         });
}

void PictureSlots::UploadPicture(int index, const QString &path)
{
    if (!actionsOpen(index))
        return;
    const qint64 size = FileSizeOf(path);
    // The size check runs before opening so an oversized file gets its own message; a negative
    // size falls through to the failure message below.
    if (size > kMaxPictureBytes) {
        dialogs().message(m_window, kTooLargeText);
        return;
    }
    QFile file(path);
    if (size < 0 || !file.open(QIODevice::ReadOnly)) {
        dialogs().message(m_window, kUploadFailedText);
        return;
    }
    // Reading one byte past the limit catches a file that grew after FileSizeOf: exactly
    // kMaxPictureBytes bytes pass, and kMaxPictureBytes + 1 trip the check below.
    const QByteArray bytes = file.read(kMaxPictureBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        dialogs().message(m_window, kUploadFailedText);
        return;
    }
    if (bytes.size() > kMaxPictureBytes) { // grew since it was measured
        dialogs().message(m_window, kTooLargeText);
        return;
    }

    const size_t i = size_t(index);
    const PictureItem &item = (*m_items)[i];
    // A fresh path when the list offers one, else the slot's own path.
    const PictureTarget target = item.fresh.isSet() ? item.fresh : item.stored;
    // Only a path no stored slot names is this editor's own upload, deleted
    // again when it is not saved.
    bool ownUpload = target.isSet();
    // A list without xnew gives the stored target, which m_original holds. ownUpload is then
    // false, so discard() will not delete the stored path this PUT writes over.
    for (const PictureTarget &t : m_original)
        ownUpload = ownUpload && !(t.isSet() && t.xfile == target.xfile);
    // holds() keeps m_uploads free of duplicates when the same fresh path is uploaded to twice.
    if (ownUpload && !holds(m_uploads, target.xfile))
        m_uploads.append(target);

    Slot &s = m_slots[i];
    // The local file name becomes the title, cut to 30 UTF-8 bytes; a 12-character CJK name keeps
    // its first ten characters.
    s.title = cutToUtf8Bytes(QFileInfo(path).fileName(), 30);
    s.localFile = path;
    s.picture = decodePicture(bytes);
    s.shows = Shows::LocalFile;
    s.uploading = true;
    // The bump invalidates any thumbnail or earlier upload reply still in flight for this slot.
    const int generation = ++m_generation[i];
    emit slotChanged(index);
    emit uploadingChanged();

    // Not bound to this object: an upload that lands after the editor closed
    // is deleted again.
    QPointer<PictureSlots> self(this);
    // Copied so the callback can still send a DELETE after this object is gone.
    const QString picurl = m_picurl;
    send(QStringLiteral("PUT"), target, target.xput, QString(), bytes, false,
         [self, index, generation, target, picurl, ownUpload](const PictureResponse &r) {
             const bool stored = r.replied && r.status == 200;
             // If discard() already deleted the fresh path before this PUT landed, the PUT has
             // written it again, so it is deleted once more here.
             if (!self || self->m_closed) {
                 if (stored && ownUpload)
                     sendDelete(picurl, target);
                 return;
             }
             Slot &s = self->m_slots[size_t(index)];
             s.uploading = false;
             const bool current = self->m_generation[size_t(index)] == generation;
             // A stale success records nothing; whichever slot state is current decides whether
             // saved() keeps that path.
             if (current && stored) {
                 s.storedName = target.xfile;
                 self->m_current[size_t(index)] = target;
             }
             emit self->slotChanged(index);
             emit self->uploadingChanged();
             // self is checked again because slots connected to the two signals above may have
             // destroyed the object.
             if (self && current && !stored)
                 self->uploadFailed(index);
         });
}

void PictureSlots::uploadFailed(int index)
{
    Slot &s = m_slots[size_t(index)];
    // Only the local slot is emptied. The target stays in m_uploads, so discard() or saved() still
    // sends a DELETE for it.
    s.localFile.clear();
    s.title = kEmptySlotTitle;
    s.picture = QImage();
    s.shows = Shows::Placeholder;
    emit slotChanged(index);
    dialogs().message(m_window, kUploadFailedText);
    // m_window is a QPointer, so a window that is already gone is skipped.
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
    }
}

void PictureSlots::DeletePicture(int index)
{
    if (!actionsOpen(index))
        return;
    Slot &s = m_slots[size_t(index)];
    // Nothing is sent: the stored picture stays on the service until saved() finds the slot no
    // longer named. storedName is kept, but attachmentJson skips the slot because of its title.
    s.title = kEmptySlotTitle;
    s.localFile.clear();
    s.picture = QImage();
    s.shows = Shows::Placeholder;
    // Drops a thumbnail reply still pending for this slot; an upload cannot be pending, because
    // actionsOpen refuses while one runs.
    ++m_generation[size_t(index)];
    emit slotChanged(index);
}

void PictureSlots::PreviewPicture(int index)
{
    if (index < 0 || index >= kPictureSlots)
        return;
    const Slot &s = m_slots[size_t(index)];
    // The empty-slot message comes before actionsOpen, so it shows even while the list is missing
    // or a save is running.
    if (s.title == kEmptySlotTitle && s.localFile.isEmpty()) {
        dialogs().message(m_window, kPreviewEmptyText);
        return;
    }
    // m_previewing stops a second click from sending a second request while the first is still
    // out.
    if (!actionsOpen(index) || m_previewing[size_t(index)])
        return;
    m_previewing[size_t(index)] = true;
    // m_current is the last target that stored this slot's picture, so after a successful upload
    // the preview comes from the fresh path.
    const PictureTarget &target = m_current[size_t(index)];
    send(QStringLiteral("GET"), target, target.xget, kPreviewSuffix, QByteArray(), true,
         [this, index](const PictureResponse &r) {
             m_previewing[size_t(index)] = false;
             if (r.replied && r.status == 200)
                 emit previewReady(index, r.body);
             else
                 dialogs().message(m_window, kPreviewFailedText);
         });
}

QByteArray PictureSlots::attachmentJson() const
{
    if (!ready())
        return m_editing && !m_storedJson.isEmpty() ? m_storedJson.toUtf8() : QByteArray("[]");
    std::array<PictureSlot, kPictureSlots> cells;
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = {m_slots[i].title, m_slots[i].storedName};
    return vemo::ledger::attachmentJson(cells);
}

void PictureSlots::saveSent()
{
    // Names are taken when the save is sent, so slot changes made after unlocking do not alter
    // what saved() keeps for this save.
    m_sentNames.clear();
    for (const Slot &s : m_slots)
        if (s.title != kEmptySlotTitle)
            m_sentNames.insert(s.storedName);
    m_saveSent = true;
    m_locked = true;
}

void PictureSlots::saved()
{
    if (m_closed)
        return;
    m_closed = true;
    // Without a list, m_original and m_uploads are both empty, so there is nothing to compare.
    if (!ready())
        return;
    QSet<QString> named = m_sentNames;
    // When no save was sent, the current slots stand in for the saved names.
    if (!m_saveSent)
        for (const Slot &s : m_slots)
            if (s.title != kEmptySlotTitle)
                named.insert(s.storedName);
    // Slot 0 stored A and was replaced by an upload to fresh path B: named is {B}, so A is deleted
    // and B is kept.
    for (const PictureTarget &t : m_original)
        if (t.isSet() && !named.contains(t.xfile))
            sendDelete(m_picurl, t);
    // Uploads no save names, such as one whose slot was emptied afterwards, are deleted too.
    for (const PictureTarget &t : std::as_const(m_uploads))
        if (!named.contains(t.xfile))
            sendDelete(m_picurl, t);
}

void PictureSlots::closeDuringSave()
{
    if (m_closed || m_orphaned || !m_saveSent)
        return;
    m_orphaned = true;
    // Detaching from the parent keeps the editor's destruction from deleting this object.
    // m_orphaned turns later discard() calls into no-ops until saveSettled decides.
    setParent(nullptr);
}

void PictureSlots::saveSettled(bool succeeded)
{
    if (!m_orphaned)
        return;
    // Cleared first so that the saved() or discard() below is not refused by the m_orphaned check.
    m_orphaned = false;
    if (succeeded)
        saved();
    else
        discard();
    // Deferred deletion lets the caller, possibly a signal handler, finish before the object goes.
    deleteLater();
}

void PictureSlots::discard()
{
    if (m_closed || m_orphaned)
        return;
    m_closed = true;
    // Deletes every fresh path written, including PUTs still on their way; those are deleted again
    // when they land, through the closed check in UploadPicture's callback.
    for (const PictureTarget &t : std::as_const(m_uploads))
        sendDelete(m_picurl, t);
}

} // namespace vemo::ledger
