/*
 * Tests the four picture slots of a ledger entry in two layers: first the free helpers that build
 * the attachment JSON, cut titles to a UTF-8 byte limit, gate upload sizes and check object paths
 * and header values; then PictureSlots itself, driven through a FakePictureClient that records
 * every request and replies only when a test calls answer. The usual order is setStored, then
 * FilesDone with a list reply, then answers to the thumbnail GETs, then UploadPicture,
 * DeletePicture or PreviewPicture, and finally saved, discard or the saveSent, closeDuringSave and
 * saveSettled sequence. The tests check which GET, PUT and DELETE lines were sent, what each slot
 * shows and what message the recorded dialogs received.
 */
#include "pictureslots.h"
#include "picturetestkit.h"

#include "dialogs.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace vemo::ledger;

using vemo::test::pngBytes;

namespace {

// Builds a filled slot from a title and a stored name; the name comes in as a UTF-8 C string to
// keep the case tables short.
PictureSlot filled(const char *name, const QString &title)
{
    return {title, QString::fromUtf8(name)};
}

TEST(PictureSlots, AttachmentJsonHoldsOnlyFilledSlotsInOrder)
{
    // A default slot is an empty cell, which attachmentJson leaves out entirely.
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
        // Compared as std::string so that gtest prints a readable difference when the bytes
        // differ.
        EXPECT_EQ(QString::fromUtf8(json).toStdString(), QString::fromUtf8(c.json).toStdString());
        // Beyond the exact bytes, the output must also parse as a JSON array, including the "[]"
        // of the all-empty case.
        EXPECT_TRUE(QJsonDocument::fromJson(json).isArray());
    }
}

TEST(PictureSlots, TitleCutKeepsWholeCharactersWithinThirtyBytes)
{
    // Each of these characters takes three bytes in UTF-8, so ten of them fit the 30-byte cap
    // exactly and an eleventh goes over.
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
        // Whatever the case, the result never exceeds 30 UTF-8 bytes.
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
        // resize grows the file to the wanted length without writing the bytes, so
        // fileUploadAllowed judges a real file on disk by its size.
        ASSERT_TRUE(f.resize(c.size));
        f.close();
        EXPECT_EQ(fileUploadAllowed(path), c.allowed);
    }
    // A path that does not exist is refused, as is a negative size passed straight to
    // uploadSizeAllowed.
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
    // Any CR or LF in an authorization value fails isHeaderSafe, because it would start a new
    // header line.
    EXPECT_FALSE(isHeaderSafe(QStringLiteral("get 1\r\nX-Other: 1")));
    EXPECT_FALSE(isHeaderSafe(QStringLiteral("get\n1")));
}

// ---- The slots with a fake picture client --------------------------------

// Records each exchange and answers it when the test says so.
class FakePictureClient final : public PictureClient {
public:
    // One recorded exchange. bound tells whether a receiver was given at all, so a receiver that
    // was destroyed (a null QPointer) can be told apart from one that was never set.
    struct Sent {
        PictureRequest request;
        QPointer<QObject> receiver;
        bool bound;
        std::function<void(const PictureResponse &)> done;
    };

    // Registers itself as the process-wide client for its whole lifetime and unregisters on
    // destruction, so every PictureSlots built inside a test sends through this fake.
    FakePictureClient() { setPictureClient(this); }
    ~FakePictureClient() override { setPictureClient(nullptr); }

    void send(const PictureRequest &request, QObject *receiver,
              std::function<void(const PictureResponse &)> done) override
    {
        // Nothing is answered here; the request waits in sent until a test calls answer with its
        // index.
        sent.append({request, receiver, receiver != nullptr, std::move(done)});
    }

    // Replies to request i. replied=false stands for no reply arriving at all, for example when
    // there is no connection. If the request was bound to a receiver that has since been
    // destroyed, the callback is skipped.
    void answer(qsizetype i, long status, const QByteArray &body = {}, bool replied = true)
    {
        const Sent &s = sent.at(i);
        if (!s.bound || s.receiver)
            s.done(PictureResponse{replied, status, body});
    }

    // One line per recorded request, in the order they were sent, so tests can compare whole
    // sequences.
    QStringList lines() const // "METHOD url | authorization"
    {
        QStringList out;
        for (const Sent &s : sent)
            out << s.request.method + u' ' + s.request.url + QStringLiteral(" | ") + s.request.authorization;
        return out;
    }

    QList<Sent> sent;
};

