// The picture slots of the entry editors against vemoservice: the list,
// thumbnails, uploads, cancel and save, opened from the journal page.

#include "ledgertestkit.h"
#include "modalrun.h"

#include "ledgerwidgets.h"
#include "pictureslots.h"
#include "picturetestkit.h"
#include "picturestrip.h"
#include "u_jzb.h"
#include "u_jzbadd.h"

#include "datagrid.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>

#include <nlohmann/json.hpp>

using vemo::test::LedgerServiceTest;
using namespace vemo::ledger;

using vemo::test::pngBytes;

namespace {

using Json = nlohmann::ordered_json;

// The libcurl client, with a record of what was sent.
class RecordingPictureClient final : public PictureClient {
public:
    // Construction makes this the picture client and destruction clears it, so requests are
    // recorded only while the object lives.
    RecordingPictureClient() { setPictureClient(this); }
    ~RecordingPictureClient() override { setPictureClient(nullptr); }
    void send(const PictureRequest &request, QObject *receiver,
              std::function<void(const PictureResponse &)> done) override
    {
        // The request is recorded before it is passed on, so it is counted even if no reply comes
        // back.
        sent.append(request);
        SendPictureRequest(request, receiver, std::move(done));
    }
    QList<PictureRequest> sent;
};

class PictureEditorTest : public LedgerServiceTest {
protected:
    void SetUp() override
    {
        LedgerServiceTest::SetUp();
        // Thumbnails and uploads go to the test service's /pic/ path.
        sysmain->picurl = svc.baseUrl() + QStringLiteral("/pic/");
    }

    // An income entry holding two pictures in slots 0 and 1, stored as
    // another client would.
    void storeEntryWithTwoPictures()
    {
        // Wcos.getfiles with an empty name list returns items whose xfile is a fresh path and
        // whose xput authorizes a PUT there; only the first two items are used.
        const Json list = Json::parse(svc.post({QStringLiteral("s=Wcos.getfiles"), QStringLiteral("filesname=[]"),
                                                QStringLiteral("token=") + sysmain->token,
                                                QStringLiteral("t=") + RequestTimestamp()})
                                          .toStdString());
        Json stored = Json::array();
        for (int i = 0; i < 2; ++i) {
            const Json &item = list["data"]["items"][size_t(i)];
            oldPaths << QString::fromStdString(item["xfile"].get<std::string>());
            // Different colours per slot make the two files' bytes differ: qRgb(0,40,90) for slot
            // 0, qRgb(200,40,90) for slot 1.
            oldBytes << pngBytes(qRgb(200 * i, 40, 90));
            ASSERT_EQ(svc.send("PUT", QStringLiteral("/pic/") + oldPaths[i], oldBytes[i],
                               QByteArray::fromStdString(item["xput"].get<std::string>()))
                          .status,
                      200);
            // picindex is the slot number, and pictitle is the title the editor is expected to
            // show.
            stored.push_back({{"picname", oldPaths[i].toStdString()},
                              {"pictitle", i == 0 ? "发票.png" : "收据.png"},
                              {"picindex", i}});
        }
        // The stored text is kept so the cancel test can check that the row still holds exactly
        // this JSON.
        storedJson = QString::fromStdString(stored.dump());
        const QByteArray reply = svc.post(
            {QStringLiteral("s=wjzblist.jzbinsert"), QStringLiteral("jid=J0001"),
             QStringLiteral("jdate=") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
             QStringLiteral("jleixing=工资"), QStringLiteral("jxiangmu="), QStringLiteral("jmark="),
             QStringLiteral("jcom="), QStringLiteral("jmoney=100"), QStringLiteral("jother1="),
             QStringLiteral("jother2="), QStringLiteral("jbank=现金"), QStringLiteral("t=") + RequestTimestamp(),
             QStringLiteral("fs2z=sr"), QStringLiteral("fjzb=sys"), QStringLiteral("fname=张三"),
             QStringLiteral("jpicjson=") + storedJson, QStringLiteral("token=") + sysmain->token,
             QStringLiteral("jfid="), QStringLiteral("id=0"), QStringLiteral("jxmoney=0")});
        // "addok" in the reply marks a successful insert.
        ASSERT_TRUE(reply.contains("addok")) << reply.toStdString();
    }

    std::unique_ptr<TF_jzb> openPage()
    {
        // "sr" matches the fs2z the stored entry was inserted with.
        fs2z = QStringLiteral("sr");
        auto page = std::make_unique<TF_jzb>();
        page->show();
        EXPECT_TRUE(waitIdle());
        return page;
    }

