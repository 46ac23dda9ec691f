#pragma once

// Helpers shared by the upgrade tests: the fixture keys and signed payloads.

#include "signature.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace upgradetest {

inline QByteArray readFixture(const char *name)
{
    QFile f(QStringLiteral(VEMO_TEST_SOURCE_DIR "/upgrade/fixtures/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

inline QByteArray publisherPem() { return readFixture("publisher_test.pem"); }
inline QByteArray otherPem() { return readFixture("other_test.pem"); }
inline QByteArray publisherKey() { return vemo::upgrade::publicKeyOfPrivateKey(publisherPem()); }

// Executable-like bytes of the given size (not all alike, so a changed byte shows).
inline QByteArray executableBytes(qsizetype size, char seed = 'a')
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = 2463534242u + quint8(seed);
    for (qsizetype i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

inline QByteArray signWith(const QByteArray &exe, const QByteArray &pem)
{
    return vemo::upgrade::signExecutable(exe, pem);
}

} // namespace upgradetest
