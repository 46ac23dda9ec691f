/*
 * Tests the lookup-list calls (Wfenlei.getlist, insert, update and delete) against a running
 * ledger service. The Lookup fixture starts one LedgerService per test and wraps each call with
 * the admin token and the "sys" book unless told otherwise. Adding, renaming and deleting each
 * reply with the row they changed, tagged add, edit or del. Lists are kept per kind and per book.
 * Names, kinds and books are checked before anything is stored.
 */
#include "ledgertest.h"

using namespace vemo::test;

namespace {

// SetUp stops the test at once if the service did not start, and prints the service's last output
// to show why.
class Lookup : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ls.ok()) << ls.service.lastOutput().toStdString(); }

    // An empty token means the admin's token, so callers only pass one to act as someone else.
    Json getlist(const QString &ftype, const QString &jzb = QStringLiteral("sys"), const QString &token = {}) const
    {
        return ls.call(token.isEmpty() ? ls.admin : token, QStringLiteral("Wfenlei.getlist"),
                       {QStringLiteral("ftype=") + ftype, QStringLiteral("jzb=") + jzb});
    }
    Json insert(const QString &fname, const QString &ftype = QStringLiteral("jbank"),
                const QString &jzb = QStringLiteral("sys"), const QString &token = {}) const
    {
        return ls.call(token.isEmpty() ? ls.admin : token, QStringLiteral("Wfenlei.insert"),
                       {QStringLiteral("fname=") + fname, QStringLiteral("ftype=") + ftype, QStringLiteral("jzb=") + jzb});
    }
    // Returns the fname of each item in the order the service listed them, so comparisons also
    // check the order.
    static std::vector<std::string> names(const Json &reply)
    {
        std::vector<std::string> out;
        for (const Json &item : reply["data"]["items"])
            out.push_back(item["fname"].get<std::string>());
        return out;
    }

    LedgerService ls;
};

TEST_F(Lookup, AddRenameDeleteReplyWithTheRowTheyChanged)
{
    const Json added = insert(QStringLiteral(" 招商银行 "));
    ASSERT_TRUE(succeeded(added)) << added.dump();
    EXPECT_EQ(added["data"]["xstatus"], "add");
    EXPECT_EQ(added["data"]["fname"], " 招商银行 "); // kept as typed
    const std::string id = added["data"]["id"].get<std::string>();
    ASSERT_TRUE(succeeded(insert(QStringLiteral("现金"))));
    ASSERT_TRUE(succeeded(insert(QStringLiteral("工资"), QStringLiteral("srleixing"))));

    Json list = getlist(QStringLiteral("jbank"));
    ASSERT_TRUE(succeeded(list));
    // The two jbank names come back in the order they were inserted, and the srleixing entry is
    // kept out of the jbank list.
    EXPECT_EQ(names(list), (std::vector<std::string>{" 招商银行 ", "现金"}));
    const Json &first = list["data"]["items"][0];
    EXPECT_EQ(first["id"], id);
    EXPECT_EQ(first["fuser"], "boss01");
    // A kind that holds nothing returns an empty items array rather than an error.
    EXPECT_EQ(names(getlist(QStringLiteral("srleixing"))), std::vector<std::string>{"工资"});
    EXPECT_TRUE(getlist(QStringLiteral("zcleixing"))["data"]["items"].empty());

    const Json renamed = ls.call(ls.admin, QStringLiteral("Wfenlei.update"),
                                 {QStringLiteral("id=") + QString::fromStdString(id), QStringLiteral("jzb=sys"),
                                  QStringLiteral("fname=工商银行")});
    ASSERT_TRUE(succeeded(renamed)) << renamed.dump();
    EXPECT_EQ(renamed["data"]["xstatus"], "edit");
    EXPECT_EQ(renamed["data"]["id"], id);
    EXPECT_EQ(renamed["data"]["fname"], "工商银行");

    const Json deleted = ls.call(ls.admin, QStringLiteral("Wfenlei.delete"), {QStringLiteral("id=") + QString::fromStdString(id)});
    ASSERT_TRUE(succeeded(deleted)) << deleted.dump();
    EXPECT_EQ(deleted["data"]["xstatus"], "del");
    EXPECT_EQ(deleted["data"]["id"], id);
    EXPECT_EQ(deleted["data"]["fname"], "工商银行");
    EXPECT_EQ(names(getlist(QStringLiteral("jbank"))), std::vector<std::string>{"现金"});

    // The same id again is gone.
    const Json again = ls.call(ls.admin, QStringLiteral("Wfenlei.delete"), {QStringLiteral("id=") + QString::fromStdString(id)});
    // The code and message sit inside data, as with the other refusals.
    EXPECT_EQ(again["data"]["code"], 404);
    EXPECT_EQ(again["data"]["msg"], "该分类不存在或已被删除");
}

