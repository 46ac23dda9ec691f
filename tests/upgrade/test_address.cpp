/*
 * Checks how the download address is chosen. addressFromArguments picks an address from the
 * command-line arguments and falls back to a built-in one. applyAddressOverride may then replace
 * that choice with a value read from jzb_set.ini in a given folder. One test crosses every
 * argument case with every settings case, each in its own temporary folder; the other shows that a
 * settings file that cannot be read yields an error instead of an address.
 */
#include "upgradejob.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vemo::upgrade;

namespace {

const QString BuiltIn = QStringLiteral("http://127.0.0.1:1/down/vemoledger.fmy");

struct ArgsCase {
    const char *name;
    QStringList args;
    QString expected;
};

struct IniCase {
    const char *name;
    const char *text; // nullptr: no settings file at all
    bool overrides;
    QString value;
};

void writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

TEST(UpgradeAddress, ArgumentsCrossedWithSettingsOverride)
{
    const QList<ArgsCase> argsCases = {
        {"none", {}, BuiltIn},
        {"one empty", {QString()}, BuiltIn},
        {"one", {QStringLiteral("http://a/x")}, QStringLiteral("http://a/x")},
        {"several", {QStringLiteral("http://a/x"), QStringLiteral("http://b/y")}, QStringLiteral("http://b/y")},
        {"empty first", {QString(), QStringLiteral("http://a/x")}, QStringLiteral("http://a/x")},
        {"empty last", {QStringLiteral("http://a/x"), QString()}, QStringLiteral("http://a/x")},
        // An address with blanks reaches the tool as several arguments.
        {"split at blanks", {QStringLiteral("http://a/my"), QStringLiteral("file.fmy"), QString()},
         QStringLiteral("file.fmy")},
    };
    // Only a durl key in the sys section counts, matched without regard to case, and its value is
    // taken verbatim, quotes included. An empty value still overrides, while a missing file or key
    // leaves the chosen address as it is, with ok still true.
    const QList<IniCase> iniCases = {
        {"no file", nullptr, false, {}},
        {"no key", "[sys]\nqd=1\n[myset]\ndurl=http://wrong/section\n", false, {}},
        {"set", "[sys]\nqd=1\ndurl=http://127.0.0.1:2/d.fmy\n", true, QStringLiteral("http://127.0.0.1:2/d.fmy")},
        {"empty", "[sys]\ndurl=\n", true, QString()},
        {"other case", "[SYS]\nDURL=http://c/z\n", true, QStringLiteral("http://c/z")},
        {"verbatim quotes", "[Sys]\nDurl=\"http://q/\"\n", true, QStringLiteral("\"http://q/\"")},
    };

    // Each settings case gets a fresh folder, so a file written for one case never leaks into the
    // next.
    for (const IniCase &ini : iniCases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        if (ini.text)
            writeFile(dir.filePath(QStringLiteral("jzb_set.ini")), ini.text);
        for (const ArgsCase &a : argsCases) {
            SCOPED_TRACE(std::string(a.name) + " / " + ini.name);
            const QString chosen = addressFromArguments(BuiltIn, a.args);
            EXPECT_EQ(chosen, a.expected);
            const AddressOverride o = applyAddressOverride(chosen, dir.path());
            EXPECT_TRUE(o.ok);
            EXPECT_EQ(o.address, ini.overrides ? ini.value : a.expected);
        }
    }
}

TEST(UpgradeAddress, SettingsFileThatCannotBeReadIsAnError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder under the settings file's name cannot be opened as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("jzb_set.ini")));
    // Opening a folder as the settings file fails, so ok is false and error carries a message in
    // place of an address.
    const AddressOverride o = applyAddressOverride(QStringLiteral("http://a/x"), dir.path());
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.error.isEmpty());
}
