/*
 * Tests for the data module: CreateDataModule reads jzb_set.ini from a given folder into the
 * global sysmain, putting a default in place of any missing or bad value, and
 * ResetDataModuleForTests tears those globals down again. Each test gets its own temporary folder
 * and writes the settings text before creating the module, because the file is read at creation.
 * The rest covers the module's helpers: the busy-state hook, request timestamps and document
 * numbers under a fixed clock, file sizes and the application title.
 */
#include "u_data.h"

#include "clock.h"
#include "dialogs.h"
#include "inifile.h"

#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A fresh data module over a settings file in a temporary folder.
class DataModule : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override
    {
        // The module and the clock are process-wide globals, so both are reset here to keep one
        // test's settings, token or fixed time from reaching the next.
        ResetDataModuleForTests();
        vemo::setClock(nullptr);
    }

    // WriteOnly truncates, so a second call replaces the whole file; a failed ASSERT here leaves
    // only this helper, not the test.
    void writeSettings(const QByteArray &text)
    {
        QFile f(dir.filePath(QStringLiteral("jzb_set.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // Must come after writeSettings, since the settings are read only when the module is created.
    Tsysmain &create()
    {
        CreateDataModule(dir.path());
        return *sysmain;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(DataModule, DefaultsWithoutSettingsFile)
{
    const Tsysmain &s = create();
    EXPECT_EQ(s.font, QStringLiteral("微软雅黑"));
    EXPECT_EQ(s.fontsize, 24);
    EXPECT_EQ(s.bei, 1.0);
    EXPECT_EQ(s.perpage, QStringLiteral("20"));
    EXPECT_EQ(s.dateset, 0);
    EXPECT_EQ(s.sort, 0);
    EXPECT_EQ(s.qd, QStringLiteral("pc"));
    EXPECT_EQ(s.jzbnum, QStringLiteral("sys"));
    EXPECT_EQ(s.jzbname, QStringLiteral("系统主账套"));
    EXPECT_EQ(s.charset, 134);
    EXPECT_TRUE(s.rights.isEmpty());
    EXPECT_TRUE(s.token.isEmpty());
    EXPECT_TRUE(s.kid.isEmpty());
    EXPECT_EQ(s.apiurl, QStringLiteral(VEMO_API_URL));
    EXPECT_EQ(s.picurl, QStringLiteral(VEMO_PIC_URL));
    EXPECT_TRUE(s.apiurl.startsWith(QStringLiteral("http://")));

    ASSERT_NE(setini, nullptr);
    EXPECT_EQ(setini->fileName(), QDir(dir.path()).filePath(QStringLiteral("jzb_set.ini")));
    // Creating the module only opens the settings, and the file does not appear on disk until
    // something is written.
    EXPECT_FALSE(QFile::exists(setini->fileName())); // created by the first write
    EXPECT_EQ(ShortDateFormat, QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(LongTimeFormat, QStringLiteral("hh:mm:ss"));
    EXPECT_EQ(DateSeparator, QLatin1Char('-'));
    EXPECT_EQ(TimeSeparator, QLatin1Char(':'));
}

TEST_F(DataModule, ReadsEveryKeyOverItsDefault)
{
    // The section is spelt MySet here and myset in other tests, and both are read, so section
    // names match without regard to letter case.
    writeSettings("[sys]\nqd=web\n[MySet]\nperpage=50\nfontsize=30\nbei=1.5\ndateset=3\nsort=1\nfont=宋体\n");
    const Tsysmain &s = create();
    EXPECT_EQ(s.qd, QStringLiteral("web"));
    EXPECT_EQ(s.perpage, QStringLiteral("50"));
    EXPECT_EQ(s.fontsize, 30);
    EXPECT_EQ(s.bei, 1.5);
    EXPECT_EQ(s.dateset, 3);
    EXPECT_EQ(s.sort, 1);
    EXPECT_EQ(s.font, QStringLiteral("宋体"));
}

struct BadValue {
    const char *key;
    const char *value;
};

void PrintTo(const BadValue &v, std::ostream *os)
{
    *os << v.key << "=" << v.value;
}

class DataModuleBadValue : public DataModule, public ::testing::WithParamInterface<BadValue> {};

TEST_P(DataModuleBadValue, ReadsAsTheDefault)
{
    const BadValue p = GetParam();
    // Only one key is bad in each case, yet all five fields are checked, so a bad value must fall
    // back to its default without disturbing the others.
    writeSettings(QByteArray("[myset]\n") + p.key + "=" + p.value + "\n");
    const Tsysmain &s = create();
    EXPECT_EQ(s.fontsize, 24);
    EXPECT_EQ(s.bei, 1.0);
    EXPECT_EQ(s.dateset, 0);
    EXPECT_EQ(s.sort, 0);
    EXPECT_EQ(s.perpage, QStringLiteral("20"));
}

// Each case is one rejected form: fontsize must be a whole number, bei a positive decimal written
// with a point, sort no value other than 0 or 1, perpage a positive whole number, and empty text
// also counts as bad.
INSTANTIATE_TEST_SUITE_P(Settings, DataModuleBadValue,
                         ::testing::Values(BadValue{"fontsize", "big"}, BadValue{"fontsize", "24px"},
                                           BadValue{"bei", "abc"}, BadValue{"bei", "0"}, BadValue{"bei", "-1.5"},
                                           BadValue{"bei", "1,5"}, BadValue{"dateset", "x"}, BadValue{"sort", "2"},
                                           BadValue{"sort", "-1"}, BadValue{"perpage", "abc"}, BadValue{"perpage", "0"},
                                           BadValue{"perpage", "-5"}, BadValue{"perpage", "2.5"},
                                           BadValue{"perpage", ""}),
                         [](const auto &info) {
                             // Test names may hold only letters, digits and underscores; the index
                             // keeps repeated keys apart, so the first perpage case is perpage_9.
                             return std::string(info.param.key) + "_" + std::to_string(info.index);
                         });

// A "dateset" number outside 0 to 3 is the first day of the month, as the
// lists read it; a text that is no number keeps the default, ten days back.
TEST_F(DataModule, DatesetOutsideItsRangeIsThisMonth)
{
    // Numbers from 0 to 3 are kept, any other number gives 3, as 7 or -30 do, while "x" and the
    // empty text keep the default 0.
    const std::pair<const char *, int> cases[] = {{"0", 0},  {"2", 2},   {"3", 3}, {"4", 3}, {"7", 3},
                                                  {"-1", 3}, {"-30", 3}, {"x", 0}, {"", 0}};
    for (const auto &[text, want] : cases) {
        SCOPED_TRACE(text);
        writeSettings(QByteArray("[myset]\ndateset=") + text + "\n");
        EXPECT_EQ(create().dateset, want);
        // The module is created once per case, so it is torn down before the next case rewrites
        // the file; TearDown handles the last one.
        ResetDataModuleForTests();
    }
}

TEST_F(DataModule, FreshModuleForgetsThePreviousOne)
{
    writeSettings("[myset]\nfontsize=40\n");
    create();
    sysmain->token = QStringLiteral("abc");
    editid = QStringLiteral("7");
    fs2z = QStringLiteral("sr");
    ResetDataModuleForTests();
    EXPECT_EQ(f_data, nullptr);
    EXPECT_EQ(sysmain, nullptr);
    EXPECT_EQ(setini, nullptr);
    EXPECT_TRUE(editid.isEmpty());
    EXPECT_TRUE(fs2z.isEmpty());

    // With the file gone, the fontsize of 40 cannot come back from disk, so a 24 shows that
    // nothing was kept in memory.
    QFile::remove(dir.filePath(QStringLiteral("jzb_set.ini")));
    const Tsysmain &s = create();
    EXPECT_EQ(s.fontsize, 24);
    EXPECT_TRUE(s.token.isEmpty());
}

TEST_F(DataModule, SettingsWritesLandInTheFile)
{
    create();
    ASSERT_TRUE(setini->writeString(QStringLiteral("myset"), QStringLiteral("bei"), QStringLiteral("1.25")));
    ResetDataModuleForTests();
    EXPECT_EQ(create().bei, 1.25);
}

TEST_F(DataModule, ShowBusyStateCallsTheHookForStarAndEndOnly)
{
    create();
    QList<bool> calls;
    const auto previous = busyWindowHook;
    busyWindowHook = [&calls](bool show) { calls << show; };
    // Only the exact texts star and end reach the hook, as true and false; other letter cases,
    // extra spaces and the empty text are ignored.
    for (const char *state : {"star", "end", "Star", "END", "start", " star", "", "end "})
        f_data->ShowBusyState(QString::fromLatin1(state));
    busyWindowHook = previous;
    EXPECT_EQ(calls, (QList<bool>{true, false}));
}

// The count reads the wall clock as UTC+8, ignores the time's own zone and cuts off milliseconds:
// 08:00:00 on the epoch day is 0, midnight is 0 minus 8 × 3600, or -28800, and 08:00:01.999 is 1.
TEST_F(DataModule, RequestTimestampCountsLocalTimeAsUtcMinusEightHours)
{
    struct Case {
        QDateTime at;
        const char *expected;
    };
    const QList<Case> cases = {
        {QDateTime(QDate(1970, 1, 1), QTime(8, 0, 0)), "0"},
        {QDateTime(QDate(1970, 1, 1), QTime(0, 0, 0)), "-28800"},
        {QDateTime(QDate(1970, 1, 1), QTime(8, 0, 1, 999)), "1"}, // milliseconds dropped
        {QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15)), "1741915815"},
        // Same wall clock in another zone gives the same count.
        {QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15), QTimeZone(3600 * 5)), "1741915815"},
    };
    for (const Case &c : cases) {
        // The fixed clock becomes the module's current time; it is cleared within each pass so
        // that a destroyed clock is never left installed.
        vemo::FixedClock clock(c.at);
        vemo::setClock(&clock);
        EXPECT_EQ(RequestTimestamp(), QString::fromLatin1(c.expected)) << c.at.toString().toStdString();
        vemo::setClock(nullptr);
    }
}

TEST_F(DataModule, NewDocumentNumberIsPrefixTimeAndThreeRandomDigits)
{
    vemo::FixedClock clock(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15)));
    vemo::setClock(&clock);
    // The twelve digits are the fixed clock's two-digit year, month, day, hour, minute and second,
    // two digits each, after the prefix.
    const QRegularExpression form(QStringLiteral("^Y250314093015(\\d{3})$"));
    QSet<int> tails;
    for (int i = 0; i < 3000; ++i) {
        const QString n = NewDocumentNumber(QStringLiteral("Y"));
        const auto m = form.match(n);
        ASSERT_TRUE(m.hasMatch()) << n.toStdString();
        const int tail = m.captured(1).toInt();
        ASSERT_GE(tail, 100);
        ASSERT_LE(tail, 998);
        tails.insert(tail);
    }
    EXPECT_GT(tails.size(), 100); // the tail varies between calls
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^250314093015\\d{3}$"))
                    .match(NewDocumentNumber(QString()))
                    .hasMatch());
}

TEST_F(DataModule, FileSizeOf)
{
    const QString empty = dir.filePath(QStringLiteral("empty.jpg"));
    const QString full = dir.filePath(QStringLiteral("图片.jpg"));
    {
        QFile e(empty);
        ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(12345, 'x'));
    }
    EXPECT_EQ(FileSizeOf(empty), 0);
    EXPECT_EQ(FileSizeOf(full), 12345);
    // A missing file and an empty path both give -1, which keeps them apart from the 0 of an
    // existing empty file.
    EXPECT_EQ(FileSizeOf(dir.filePath(QStringLiteral("missing.jpg"))), -1);
    EXPECT_EQ(FileSizeOf(QString()), -1);
}

// The title goes to the boxes; windows keep exactly their own titles, since
// the window system would append a Qt application display name to each.
TEST(ApplicationTitle, IsTheProgramsAndNoDisplayName)
{
    SetApplicationTitle();
    EXPECT_EQ(vemo::applicationTitle(), QStringLiteral("Vemo收支记账软件"));
    // Qt returns the application name as the display name while none has been set, so this
    // equality shows SetApplicationTitle left the display name unset.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    vemo::setApplicationTitle(QString());
}