TEST_F(Lookup, KindsNamesAndBooksAreChecked)
{
    // These ten kinds are all accepted, so one insert of each succeeds in the sys book.
    for (const char *kind : {"srleixing", "zcleixing", "xiangmu", "com", "jbank", "jmark", "jother1", "jother2",
                             "ypeople", "yother1"}) {
        SCOPED_TRACE(kind);
        EXPECT_TRUE(succeeded(insert(QStringLiteral("值"), QString::fromLatin1(kind))));
    }
    ls.addBook(QStringLiteral("book2"), {});
    // Each case changes one input from a good insert. A kind with quotes and OR is refused as an
    // unsupported kind. A name of spaces is refused as empty even though stored names keep their
    // spaces. 81 characters is one over the limit. A book the admin does not have gives 403
    // instead of 400.
    const struct {
        QString fname, ftype, jzb;
        int code;
        const char *msg;
    } cases[] = {
        {QStringLiteral("值"), QStringLiteral("leixing"), QStringLiteral("sys"), 400, "不支持的分类类型"},
        {QStringLiteral("值"), QStringLiteral("jbank' OR '1'='1"), QStringLiteral("sys"), 400, "不支持的分类类型"},
        {QStringLiteral("   "), QStringLiteral("jbank"), QStringLiteral("sys"), 400, "请填写完整再保存"},
        {QString(81, u'名'), QStringLiteral("jbank"), QStringLiteral("sys"), 400, "名称最多80个字"},
        {QStringLiteral("值"), QStringLiteral("jbank"), QStringLiteral("nobook"), 403, "你没有该账套的操作权限，请联系你的管理员分配套餐"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fname.left(5).toStdString() + " " + c.ftype.toStdString() + " " + c.jzb.toStdString());
        const Json j = insert(c.fname, c.ftype, c.jzb);
        EXPECT_EQ(j["data"]["code"], c.code);
        EXPECT_EQ(j["data"]["msg"], c.msg);
    }
    // Exactly 80 characters is accepted, and in book2, so the sys list below holds only the one
    // name.
    ASSERT_TRUE(succeeded(insert(QString(80, u'名'), QStringLiteral("jbank"), QStringLiteral("book2"))));
    // Each book keeps its own lists.
    EXPECT_EQ(names(getlist(QStringLiteral("jbank"), QStringLiteral("book2"))),
              std::vector<std::string>{QString(80, u'名').toStdString()});
    EXPECT_EQ(names(getlist(QStringLiteral("jbank"))), std::vector<std::string>{"值"});
    // A rename names the book it is made in.
    const std::string id = getlist(QStringLiteral("jbank"))["data"]["items"][0]["id"].get<std::string>();
    // The id belongs to a row in sys, so naming book2 in the update is refused, and the sys list
    // afterwards shows the name unchanged.
    const Json moved = ls.call(ls.admin, QStringLiteral("Wfenlei.update"),
                               {QStringLiteral("id=") + QString::fromStdString(id), QStringLiteral("jzb=book2"),
                                QStringLiteral("fname=新")});
    EXPECT_EQ(moved["data"]["code"], 400);
    EXPECT_EQ(moved["data"]["msg"], "该分类不属于当前账套");
    EXPECT_EQ(names(getlist(QStringLiteral("jbank"))), std::vector<std::string>{"值"});
}

} // namespace
