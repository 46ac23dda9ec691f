/*
 * Starts the service as a separate process and fetches the one fixed download address to check
 * what comes back. The file is served byte for byte when a readable file is configured with
 * --download-file. The address answers 404 when no file is configured or the configured path does
 * not exist. Every other path under that prefix, and other prefixes, also answer 404.
 */
#include "servicetest.h"

#include <QFile>
#include <QTemporaryDir>

using namespace vemo::test;

namespace {

TEST(ServiceDownload, ConfiguredFileIsServedByteForByte)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray content;
    // The step 7 is coprime with 256, so the 70000 bytes run through every byte value, zero
    // included, many times over.
    for (int i = 0; i < 70000; ++i)
        content += char(i * 7 % 256);
    // The file name holds non-ASCII text and a space, yet it is fetched from the fixed name below,
    // so the name on disk never reaches the URL.
    const QString path = dir.filePath(QStringLiteral("新版 client.bin"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    ServiceProcess service({QStringLiteral("--download-file"), path});
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    const HttpReply reply = service.get(QStringLiteral("/down/vemoledger.fmy"));
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, content);
}

TEST(ServiceDownload, NoFileMeansNotFound)
{
    ServiceProcess none;
    ServiceProcess missing({QStringLiteral("--download-file"), QStringLiteral("/nonexistent/vemoledger")});
    ASSERT_TRUE(none.ok() && missing.ok());
    for (const ServiceProcess *s : {&none, &missing}) {
        const HttpReply reply = s->get(QStringLiteral("/down/vemoledger.fmy"));
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.status, 404);
    }
}

TEST(ServiceDownload, OnlyTheOneNameIsServed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("content");
    f.close();
    ServiceProcess service({QStringLiteral("--download-file"), path});
    ASSERT_TRUE(service.ok());
    // Covers another name, a dot-dot path that ends in the served name plus a suffix, the bare
    // prefix and a different prefix.
    for (const char *p : {"/down/other.fmy", "/down/../down/vemoledger.fmy.bak", "/down/", "/pic/x.jpg"}) {
        SCOPED_TRACE(p);
        const HttpReply reply = service.get(QString::fromUtf8(p));
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.status, 404);
    }
}

} // namespace
