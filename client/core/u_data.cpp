/*
 * Holds the client's process-wide state and sets it up: the data module f_data, the session object
 * sysmain and the settings file setini. CreateDataModule replaces f_data and runs
 * DataModuleCreate. That rebuilds sysmain with fixed defaults, applies the program's date formats,
 * then overrides some defaults from jzb_set.ini, keeping a default where a stored value is out of
 * range. The remaining functions are small helpers for request fields, document numbers and file
 * sizes, plus a reset that frees and empties this state for tests.
 */
#include "u_data.h"

#include "clock.h"
#include "dialogs.h"
#include "inifile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cmath>

std::function<void(bool show)> busyWindowHook;

Tf_data *f_data = nullptr;
Tsysmain *sysmain = nullptr;
QStringList helplist;
vemo::IniFile *setini = nullptr;
QString editid;
QString editjfid;
QString fs2z;

QString ShortDateFormat;
QString LongDateFormat;
QString ShortTimeFormat;
QString LongTimeFormat;
QChar DateSeparator;
QChar TimeSeparator;

namespace {

// Keys that hold numbers keep their default when the text is no number.
int readRange(const vemo::IniFile &ini, const char *key, int def, int low, int high)
{
    const int v = ini.readInteger(QStringLiteral("myset"), QString::fromLatin1(key), def);
    // Example: with low 0 and high 1, a stored 5 or -1 gives def.
    return v < low || v > high ? def : v;
}

} // namespace

Tf_data::Tf_data(QObject *parent) : QObject(parent)
{
    ImageList1.size = QSize(48, 48);
    Imglist_28.size = QSize(28, 28);
    imglist_32.size = QSize(32, 32);
    imglist_32.transparent = imglist_32.scaled = true;
    imglist_left.size = QSize(28, 28);
    imglist_left.transparent = imglist_left.scaled = true;
}

Tf_data::~Tf_data()
{
    // The global is cleared only when it points at this object, so deleting a module that f_data
    // no longer refers to leaves f_data as it is.
    if (f_data == this)
        f_data = nullptr;
}

void Tf_data::DataModuleCreate(const QString &folder)
{
    // Any earlier session object is freed first, so a second call starts again from the fixed
    // defaults.
    delete sysmain;
    sysmain = new Tsysmain;
    SetDateFormats();

    sysmain->picurl = QStringLiteral(VEMO_PIC_URL);
    sysmain->apiurl = QStringLiteral(VEMO_API_URL);
    sysmain->jzbnum = QStringLiteral("sys");
    sysmain->jzbname = QStringLiteral("系统主账套");
    sysmain->rights.clear();
    sysmain->charset = 134;
    sysmain->fontsize = 24;
    sysmain->font = QStringLiteral("微软雅黑");

    const QString dir = folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder;
    delete setini;
    // The settings file replaces any earlier one before anything is read; ini below is a read-only
    // view of that same object.
    setini = new vemo::IniFile(QDir(dir).filePath(QStringLiteral("jzb_set.ini")));
    const vemo::IniFile &ini = *setini;
    const QString myset = QStringLiteral("myset");

    sysmain->qd = ini.readString(QStringLiteral("sys"), QStringLiteral("qd"), QStringLiteral("pc"));

    // "perpage" is sent as a request field: only a positive whole number.
    const QString perpage = ini.readString(myset, QStringLiteral("perpage"), QStringLiteral("20")).trimmed();
    bool ok = false;
    const int rows = perpage.toInt(&ok);
    // Examples: " 50 " gives "50" and "+7" gives "7", while "0", "-3" and "abc" give "20".
    sysmain->perpage = ok && rows > 0 ? QString::number(rows) : QStringLiteral("20");

    sysmain->fontsize = ini.readInteger(myset, QStringLiteral("fontsize"), sysmain->fontsize);
    const double bei = ini.readFloat(myset, QStringLiteral("bei"), 1.0);
    // Zero, negative, NaN and infinite factors all fall back to 1.0.
    sysmain->bei = bei > 0.0 && std::isfinite(bei) ? bei : 1.0;
    // A number outside the four ranges means this month, as the lists read it.
    const int dateset = ini.readInteger(myset, QStringLiteral("dateset"), 0);
    sysmain->dateset = dateset < 0 || dateset > 3 ? 3 : dateset;
    sysmain->sort = readRange(ini, "sort", 0, 0, 1);
    sysmain->font = ini.readString(myset, QStringLiteral("font"), sysmain->font);
}

void Tf_data::ShowBusyState(const QString &state)
{
    if (state == QLatin1String("star")) {
        // The hook is checked first because calling an empty std::function throws.
        if (busyWindowHook)
            busyWindowHook(true);
    } else if (state == QLatin1String("end")) {
        if (busyWindowHook)
            busyWindowHook(false);
    }
}

void SetProgramDateFormats()
{
    ShortDateFormat = QStringLiteral("yyyy-MM-dd");
    LongDateFormat = QStringLiteral("yyyy-MM-dd");
    ShortTimeFormat = QStringLiteral("hh:mm:ss");
    LongTimeFormat = QStringLiteral("hh:mm:ss");
    DateSeparator = QLatin1Char('-');
    TimeSeparator = QLatin1Char(':');
}

void SetApplicationTitle()
{
    vemo::setApplicationTitle(QStringLiteral("Vemo收支记账软件"));
}

void SetDateFormats()
{
    SetProgramDateFormats();
}

Tf_data *CreateDataModule(const QString &folder)
{
    // Deleting the old module runs its destructor, which nulls f_data before the new module is
    // assigned.
    delete f_data;
    f_data = new Tf_data;
    f_data->DataModuleCreate(folder);
    return f_data;
}

QString RequestTimestamp()
{
    return QString::number(vemo::requestSecondsOf(vemo::clock().now()));
}

QString NewDocumentNumber(const QString &prefix)
{
    const QDateTime now = vemo::clock().now();
    const int n = QRandomGenerator::global()->bounded(100, 999); // 100..998
    // The result is the prefix followed by 12 time digits and 3 random digits.
    return prefix + now.toString(QStringLiteral("yyMMddHHmmss")) + QString::number(n);
}

qint64 FileSizeOf(const QString &path)
{
    QFile f(path);
    // Opening first makes a missing or unreadable file give -1 rather than a size; an empty file
    // gives 0.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = f.size();
    f.close();
    return size;
}

void ResetDataModuleForTests()
{
    delete f_data;
    f_data = nullptr;
    delete sysmain;
    sysmain = nullptr;
    delete setini;
    setini = nullptr;
    helplist.clear();
    editid.clear();
    editjfid.clear();
    fs2z.clear();
    ShortDateFormat.clear();
    LongDateFormat.clear();
    ShortTimeFormat.clear();
    LongTimeFormat.clear();
    DateSeparator = QChar();
    TimeSeparator = QChar();
}
