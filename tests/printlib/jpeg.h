#pragma once

// A picture as the JPEG bytes that layout documents carry.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

inline QByteArray jpegBytes(const QImage &img)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 90);
    return bytes;
}