// A list reply: slot i titled titles[i] at "7/old<i>", its fresh path
// "7/new<i>" unless the list offers none (as a peer may answer).
QString listReply(const QStringList &titles, bool fresh = true)
{
    // Each item carries the current path with its get, put and del values. xnew, the fresh path
    // used for an upload, is added only when fresh is true.
    ReplyJson items = ReplyJson::array();
    for (int i = 0; i < titles.size(); ++i) {
        const std::string n = std::to_string(i);
        ReplyJson item;
        // An empty title makes the slot an empty one, as the tests below show through
        // kEmptySlotTitle.
        item["xtitle"] = titles[i].toStdString();
        item["xfile"] = "7/old" + n;
        item["xget"] = "get-old" + n;
        item["xput"] = "put-old" + n;
        item["xdel"] = "del-old" + n;
        if (fresh)
            item["xnew"] = {{"xfile", "7/new" + n}, {"xget", "get-new" + n}, {"xput", "put-new" + n},
                            {"xdel", "del-new" + n}};
        items.push_back(item);
    }
    ReplyJson root;
    root["ret"] = 200;
    // A complete success reply carries ret 200 and a data.code of 200; the tests below pass other
    // codes and item counts to reach the refusal paths.
    root["data"] = {{"code", 200}, {"msg", "ok"}, {"items", items}};
    root["msg"] = "";
    return QString::fromStdString(root.dump());
}

// Gives every test a temporary folder, recorded dialogs and the fake client. Members are destroyed
// in reverse order, so the client is unregistered first.
class PictureSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString writeFile(const char *name, const QByteArray &bytes)
    {
        return vemo::test::writeTestFile(dir, name, bytes);
    }

    QTemporaryDir dir;
    vemo::ScopedRecordingDialogs rec;
    FakePictureClient client;
};

TEST_F(PictureSlotsTest, ThumbnailsLoadOnlyForTitledSlots)
{
    PictureSlots pics(nullptr);
    pics.setStored(true, QStringLiteral("[...]"));
    // Only slots 1 and 3 have titles, so exactly two thumbnail GETs go out, each with its own path
    // and get value.
    pics.FilesDone(listReply({QString(), QStringLiteral("发票"), QString(), QStringLiteral("收据")}));
    ASSERT_TRUE(pics.ready());
    EXPECT_EQ(client.lines(), (QStringList{QStringLiteral("GET 7/old1?imageMogr2/thumbnail/140x100 | get-old1"),
                                           QStringLiteral("GET 7/old3?imageMogr2/thumbnail/140x100 | get-old3")}));
    EXPECT_EQ(pics.slot(1).shows, PictureSlots::Shows::Loading);
    // Answer index 0 is slot 1's GET, the first one sent.
    client.answer(0, 200, pngBytes(qRgb(200, 0, 0)));
    EXPECT_EQ(pics.slot(1).shows, PictureSlots::Shows::Thumbnail);
    EXPECT_EQ(pics.slot(1).picture.size(), QSize(40, 30));
    // An untitled slot shows the empty-slot title and a placeholder, and it never asked for
    // anything.
    EXPECT_EQ(pics.slot(0).title, kEmptySlotTitle);
    EXPECT_EQ(pics.slot(0).shows, PictureSlots::Shows::Placeholder);
    EXPECT_TRUE(rec->messages().isEmpty());
}