    // The file of a stored picture; empty when there is none.
    QByteArray storedFile(const QString &xfile) const
    {
        QFile f(svc.pictureFile(xfile));
        // An empty result means the service no longer has the file, which the tests use to check
        // removals.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString writeFile(const char *name, const QByteArray &bytes)
    {
        return vemo::test::writeTestFile(dir, name, bytes);
    }

    // Opens the editor of the page's first row (or a new one), waits for its
    // list and thumbnails, runs `act` and returns the editor's result.
    int runEditor(TF_jzb &page, bool edit, std::function<void(Tf_jzbadd &)> act)
    {
        // It stays -1 if the button never opened a Tf_jzbadd.
        int result = -1;
        // The runner stands in for the modal loop. It shows the editor, waits up to 30 s until the
        // picture list is ready and no slot is still Loading, runs act, then reads the result that
        // accept or reject set inside act.
        vemo::setModalRunner([&](QDialog *d) {
            auto *editor = qobject_cast<Tf_jzbadd *>(d);
            if (!editor)
                return int(QDialog::Rejected);
            editor->show();
            EXPECT_TRUE(QTest::qWaitFor(
                [editor] {
                    if (!editor->pictures()->ready())
                        return false;
                    for (int i = 0; i < kPictureSlots; ++i)
                        if (editor->pictures()->slot(i).shows == PictureSlots::Shows::Loading)
                            return false;
                    return true;
                },
                30000));
            act(*editor);
            EXPECT_TRUE(waitIdle());
            editor->hide();
            result = editor->result();
            return result;
        });
        if (edit)
            page.btn_editClick();
        else
            page.btn_addClick();
        EXPECT_TRUE(waitIdle());
        // The runner captures result and act by reference, so it is cleared before they go out of
        // scope.
        vemo::setModalRunner({});
        return result;
    }

    // Chooses a file for a slot through the action panel and waits for the upload.
    static void uploadThroughPanel(Tf_jzbadd &e, int slot, const QString &path, vemo::RecordingDialogs &rec)
    {
        // Selecting the slot first decides which slot the upload fills. The queued path answers
        // the file dialog that the upload label opens.
        e.pictureStrip->pic1ItemChanged(slot);
        rec.fileAnswers << path;
        e.pictureStrip->lab_up->click();
        EXPECT_TRUE(QTest::qWaitFor([&e] { return !e.pictures()->uploading(); }, 30000));
    }

    QString rowPictures(TF_jzb &page) const
    {
        // A fresh search reloads the row from the service, so jpicjson shows what was saved rather
        // than the editor's state.
        page.btn_searchClick();
        EXPECT_TRUE(waitIdle());
        return page.dataset->value(0, QStringLiteral("jpicjson")).toString();
    }

    QStringList oldPaths;
    QList<QByteArray> oldBytes;
    QString storedJson;
};

// Opening an entry that has two pictures makes one thumbnail GET per stored picture and none for
// the empty slots. The upload label reads "替换" on a filled slot and "上传" on an empty one.
TEST_F(PictureEditorTest, EditingAnEntryWithTwoPicturesMakesTwoThumbnailGets)
{
    storeEntryWithTwoPictures();
    auto page = openPage();
    RecordingPictureClient client;
    runEditor(*page, true, [&](Tf_jzbadd &e) {
        EXPECT_EQ(e.pictures()->slot(0).shows, PictureSlots::Shows::Thumbnail);
        EXPECT_EQ(e.pictures()->slot(1).shows, PictureSlots::Shows::Thumbnail);
        EXPECT_EQ(e.pictures()->slot(0).title, QStringLiteral("发票.png"));
        EXPECT_EQ(e.pictures()->slot(2).title, kEmptySlotTitle);
        EXPECT_EQ(e.pictureStrip->lab_up->text(), QStringLiteral("替换"));
        e.pictureStrip->pic1ItemChanged(2);
        EXPECT_EQ(e.pictureStrip->lab_up->text(), QStringLiteral("上传"));
        e.reject();
    });
    ASSERT_EQ(client.sent.size(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PictureRequest &r = client.sent[i];
        EXPECT_EQ(r.method, QStringLiteral("GET"));
        EXPECT_EQ(r.url, sysmain->picurl + oldPaths[i] + kThumbnailSuffix);
        // The value is the service's own for reading this path and no other.
        const QByteArray value = r.authorization.toUtf8();
        EXPECT_TRUE(value.startsWith("get ")) << value.toStdString();
        EXPECT_EQ(svc.send("GET", QStringLiteral("/pic/") + oldPaths[i], {}, value).body, oldBytes[i]);
        EXPECT_EQ(svc.send("GET", QStringLiteral("/pic/") + oldPaths[1 - i], {}, value).status, 403);
    }
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join(u'|').toStdString();
}

TEST_F(PictureEditorTest, AnUploadSendsTheFilesBytesAndTheSaveNamesIt)
{
    auto page = openPage();
    const QByteArray bytes = pngBytes(qRgb(10, 120, 250));
    const QString path = writeFile("车票.png", bytes);
    QString uploaded;
    const int result = runEditor(*page, false, [&](Tf_jzbadd &e) {
        // The upload lands on the service before any save, and the slot holds the service's stored
        // name.
        uploadThroughPanel(e, 1, path, *rec);
        uploaded = e.pictures()->slot(1).storedName;
        EXPECT_EQ(storedFile(uploaded), bytes);
        e.box(QStringLiteral("jleixing"))->setText(QStringLiteral("工资"));
        e.box(QStringLiteral("jbank"))->setText(QStringLiteral("现金"));
        e.amountBox()->setText(QStringLiteral("8"));
        e.BCButton5Click();
    });
    EXPECT_EQ(result, int(QDialog::Accepted));
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("保存成功！")});
    // The saved row names only slot 1, with the title taken from the chosen file's name.
    EXPECT_EQ(rowPictures(*page),
              QStringLiteral(R"([{"picname":"%1","pictitle":"车票.png","picindex":1}])").arg(uploaded));
    EXPECT_EQ(storedFile(uploaded), bytes);
}

TEST_F(PictureEditorTest, CancellingAfterAnUploadAndADeleteLeavesEntryAndPicturesAsTheyWere)
{
    storeEntryWithTwoPictures();
    auto page = openPage();
    const QString path = writeFile("新的.png", pngBytes(qRgb(1, 2, 3)));
    QString uploaded;
    const int result = runEditor(*page, true, [&](Tf_jzbadd &e) {
        // A replace leaves the old file on the service, and the new upload exists at once.
        uploadThroughPanel(e, 0, path, *rec); // a replace
        uploaded = e.pictures()->slot(0).storedName;
        EXPECT_FALSE(storedFile(uploaded).isEmpty());
        e.pictureStrip->pic1ItemChanged(1);
        // The delete empties the slot in the editor only; after the reject, both old files are
        // still stored.
        e.pictureStrip->deleteButton->click();
        EXPECT_EQ(e.pictures()->slot(1).title, kEmptySlotTitle);
        e.reject();
    });
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(rowPictures(*page), storedJson);
    EXPECT_EQ(storedFile(oldPaths[0]), oldBytes[0]);
    EXPECT_EQ(storedFile(oldPaths[1]), oldBytes[1]);
    // The reject leaves the row's JSON unchanged and removes only the upload that was never saved.
    EXPECT_TRUE(storedFile(uploaded).isEmpty()) << "the unsaved upload is removed";
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join(u'|').toStdString();
}

TEST_F(PictureEditorTest, ASaveAfterAReplaceRemovesTheOldPicture)
{
    storeEntryWithTwoPictures();
    auto page = openPage();
    const QByteArray bytes = pngBytes(qRgb(0, 255, 0));
    const QString path = writeFile("换过.png", bytes);
    QString uploaded;
    runEditor(*page, true, [&](Tf_jzbadd &e) {
        uploadThroughPanel(e, 0, path, *rec);
        uploaded = e.pictures()->slot(0).storedName;
        // The replaced file stays on the service until the save.
        EXPECT_EQ(storedFile(oldPaths[0]), oldBytes[0]) << "nothing goes before the save";
        e.BCButton5Click();
    });
    EXPECT_EQ(rec->messages(), QStringList{QStringLiteral("保存成功！")});
    EXPECT_EQ(rowPictures(*page), QStringLiteral(R"([{"picname":"%1","pictitle":"换过.png","picindex":0},)"
                                                 R"({"picname":"%2","pictitle":"收据.png","picindex":1}])")
                                      .arg(uploaded, oldPaths[1]));
    // After the save, slot 0's old file is gone while slot 1 and the new upload remain.
    EXPECT_TRUE(storedFile(oldPaths[0]).isEmpty());
    EXPECT_EQ(storedFile(oldPaths[1]), oldBytes[1]);
    EXPECT_EQ(storedFile(uploaded), bytes);
}

TEST_F(PictureEditorTest, ClosingWhileTheSaveIsOnItsWayKeepsEveryPictureTheEntryNames)
{
    storeEntryWithTwoPictures();
    auto page = openPage();
    const QByteArray bytes = pngBytes(qRgb(90, 0, 90));
    const QString path = writeFile("晚到.png", bytes);
    QString uploaded;
    const int result = runEditor(*page, true, [&](Tf_jzbadd &e) {
        uploadThroughPanel(e, 0, path, *rec); // a replace
        uploaded = e.pictures()->slot(0).storedName;
        // The reject follows the save click at once, so the save's reply arrives after the editor
        // has closed.
        e.BCButton5Click();
        e.reject(); // before the save's reply
    });
    // The result is Rejected, yet the row still holds the saved JSON, so the save was not undone.
    EXPECT_EQ(result, int(QDialog::Rejected));
    EXPECT_EQ(rowPictures(*page), QStringLiteral(R"([{"picname":"%1","pictitle":"晚到.png","picindex":0},)"
                                                 R"({"picname":"%2","pictitle":"收据.png","picindex":1}])")
                                      .arg(uploaded, oldPaths[1]));
    // The old file's removal may arrive after the editor is gone, so it is polled for up to 10 s
    // rather than checked once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedFile(oldPaths[0]).isEmpty(); }, 10000)) << "the replaced one goes";
    EXPECT_EQ(storedFile(uploaded), bytes);
    EXPECT_EQ(storedFile(oldPaths[1]), oldBytes[1]);
    EXPECT_TRUE(rec->messages().isEmpty()) << rec->messages().join(u'|').toStdString();
}

} // namespace
