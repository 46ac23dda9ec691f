#include "pictureslots.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace vemo::ledger;

namespace {

PictureSlot filled(const char *name, const QString &title)
{
    return {title, QString::fromUtf8(name)};
}

TEST(PictureSlots, AttachmentJsonHoldsOnlyFilledSlotsInOrder)
{
    const PictureSlot empty;
    struct Case {
        const char *name;
        std::array<PictureSlot, kPictureSlots> cells;
        QByteArray json;
    } cases[] = {
        {"none", {empty, empty, empty, empty}, "[]"},
        {"cells 1 and 3",
         {empty, filled("7/aa", QStringLiteral("发票")), empty, filled("7/bb", QStringLiteral("收据 \"2\""))},
         R"([{"picname":"7/aa","pictitle":"发票","picindex":1},{"picname":"7/bb","pictitle":"收据 \"2\"","picindex":3}])"},
        {"all four",
         {filled("a", QStringLiteral("0")), filled("b", QStringLiteral("1")), filled("c", QStringLiteral("2")),
          filled("d", QStringLiteral("3"))},
         R"([{"picname":"a","pictitle":"0","picindex":0},{"picname":"b","pictitle":"1","picindex":1},)"
         R"({"picname":"c","pictitle":"2","picindex":2},{"picname":"d","pictitle":"3","picindex":3}])"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = attachmentJson(c.cells);
        EXPECT_EQ(QString::fromUtf8(json).toStdString(), QString::fromUtf8(c.json).toStdString());
        EXPECT_TRUE(QJsonDocument::fromJson(json).isArray());
    }
}

TEST(PictureSlots, TitleCutKeepsWholeCharactersWithinThirtyBytes)
{
    const QString ascii40 = QString(40, u'a');
    const QString cjk11 = QString(11, QChar(0x56FE)); // 33 bytes
    struct Case {
        const char *name;
        QString text;
        QString expected;
    } cases[] = {
        {"short", QStringLiteral("发票.jpg"), QStringLiteral("发票.jpg")},
        {"ascii over", ascii40, QString(30, u'a')},
        {"cjk exact 30", QString(10, QChar(0x56FE)), QString(10, QChar(0x56FE))},
        {"cjk over", cjk11, QString(10, QChar(0x56FE))},
        {"cut inside a character", QString(29, u'a') + QStringLiteral("图"), QString(29, u'a')},
        {"four-byte character", QString(28, u'a') + QString::fromUcs4(U"\U0001F600"), QString(28, u'a')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString cut = cutToUtf8Bytes(c.text);
        EXPECT_EQ(cut, c.expected);
        EXPECT_LE(cut.toUtf8().size(), 30);
    }
}

TEST(PictureSlots, UploadSizeBoundaryWithRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *name;
        qint64 size;
        bool allowed;
    } cases[] = {{"empty", 0, true}, {"at the limit", 5242880, true}, {"one over", 5242881, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(c.size));
        f.close();
        EXPECT_EQ(fileUploadAllowed(path), c.allowed);
    }
    EXPECT_FALSE(fileUploadAllowed(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(uploadSizeAllowed(-1));
}

TEST(PictureSlots, ObjectPathsAndAuthorizationValuesAreChecked)
{
    struct Case {
        QString xfile;
        bool plain;
    } cases[] = {
        {QStringLiteral("12/0123abcd"), true},   {QStringLiteral(""), false},
        {QStringLiteral("/12/ab"), false},       {QStringLiteral("12/../ab"), false},
        {QStringLiteral(".."), false},           {QStringLiteral("12//ab"), false},
        {QStringLiteral("12/ab?x=1"), false},    {QStringLiteral("12/ab#top"), false},
        {QStringLiteral("12/%2e%2e"), false},    {QStringLiteral("12/a\tb"), false},
        {QStringLiteral("12\\ab"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xfile.toStdString());
        EXPECT_EQ(isPlainObjectPath(c.xfile), c.plain);
    }
    EXPECT_TRUE(isHeaderSafe(QStringLiteral("get 1700000000 abcdef")));
    EXPECT_FALSE(isHeaderSafe(QStringLiteral("get 1\r\nX-Other: 1")));
    EXPECT_FALSE(isHeaderSafe(QStringLiteral("get\n1")));
}

} // namespace
