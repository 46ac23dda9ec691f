#include "pictureslots.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vemo::ledger {

QByteArray attachmentJson(const std::array<PictureSlot, kPictureSlots> &cells)
{
    // Members in a fixed order, so the text is written by hand.
    QByteArray out = "[";
    for (int i = 0; i < kPictureSlots; ++i) {
        const PictureSlot &s = cells[size_t(i)];
        if (s.title == kEmptySlotTitle)
            continue;
        if (out.size() > 1)
            out += ',';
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
        const int units = text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const int length = int(text.mid(i, units).toUtf8().size());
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
    return size >= 0 && size <= kMaxPictureBytes;
}

bool fileUploadAllowed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return uploadSizeAllowed(file.size());
}

bool isPlainObjectPath(const QString &xfile)
{
    if (xfile.isEmpty() || xfile.startsWith(u'/') || xfile.contains(QStringLiteral("//")))
        return false;
    for (const QChar c : xfile)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'?' || c == u'#' || c == u'%' || c == u'\\')
            return false;
    for (const QString &part : xfile.split(u'/'))
        if (part == QStringLiteral("..") || part == QStringLiteral("."))
            return false;
    return true;
}

bool isHeaderSafe(const QString &value)
{
    return !value.contains(u'\r') && !value.contains(u'\n');
}

} // namespace vemo::ledger
