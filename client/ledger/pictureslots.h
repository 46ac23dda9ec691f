#pragma once

// The plain decisions of the four picture cells of the entry editors: the
// attachment JSON, the title cut, the upload size rule and the checks on
// what the attachment list gives before it is used in a request.

#include <QByteArray>
#include <QString>

#include <array>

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

} // namespace vemo::ledger
