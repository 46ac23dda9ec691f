/*
 * Exercises IniFile against small files in a temporary directory: each test writes raw bytes with
 * writeFile, opens an IniFile on that path, then checks reads and, after writes, the exact bytes
 * on disk through readFile or a second IniFile on the same name. The expectations pin
 * case-insensitive lookup, values kept verbatim, comments and unknown lines kept on rewrite, UTF-8
 * with a BOM, defaults for unparsable numbers, and refusal of writes whose text would add lines or
 * keys.
 */
#include "inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vemo::IniFile;

namespace {

// The file name is fixed as t.ini, so each test calls this at most once per directory.
QString writeFile(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("t.ini"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// Returns raw bytes, so comparisons also see the BOM and the exact line endings.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

TEST(IniFile, LooksUpSectionsAndKeysWithoutRegardToCase)
{
    QTemporaryDir dir;
    IniFile ini(writeFile(dir, "[MySet]\nFontSize=30\n[sys]\nqd=web\n"));
    // Names differ from the file only in case; getting the default 24 back would mean the lookup
    // missed.
    EXPECT_EQ(ini.readInteger("myset", "fontsize", 24), 30);
    EXPECT_EQ(ini.readString("SYS", "QD"), "web");
    EXPECT_TRUE(ini.keyExists("mYsEt", "FONTSIZE"));
    EXPECT_FALSE(ini.keyExists("sys", "durl"));
}

TEST(IniFile, ValuesAreVerbatimWithCommasAndQuotes)
{
    QTemporaryDir dir;
    // The last value holds a second '=', and the expectation shows only the first '=' splits key
    // from value.
    IniFile ini(writeFile(dir, "[a]\nlist=1,2, 3\nq=\"quoted\"\nk='x'=y\n"));
    EXPECT_EQ(ini.readString("a", "list"), "1,2, 3");
    EXPECT_EQ(ini.readString("a", "q"), "\"quoted\"");
    EXPECT_EQ(ini.readString("a", "k"), "'x'=y");
    ASSERT_TRUE(ini.writeString("a", "list", "\"x\",y"));
    // Reopening proves the write reached the disk, not only the object's memory.
    IniFile again(ini.fileName());
    EXPECT_EQ(again.readString("a", "list"), "\"x\",y");
}

TEST(IniFile, CommentsAndUnknownLinesSurviveRewrite)
{
    QTemporaryDir dir;
    // Holds comment lines, a line with no '=' and a blank line, none of which may be lost.
    const QString path = writeFile(dir, "; top comment\n[myset]\n# note\nbei=1\nnot a key line\n\n[other]\nz=9\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeFloat("myset", "bei", 1.5));
    ASSERT_TRUE(ini.writeString("myset", "font", "宋体"));
    ASSERT_TRUE(ini.writeString("new", "k", "v"));
    // The changed value stays in place, the new key goes after the section's last non-blank line
    // and before the blank line ahead of [other], and the new section is appended at the end.
    EXPECT_EQ(QString::fromUtf8(readFile(path)),
              "; top comment\n[myset]\n# note\nbei=1.5\nnot a key line\nfont=宋体\n\n[other]\nz=9\n[new]\nk=v\n");
}

TEST(IniFile, MissingFileReadsEmptyAndIsCreatedByFirstWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("none.ini");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("sys", "qd", "pc"), "pc");
    EXPECT_FALSE(ini.sectionExists("sys"));
    ASSERT_TRUE(ini.writeBool("login", "ispwd", true));
    // The first write creates the file with only its section and key, and true is stored as 1.
    EXPECT_EQ(readFile(path), "[login]\nispwd=1\n");
}

TEST(IniFile, Utf8KeysAndValuesAndBom)
{
    QTemporaryDir dir;
    // The BOM precedes the section header, and the rewrite must keep it.
    const QString path = writeFile(dir, "\xEF\xBB\xBF[账套]\n名称=系统主账套\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("账套", "名称"), "系统主账套");
    ASSERT_TRUE(ini.writeString("账套", "名称", "收支"));
    EXPECT_EQ(readFile(path), "\xEF\xBB\xBF[账套]\n名称=收支\n");
}

TEST(IniFile, NumbersThatAreNotNumbersReadAsDefault)
{
    QTemporaryDir dir;
    IniFile ini(writeFile(dir, "[m]\ni=abc\nf=1.5x\nb=yes\ngood=7\nhalf=1.5\nneg=-2\n"));
    EXPECT_EQ(ini.readInteger("m", "i", 24), 24);
    EXPECT_DOUBLE_EQ(ini.readFloat("m", "f", 1.0), 1.0);
    // yes is not read as a boolean, so whichever default is passed comes back.
    EXPECT_TRUE(ini.readBool("m", "b", true));
    EXPECT_FALSE(ini.readBool("m", "b", false));
    EXPECT_EQ(ini.readInteger("m", "good", 0), 7);
    EXPECT_DOUBLE_EQ(ini.readFloat("m", "half", 1.0), 1.5);
    EXPECT_EQ(ini.readInteger("m", "neg", 0), -2);
}

TEST(IniFile, SeveralKeysInOneWriteAndFailedWriteKeepsMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("sub/missing/x.ini"); // folder absent: write fails
    IniFile bad(path);
    // The write fails, yet afterwards the key must not exist in memory either.
    EXPECT_FALSE(bad.writeString("a", "b", "c"));
    EXPECT_FALSE(bad.lastError().isEmpty());
    EXPECT_FALSE(bad.keyExists("a", "b"));

    IniFile ini(dir.filePath("ok.ini"));
    // The third entry differs from the first only in case, so it overwrites perpage instead of
    // adding a key, and the output keeps first-appearance order.
    ASSERT_TRUE(ini.writeEntries({{"myset", "perpage", "50"}, {"myset", "sort", "1"}, {"MYSET", "Perpage", "60"}}));
    EXPECT_EQ(readFile(ini.fileName()), "[myset]\nperpage=60\nsort=1\n");
}

TEST(IniFile, WritesThatWouldAddLinesOrKeysAreRefused)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "[login]\nu=YWJj\n");
    IniFile ini(path);
    // Each list carries a newline or carriage return in a value, key or section, an '=' in a key,
    // or a ']' in a section name.
    const QList<IniFile::Entry> bad[] = {
        {{"login", "u", "x\n[sys]\nqd=evil"}},
        {{"login", "u", "x\rqd=evil"}},
        {{"login", "p\nq", "1"}},
        {{"login", "a=b", "1"}},
        {{"log]in", "u", "1"}},
        {{"new\n", "u", "1"}},
        {{"login", "ispwd", "1"}, {"login", "u", "a\nb"}}, // one bad entry stops the whole write
    };
    for (const auto &entries : bad) {
        // The last value is printed to tell which case failed.
        EXPECT_FALSE(ini.writeEntries(entries)) << entries.last().value.toStdString();
        EXPECT_FALSE(ini.lastError().isEmpty());
    }
    // Neither the file nor the in-memory text changed, not even from the batch whose first entry
    // alone was valid.
    EXPECT_EQ(readFile(path), "[login]\nu=YWJj\n");
    EXPECT_EQ(ini.text(), "[login]\nu=YWJj\n");
    EXPECT_FALSE(ini.keyExists("sys", "qd"));
    // '=', ';' and quotes inside a value are allowed and read back unchanged.
    EXPECT_TRUE(ini.writeString("login", "u", "a=b;c\"d"));
    EXPECT_EQ(IniFile(path).readString("login", "u"), "a=b;c\"d");
}