TEST_F(PictureSlotsTest, AThumbnailFailingForAPassingReasonKeepsNameAndTitle)
{
    struct Case {
        const char *name;
        bool replied;
        long status;
        QByteArray body;
        bool kept;
    } cases[] = {
        {"refused (403)", true, 403, {}, true},
        {"service error (500)", true, 500, {}, true},
        {"no connection", false, 0, {}, true},
        {"no picture in the reply", true, 200, "not a picture", true},
        {"gone (404)", true, 404, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh PictureSlots and an empty record for each case, so that index 0 is always this
        // case's single thumbnail request.
        client.sent.clear();
        PictureSlots pics(nullptr);
        pics.setStored(true, QStringLiteral("[...]"));
        pics.FilesDone(listReply({QStringLiteral("发票"), QString(), QString(), QString()}));
        ASSERT_EQ(client.sent.size(), 1);
        client.answer(0, c.status, c.body, c.replied);
        // Refusals, server errors, no reply and an undecodable body all keep the slot's name and
        // title, so the saved JSON still names the picture. Only a 404 empties the slot.
        if (c.kept) {
            EXPECT_EQ(pics.slot(0).shows, PictureSlots::Shows::Failed);
            EXPECT_EQ(pics.slot(0).title, QStringLiteral("发票"));
            EXPECT_EQ(pics.slot(0).storedName, QStringLiteral("7/old0"));
            EXPECT_EQ(pics.attachmentJson(), QByteArray(R"([{"picname":"7/old0","pictitle":"发票","picindex":0}])"));
        } else {
            EXPECT_EQ(pics.slot(0).title, kEmptySlotTitle);
            EXPECT_EQ(pics.attachmentJson(), QByteArray("[]"));
        }
    }
    EXPECT_TRUE(rec->messages().isEmpty());
}

TEST_F(PictureSlotsTest, UploadSendsTheFilesBytesToAFreshPath)
{
    const QByteArray bytes = pngBytes(qRgb(0, 0, 200));
    // The file name is longer than 30 bytes, so the slot title shows the byte cut applied to an
    // upload.
    const QString path = writeFile("一张很长很长的发票照片的名字.png", bytes);
    PictureSlots pics(nullptr);
    pics.setStored(true, QStringLiteral("[...]"));
    pics.FilesDone(listReply({QStringLiteral("发票"), QString(), QString(), QString()}));
    // Slot 0's thumbnail is answered first, so the upload below is a replace of a loaded slot.
    client.answer(0, 200, pngBytes(qRgb(1, 2, 3)));

    pics.UploadPicture(0, path); // a replace
    ASSERT_EQ(client.sent.size(), 2);
    // A replace goes to the slot's fresh path with the fresh put value, never over the stored
    // 7/old0.
    EXPECT_EQ(client.lines().at(1), QStringLiteral("PUT 7/new0 | put-new0"));
    EXPECT_EQ(client.sent[1].request.body, bytes);
    EXPECT_TRUE(pics.uploading());
    EXPECT_EQ(pics.slot(0).title, QStringLiteral("一张很长很长的发票照")); // 30 bytes
    EXPECT_EQ(pics.slot(0).shows, PictureSlots::Shows::LocalFile);
    // A second upload to a slot that is still uploading sends nothing.
    pics.UploadPicture(0, path); // nothing while the slot uploads
    EXPECT_EQ(client.sent.size(), 2);

    // Once the PUT succeeds, the slot's stored name becomes the fresh path and the JSON names it.
    client.answer(1, 200);
    EXPECT_FALSE(pics.uploading());
    EXPECT_EQ(pics.slot(0).storedName, QStringLiteral("7/new0"));
    EXPECT_EQ(pics.attachmentJson(),
              QByteArray(R"([{"picname":"7/new0","pictitle":"一张很长很长的发票照","picindex":0}])"));
    EXPECT_TRUE(rec->messages().isEmpty());
}

TEST_F(PictureSlotsTest, AFailedPutShowsItsMessageAndEmptiesTheSlot)
{
    struct Case {
        const char *name;
        bool replied;
        long status;
    } cases[] = {{"refused", true, 403}, {"not a picture", true, 415}, {"no connection", false, 0}};
    const QString path = writeFile("a.png", pngBytes(qRgb(9, 9, 9)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec->clear();
        client.sent.clear();
        PictureSlots pics(nullptr);
        // No setStored call here; a four-item list is still enough for an upload to go out.
        pics.FilesDone(listReply({QString(), QString(), QString(), QString()}));
        pics.UploadPicture(2, path);
        ASSERT_EQ(client.sent.size(), 1);
        client.answer(0, c.status, {}, c.replied);
        // Every failure form shows the same upload-failed text, empties the slot, forgets its
        // local file and ends the upload.
        EXPECT_EQ(rec->messages(), QStringList{kUploadFailedText});
        EXPECT_EQ(pics.slot(2).title, kEmptySlotTitle);
        EXPECT_TRUE(pics.slot(2).localFile.isEmpty());
        EXPECT_FALSE(pics.uploading());
        EXPECT_EQ(pics.attachmentJson(), QByteArray("[]"));
    }
}

TEST_F(PictureSlotsTest, FilesTooLargeOrUnreadableAreRefusedBeforeAnythingIsSent)
{
    QByteArray big = pngBytes(qRgb(1, 1, 1));
    // The bytes start with a real PNG and are padded with zeros to one byte past the limit; limit
    // keeps exactly kMaxPictureBytes of them.
    big.resize(kMaxPictureBytes + 1, 0);
    QByteArray limit = big.left(kMaxPictureBytes);
    // A folder cannot be opened as a file, also not by root.
    const QString unreadable = dir.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(unreadable));
    struct Case {
        const char *name;
        QString path;
        QString message; // empty: uploaded
    } cases[] = {
        {"one byte over", writeFile("big.png", big), kTooLargeText},
        {"at the limit", writeFile("limit.png", limit), QString()},
        {"missing", dir.filePath(QStringLiteral("missing.png")), kUploadFailedText},
        {"unreadable", unreadable, kUploadFailedText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec->clear();
        client.sent.clear();
        PictureSlots pics(nullptr);
        pics.FilesDone(listReply({QString(), QString(), QString(), QString()}));
        pics.UploadPicture(1, c.path);
        // An empty message means the upload must go out with the whole file as its body; any other
        // case must send nothing and show only that message.
        if (c.message.isEmpty()) {
            ASSERT_EQ(client.sent.size(), 1);
            EXPECT_EQ(client.sent[0].request.body.size(), kMaxPictureBytes);
            EXPECT_TRUE(rec->messages().isEmpty());
        } else {
            // An oversized, missing or unreadable file is refused before any request, and the slot
            // stays empty.
            EXPECT_TRUE(client.sent.isEmpty());
            EXPECT_EQ(rec->messages(), QStringList{c.message});
            EXPECT_EQ(pics.slot(1).title, kEmptySlotTitle);
        }
    }
}

TEST_F(PictureSlotsTest, WithoutAFullListEveryActionIsOffAndTheStoredJsonStays)
{
    const QString stored = QStringLiteral(R"([{"picname":"7/old0","pictitle":"发票","picindex":0}])");
    // Three items fall short of the four slots, which counts as an incomplete list.
    QString three = listReply({QStringLiteral("发票"), QString(), QString()});
    struct Case {
        const char *name;
        QString reply; // null: no reply yet
        QString message;
    } cases[] = {
        {"no reply yet", QString(), QString()},
        {"failed request", RequestFailureText(), QStringLiteral("网络可能开小差了，请检查一下网络1009")},
        {"refused", QStringLiteral(R"({"ret":200,"data":{"code":403,"msg":"没有权限"},"msg":""})"),
         QStringLiteral("没有权限")},
        {"three items", three, kListIncompleteText},
        {"items missing", QStringLiteral(R"({"ret":200,"data":{"code":200,"msg":"ok"},"msg":""})"),
         kListIncompleteText},
    };
    const QString path = writeFile("a.png", pngBytes(qRgb(9, 9, 9)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec->clear();
        client.sent.clear();
        PictureSlots pics(nullptr);
        pics.setStored(true, stored);
        // A null reply means FilesDone is never called, the same as a list that has not arrived
        // yet.
        if (!c.reply.isNull())
            pics.FilesDone(c.reply);
        // A failed or refused list shows its message, an incomplete one the incomplete-list text,
        // and a missing reply shows nothing.
        EXPECT_EQ(rec->messages(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_FALSE(pics.ready());
        pics.UploadPicture(0, path);
        pics.DeletePicture(0);
        pics.saved();
        // Without a full list, uploads, deletes and a save all send nothing, and attachmentJson
        // returns the stored text byte for byte.
        EXPECT_TRUE(client.sent.isEmpty());
        EXPECT_EQ(pics.attachmentJson(), stored.toUtf8());
    }
}

TEST_F(PictureSlotsTest, ASaveDeletesWhatItDropsAndACancelOnlyTheUploads)
{
    const QString path = writeFile("new.png", pngBytes(qRgb(0, 90, 0)));
    for (bool save : {true, false}) {
        SCOPED_TRACE(save ? "saved" : "cancelled");
        client.sent.clear();
        PictureSlots pics(nullptr);
        pics.setStored(true, QStringLiteral("[...]"));
        pics.FilesDone(listReply({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QString()}));
        for (int i = 0; i < 3; ++i)
            client.answer(i, 200, pngBytes(qRgb(i, i, i)));
        pics.UploadPicture(0, path); // replaces A
        client.answer(3, 200);
        pics.DeletePicture(1);         // drops B
        pics.UploadPicture(3, path);   // a new one in the empty slot
        client.answer(4, 200);
        // DeletePicture only marks slot 1; no DELETE goes out until a save or a cancel.
        EXPECT_EQ(client.sent.size(), 5) << "nothing deleted before the save";
        EXPECT_EQ(pics.attachmentJson(), QByteArray(R"([{"picname":"7/new0","pictitle":"new.png","picindex":0},)"
                                                     R"({"picname":"7/old2","pictitle":"C","picindex":2},)"
                                                     R"({"picname":"7/new3","pictitle":"new.png","picindex":3}])"));
        if (save)
            pics.saved();
        else
            pics.discard();
        // The second discard, after either a save or a cancel, adds no further requests.
        pics.discard(); // once only
        const QStringList deletes = client.lines().mid(5);
        // A save deletes what the entry no longer names: the replaced 7/old0 and the dropped
        // 7/old1. A cancel deletes only the two fresh uploads.
        if (save)
            EXPECT_EQ(deletes, (QStringList{QStringLiteral("DELETE 7/old0 | del-old0"),
                                            QStringLiteral("DELETE 7/old1 | del-old1")}));
        else
            EXPECT_EQ(deletes, (QStringList{QStringLiteral("DELETE 7/new0 | del-new0"),
                                            QStringLiteral("DELETE 7/new3 | del-new3")}));
    }
}

TEST_F(PictureSlotsTest, AnUploadLandingAfterTheCancelIsDeletedAgain)
{
    const QString path = writeFile("late.png", pngBytes(qRgb(0, 0, 9)));
    // Created on the heap so it can be destroyed while its PUT is still unanswered.
    auto *pics = new PictureSlots(nullptr);
    pics->FilesDone(listReply({QString(), QString(), QString(), QString()}));
    pics->UploadPicture(0, path);
    pics->discard();
    delete pics;
    // Request 0 is the PUT; the discard already sent a DELETE for its fresh path.
    ASSERT_EQ(client.lines().mid(1), QStringList{QStringLiteral("DELETE 7/new0 | del-new0")});
    client.answer(0, 200); // the PUT was stored after the DELETE went out
    // The PUT's callback still runs after the slots are gone, and it sends the DELETE once more so
    // that a picture stored after the first DELETE does not stay behind.
    EXPECT_EQ(client.lines().mid(2), QStringList{QStringLiteral("DELETE 7/new0 | del-new0")});
}

TEST_F(PictureSlotsTest, WithoutFreshPathsAnUploadGoesToTheSlotsOwnPath)
{
    const QString path = writeFile("own.png", pngBytes(qRgb(3, 60, 3)));
    struct Case {
        const char *name;
        bool save;
        QStringList deletes; // after the save or the cancel
    } cases[] = {
        // The replace overwrote slot 0's stored picture in place: neither a
        // save nor a cancel deletes it; the empty slot's path is an upload.
        {"saved", true, {}},
        {"cancelled", false, {QStringLiteral("DELETE 7/old2 | del-old2")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        rec->clear();
        client.sent.clear();
        PictureSlots pics(nullptr);
        pics.setStored(true, QStringLiteral("[...]"));
        // fresh=false: the list offers no xnew, so an upload can only use the slot's own path and
        // put value.
        pics.FilesDone(listReply({QStringLiteral("发票"), QString(), QString(), QString()}, false));
        client.answer(0, 200, pngBytes(qRgb(1, 2, 3)));
        pics.UploadPicture(0, path); // a replace
        pics.UploadPicture(2, path); // an empty slot
        ASSERT_EQ(client.sent.size(), 3);
        EXPECT_EQ(client.lines().mid(1), (QStringList{QStringLiteral("PUT 7/old0 | put-old0"),
                                                      QStringLiteral("PUT 7/old2 | put-old2")}));
        client.answer(1, 200);
        client.answer(2, 200);
        EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join(u'|').toStdString();
        EXPECT_EQ(pics.attachmentJson(), QByteArray(R"([{"picname":"7/old0","pictitle":"own.png","picindex":0},)"
                                                     R"({"picname":"7/old2","pictitle":"own.png","picindex":2}])"));
        if (c.save) {
            // saveSent comes before saved in this sequence.
            pics.saveSent();
            pics.saved();
        } else {
            pics.discard();
        }
        EXPECT_EQ(client.lines().mid(3), c.deletes);
    }
}

TEST_F(PictureSlotsTest, ASaveAnsweredAfterTheEditorClosedKeepsWhatTheEntryNames)
{
    const QString path = writeFile("new.png", pngBytes(qRgb(0, 90, 0)));
    struct Case {
        const char *name;
        bool succeeded;
        QStringList deletes;
    } cases[] = {
        // The entry now names 7/new0 and 7/old2: the replaced and the removed go.
        {"stored", true, {QStringLiteral("DELETE 7/old0 | del-old0"), QStringLiteral("DELETE 7/old1 | del-old1")}},
        // The entry still names 7/old0..2: only the upload goes.
        {"refused", false, {QStringLiteral("DELETE 7/new0 | del-new0")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        client.sent.clear();
        auto *editor = new QObject;
        // The second argument ties the slots to an editor object; the QPointer shows whether the
        // slots still exist after the editor is deleted.
        QPointer<PictureSlots> pics = new PictureSlots(nullptr, editor);
        pics->setStored(true, QStringLiteral("[...]"));
        pics->FilesDone(listReply({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QString()}));
        for (int i = 0; i < 3; ++i)
            client.answer(i, 200, pngBytes(qRgb(i, i, i)));
        pics->UploadPicture(0, path); // replaces A
        client.answer(3, 200);
        pics->DeletePicture(1); // drops B
        pics->saveSent();
        // Once the editor closes while the save is outstanding, the slots wait for the save's
        // outcome instead of acting on the close.
        pics->closeDuringSave();
        pics->discard(); // the editor's close deletes nothing now
        // Three thumbnails and one PUT: neither the close nor the discard sent a DELETE.
        EXPECT_EQ(client.sent.size(), 4);
        delete editor;
        ASSERT_TRUE(pics) << "outlives its editor";
        // Only the save's outcome decides the deletes. Success drops what the stored entry
        // replaced or removed; refusal keeps the entry as it was and drops only the upload.
        pics->saveSettled(c.succeeded);
        EXPECT_EQ(client.lines().mid(4), c.deletes);
        // After settling, the slots schedule their own deletion; flushing deferred deletes nulls
        // the QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(pics);
    }
}

TEST_F(PictureSlotsTest, PreviewAsksOnlyForAFilledSlotAndReportsAFailure)
{
    PictureSlots pics(nullptr);
    QSignalSpy ready(&pics, &PictureSlots::previewReady);
    pics.setStored(true, QStringLiteral("[...]"));
    pics.FilesDone(listReply({QStringLiteral("发票"), QString(), QString(), QString()}));
    // A 403 on the thumbnail leaves slot 0 filled but failed, and it can still be previewed.
    client.answer(0, 403);

    // An empty slot only shows a message and sends nothing.
    pics.PreviewPicture(1);
    EXPECT_EQ(rec->messages(), QStringList{kPreviewEmptyText});
    EXPECT_EQ(client.sent.size(), 1);

    pics.PreviewPicture(0);
    // A preview that is still waiting blocks a second one, so only one GET goes out for both
    // calls.
    pics.PreviewPicture(0); // one at a time
    ASSERT_EQ(client.sent.size(), 2);
    EXPECT_EQ(client.lines().at(1),
              QStringLiteral("GET 7/old0?imageMogr2/thumbnail/1000x/format/jpg/interlace/0/quality/80 | get-old0"));
    // A failed preview shows its message and never emits previewReady.
    client.answer(1, 500);
    EXPECT_EQ(rec->messages().last(), kPreviewFailedText);
    EXPECT_EQ(ready.count(), 0);

    pics.PreviewPicture(0);
    const QByteArray bytes = pngBytes(qRgb(7, 7, 7));
    client.answer(2, 200, bytes);
    ASSERT_EQ(ready.count(), 1);
    // The signal carries the slot index and the reply bytes unchanged.
    EXPECT_EQ(ready[0][0].toInt(), 0);
    EXPECT_EQ(ready[0][1].toByteArray(), bytes);
}

TEST_F(PictureSlotsTest, UnsafePathsAndValuesAreNeverSent)
{
    ReplyJson root = ReplyJson::parse(listReply({QStringLiteral("a"), QStringLiteral("b"), QString(), QString()}).toStdString());
    // Slot 0 gets a path that climbs out with "..", and slot 1 a get value holding CR LF.
    root["data"]["items"][0]["xfile"] = "7/../../etc/passwd";
    root["data"]["items"][1]["xget"] = "get 1\r\nX-Other: 1";
    PictureSlots pics(nullptr);
    pics.setStored(true, QStringLiteral("[...]"));
    pics.FilesDone(QString::fromStdString(root.dump()));
    // Lets any queued work run, so that an empty sent list cannot come from requests that simply
    // had not been issued yet.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(client.sent.isEmpty());
    // Both unsafe slots are marked failed instead of being requested.
    EXPECT_EQ(pics.slot(0).shows, PictureSlots::Shows::Failed);
    EXPECT_EQ(pics.slot(1).shows, PictureSlots::Shows::Failed);
}

} // namespace
