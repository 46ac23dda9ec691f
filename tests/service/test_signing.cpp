/*
 * Checks the request signature against the service's own form decoder and verifier: each row gives
 * fields in any order with the concatenated values written out in sign order, the MD5 of that text
 * must verify while the MD5 of the values in a wrong order must not. One test pins down how '+',
 * %2B and other escapes decode, and the last test sends each row's fields along on a real login to
 * the running service.
 */
#include "servicetest.h"

#include "formcodec.h"

#include <QCryptographicHash>

using namespace vemo::test;
using vemo::service::FormField;

namespace {

QString md5Of(const QString &text)
{
    // Hashes the UTF-8 bytes and returns lowercase hex.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Decodes the body as the service does and runs its verifier.
bool serviceAccepts(const QByteArray &body)
{
    std::vector<FormField> fields;
    // A body that fails to decode is refused before the signature is checked.
    return vemo::service::decodeForm(body.toStdString(), fields) && vemo::service::verifySignature(fields);
}

QByteArray withSign(const QStringList &fields, const QString &sign)
{
    // The sign field goes last and carries whatever digest the caller passes, so a digest over a
    // wrong order can be sent.
    QStringList all = fields;
    all << QStringLiteral("sign=") + sign;
    return encodeForm(all);
}

// Fields in some order and the signed text written out by hand in sign order.
const struct SignRow {
    const char *what;
    QStringList fields;
    const char *signedText;
    const char *wrongOrder; // the same values in a plausible wrong order
} kRows[] = {
    {"login example", {"s=wkuser.login", "ver=13", "u=alice01", "p=0cc175b9c0f1b6a831c399e269772661", "t=1700000000"},
     "0cc175b9c0f1b6a831c399e269772661wkuser.login1700000000alice0113",
     "wkuser.login0cc175b9c0f1b6a831c399e2697726611700000000alice0113"},
    {"p before page, perpage, pwdold", {"pwdold=D", "perpage=C", "page=B", "p=A"}, "ABCD", "BCDA"},
    {"s before sdate", {"sdate=2025-01-01", "s=Wjzblist.getListpage"}, "Wjzblist.getListpage2025-01-01",
     "2025-01-01Wjzblist.getListpage"},
    {"xkey1 before xkey2", {"xkey2=jother2<>!*abc", "xkey1=jbank=!*现金"}, "jbank=!*现金jother2<>!*abc",
     "jother2<>!*abcjbank=!*现金"},
    {"Chinese values", {"jcom=张三", "jbank=现金账户", "fname=管理员"}, "管理员现金账户张三", "张三现金账户管理员"},
    {"= + & % and blanks in values", {"y=1+1 & 2% ", "x=a=b", "z= c "}, "a=b1+1 & 2%  c ", "1+1 & 2% a=b c "},
    {"empty values", {"token=", "t=5", "s=x"}, "x5", "5x"},
};

TEST(ServiceSigning, TheServiceVerifierAcceptsTheSharedDigest)
{
    // Values are joined in order of field name with names dropped: "p" comes before "page", so the
    // second row gives "ABCD", and the empty token adds nothing, so s=x, t=5 gives "x5".
    for (const SignRow &row : kRows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(vemo::signedText(row.fields), QString::fromUtf8(row.signedText));
        EXPECT_TRUE(serviceAccepts(withSign(row.fields, md5Of(QString::fromUtf8(row.signedText)))));
        EXPECT_FALSE(serviceAccepts(withSign(row.fields, md5Of(QString::fromUtf8(row.wrongOrder)))));
        // Blanks sent as "+" instead of %20 decode to the same values.
        QByteArray plus = encodeForm(signFields(row.fields));
        // Rows with no blank in any value leave the body unchanged here.
        plus.replace("%20", "+");
        EXPECT_TRUE(serviceAccepts(plus));
    }
}

TEST(ServiceSigning, PlusIsABlankAndEscapedPlusIsAPlus)
{
    std::vector<FormField> fields;
    // Escapes with lowercase hex decode the same as uppercase ones.
    ASSERT_TRUE(vemo::service::decodeForm("a=1+2%2B3&b=%E6%94%B6%e6%94%af&c=&d=x%3Dy%26z%25", fields));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].value, "1 2+3");
    EXPECT_EQ(fields[1].value, "收支");
    EXPECT_EQ(fields[2].value, "");
    EXPECT_EQ(fields[3].value, "x=y&z%");
}

TEST(ServiceSigning, TheRunningServiceAcceptsEveryRow)
{
    ServiceProcess service;
    ASSERT_TRUE(service.ok()) << service.lastOutput().toStdString();
    ASSERT_TRUE(service.createAdmin(QStringLiteral("alice01"), QStringLiteral("secret-1")));
    for (const SignRow &row : kRows) {
        SCOPED_TRACE(row.what);
        // The row's fields ride along on a login; names the login has already are left out.
        QStringList fields = loginFields(QStringLiteral("alice01"), QStringLiteral("secret-1"));
        // Fields the login already has, such as s, u, p and t in the first row, keep the login's
        // values; only the row's other fields are added.
        QStringList names;
        for (const QString &l : fields)
            names << vemo::fieldName(l);
        for (const QString &l : row.fields)
            if (!names.contains(vemo::fieldName(l)))
                fields << l;
        const Json j = parse(service.post(fields));
        EXPECT_TRUE(succeeded(j)) << j.dump();
    }
}

} // namespace
