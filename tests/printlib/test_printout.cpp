// Printed output read back by independent tools: a layout printed to PDF by
// vemoprint-host through the library's job (pdfinfo, pdftotext), and the
// same job through a real CUPS queue that the test starts on a private
// socket with the PDF printer driver and a file device.

#include "barcodedraw.h"
#include "layoutDocument.h"
#include "paging.h"
#include "pubUnit.h"
#include "qtprinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

// Checks printed output by reading it back with tools outside the library: pdfinfo, pdftotext,
// pdftoppm, zbarimg and Ghostscript. The PrintOutput tests run the vemoprint-host program from the
// test binary's folder under the offscreen Qt platform, giving it layout and table JSON files.
// They then inspect the PDF it wrote, or check that a bad layout ends with exit code 1, a message
// on standard error and no PDF. The CupsQueue tests share one PrivateCups scheduler, started once
// per suite, whose socket is put into CUPS_SERVER before any test prints. They print in-process
// through QtPrinterPort to a file-device queue and measure the spooled file after Ghostscript
// turns it into PDF or PNG pages.
const QString kFixtures = QStringLiteral(VEMO_TEST_SOURCE_DIR "/printlib/fixtures/");
// 96 pixels an inch expressed as pixels a millimetre, about 3.78 on both axes; used as the design
// metrics handed to SetPrintRectMm and PrintPages.
const LayoutMetrics kScreen{96 / 25.4, 96 / 25.4};

QString binDir()
{
    // Resolves the Linux /proc/self/exe link to the test binary's real path. vemoprint-host and
    // libvemoprint_probe.so are then found beside the binary whatever the working directory or a
    // symlink used to start it.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// code stays -1 unless the process ended normally, so a crash or a killed run never matches an
// expected 0 or 1.
struct ProcessRun {
    int code = -1;
    QString out, err;
};

ProcessRun run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        const QString &cwd = QString())
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    // Waits at most two minutes; a process still running then is killed, and the second wait lets
    // it finish before its output is read.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    ProcessRun r;
    // A crash gives -1 rather than whatever exit code QProcess last held.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// "Pages" and "Page size" of pdfinfo.
struct PdfInfo {
    int pages = 0;
    double width = 0, height = 0; // points
};

PdfInfo pdfInfo(const QString &pdf)
{
    // A failed pdfinfo leaves both fields at 0, so the page-count checks fail as well as this one.
    const ProcessRun r = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    PdfInfo info;
    // MultilineOption lets ^ match at each line of pdfinfo's report; the first Page size line
    // found gives width and height.
    const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption);
    const QRegularExpression size(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                  QRegularExpression::MultilineOption);
    if (const auto m = pages.match(r.out); m.hasMatch())
        info.pages = m.captured(1).toInt();
    if (const auto m = size.match(r.out); m.hasMatch()) {
        info.width = m.captured(1).toDouble();
        info.height = m.captured(2).toDouble();
    }
    return info;
}

QString pageText(const QString &pdf, int page)
{
    // -f and -l with the same number extract one page, numbered from 1. -layout keeps a row's
    // figures on one line, and "-" sends the text to standard output.
    const ProcessRun r = run(QStringLiteral("pdftotext"),
                      {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                       QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    return r.out;
}

double points(double mm)
{
    // Millimetres to PostScript points at 72 an inch: 210 mm gives 595.28 pt and 297 mm gives
    // 841.89 pt, the A4 size pdfinfo reports.
    return mm / 25.4 * 72;
}

// The fixture layout with its tables printed by vemoprint-host into
// DIR/out.pdf; the host's output holds the tables left after the print.
QString printFixtureToPdf(const QTemporaryDir &dir, QString *hostOut)
{
    const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the host run its Qt print code without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The host takes its commands in order: load the probe library, init the layout named 销售单 from
    // its file, load the tables, print to the PDF, then report the tables still held.
    const ProcessRun r = run(binDir() + QStringLiteral("/vemoprint-host"),
                             {QStringLiteral("--lib"), binDir() + QStringLiteral("/libvemoprint_probe.so"),
                              QStringLiteral("init"), QStringLiteral("销售单"), kFixtures + QStringLiteral("layout_print.json"),
                              QStringLiteral("tables"), kFixtures + QStringLiteral("tables_print.json"),
                              QStringLiteral("print-pdf"), pdf, QStringLiteral("probe-tables")},
                             env, dir.path());
    // EXPECT rather than ASSERT, so the caller's checks of the PDF still run and show what went
    // wrong.
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    if (hostOut)
        *hostOut = r.out;
    return pdf;
}

TEST(PrintOutput, ThreePageLayoutToPdfThroughTheHost)
{
    QTemporaryDir dir;
    QString out;
    const QString pdf = printFixtureToPdf(dir, &out);
    EXPECT_TRUE(out.contains(QStringLiteral("tables []"))) << out.toStdString(); // freed after the print

    const PdfInfo info = pdfInfo(pdf);
    // A4 portrait within half a point.
    EXPECT_EQ(info.pages, 3);
    EXPECT_NEAR(info.width, points(210), 0.5);
    EXPECT_NEAR(info.height, points(297), 0.5);

    const QString page2 = pageText(pdf, 2);
    EXPECT_TRUE(page2.contains(QStringLiteral("第2页/共3页"))) << page2.toStdString();
    // Rows 11 to 20 on page 2 and row 21 absent mean ten rows a page. The exact sum 12.345 × 155
    // is 1913.475; the five odd rows each round up by 0.005, giving 1913.50.
    EXPECT_TRUE(page2.contains(QStringLiteral("商品11")));
    EXPECT_TRUE(page2.contains(QStringLiteral("商品20")));
    EXPECT_FALSE(page2.contains(QStringLiteral("商品21")));
    EXPECT_TRUE(page2.contains(QStringLiteral("本页小计")));
    EXPECT_TRUE(page2.contains(QStringLiteral("1913.50"))); // 11..20 x 12.345, each rounded to 2 places
    EXPECT_TRUE(page2.contains(QStringLiteral("上海某某商贸有限公司")));
    const QString page3 = pageText(pdf, 3);
    EXPECT_TRUE(page3.contains(QStringLiteral("合计")));
    // 4012.125 is 12.345 × 325, the sum of rows 1 to 25. The thirteen odd rows in 1..25 each round
    // up by 0.005, adding 0.065, which gives 4012.19.
    EXPECT_TRUE(page3.contains(QStringLiteral("4012.19")));
    // The words spell the total as printed (each n x 12.345 rounded to 2 places), not the exact 4012.125.
    EXPECT_TRUE(page3.contains(QStringLiteral("肆仟零壹拾贰元壹角玖分"))) << page3.toStdString();
}

// A text item of the layouts written below.
nlohmann::ordered_json textItem(double top, int source, const char *caption, int sumType = 0)
{
    // Every item is 190 by 8 at the left edge, bound to field 金额 of table 明细; only its top, data
    // source, caption and sum type vary.
    return {{"v_itemtype", 1},      {"v_itemvisable", 1},      {"v_TextFont", "宋体,10,0,134,0,0,0,0,"},
            {"v_Alignment", 1},     {"v_Transparent", 1},      {"v_Left", 0},
            {"v_Top", top},         {"v_Width", 190},          {"v_Height", 8},
            {"v_textDataSource", source}, {"v_textCaption", caption}, {"v_textTable", "明细"},
            {"v_textField", "金额"}, {"v_textSumtype", sumType}};
}

ProcessRun printToPdf(const QTemporaryDir &dir, const QByteArray &layout, const QByteArray &tables, const QString &pdf)
{
    // The bytes are written unchanged, so malformed layouts reach the host exactly as given.
    const QString layoutFile = dir.filePath(QStringLiteral("layout.json"));
    const QString tablesFile = dir.filePath(QStringLiteral("tables.json"));
    QFile l(layoutFile), t(tablesFile);
    EXPECT_TRUE(l.open(QIODevice::WriteOnly) && l.write(layout) == layout.size());
    EXPECT_TRUE(t.open(QIODevice::WriteOnly) && t.write(tables) == tables.size());
    // Closing flushes both files before the host reads them.
    l.close();
    t.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Unlike printFixtureToPdf, no probe library is loaded and no tables are reported. The whole
    // run is returned so callers can check both the exit code and standard error.
    return run(binDir() + QStringLiteral("/vemoprint-host"),
               {QStringLiteral("init"), QStringLiteral("销售单"), layoutFile, QStringLiteral("tables"), tablesFile,
                QStringLiteral("print-pdf"), pdf},
               env, dir.path());
}

TEST(PrintOutput, MoneySumOfFiveThousandRowsInFiguresAndWords)
{
    QFile f(kFixtures + QStringLiteral("amounts_5000.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The first row holds the column name 金额 that the items and grid refer to.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array({{"金额"}});
    // One amount a line. SkipEmptyParts drops the empty part after the final newline, so 5,000
    // lines plus the header row make 5,001.
    for (const QString &a : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.push_back({a.toStdString()});
    ASSERT_EQ(rows.size(), 5001u);
    const nlohmann::ordered_json tables = nlohmann::ordered_json::array({{{"name", "明细"}, {"rows", rows}}});

    // The grid starts as a text item and is turned into item type 2, 200 high. It shows 40 rows a
    // page with no header, a total row captioned 合计, and one summed column at precision 2.
    nlohmann::ordered_json grid = textItem(40, 0, "");
    grid["v_itemtype"] = 2;
    grid["v_Height"] = 200;
    grid.update({{"v_gridTable", "明细"}, {"v_gridRowCount", 40}, {"v_gridColCount", 1}, {"v_gridShowHead", 0},
                 {"v_gridShowTotal", 1}, {"v_gridTotalText", "合计"},
                 {"kvoxa_gridcol", {{{"v_field", "金额"}, {"v_width", 60}, {"v_precision", 2}, {"v_sum", 1}}}}});
    // An A4 scene with 10 mm margins, its values given as strings. Below a fixed caption come two
    // source-2 items, the second with sum type 1, and the grid at 40 mm.
    const nlohmann::ordered_json layout = {
        {"kvoxa_scene",
         {{"v_PageWidth", "210"}, {"v_PageHeight", "297"}, {"v_LeftMargin", "10"}, {"v_TopMargin", "10"},
          {"v_LbWidth", "210"}, {"v_LbHeight", "297"}, {"v_LbRowCount", "1"}, {"v_LbColCount", "1"}}},
        {"kvoxa_item",
         {textItem(0, 0, "合计金额："), textItem(10, 2, ""), textItem(20, 2, "", 1), grid}}};

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("money.pdf"));
    const ProcessRun r = printToPdf(dir, QByteArray::fromStdString(layout.dump()),
                                    QByteArray::fromStdString(tables.dump()), pdf);
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const int pages = pdfInfo(pdf).pages;
    // 5,000 rows plus the total row are 5,001 lines; at 40 a page that is 125 full pages, and page
    // 126 holds the total row alone.
    EXPECT_EQ(pages, 126); // 5,000 rows and the total, 40 a page
    // The first and last pages must both show the sum in figures and in words.
    for (const int page : {1, pages}) {
        const QString text = pageText(pdf, page);
        EXPECT_TRUE(text.contains(QStringLiteral("2498910.11"))) << page << text.toStdString();
        // Precision 2 must cut the figure to two decimals, not pad it to four.
        EXPECT_FALSE(text.contains(QStringLiteral("2498910.1100"))) << page;
        EXPECT_TRUE(text.contains(QStringLiteral("贰佰肆拾玖万捌仟玖佰壹拾元壹角壹分"))) << page;
    }
    // The grid's total row beside the sum items: the same figure twice.
    EXPECT_EQ(pageText(pdf, pages).count(QStringLiteral("2498910.11")), 2);
}

TEST(PrintOutput, BadDocumentsUnderOffscreenEndWithAnErrorOnStandardError)
{
    // The tables are valid, so each failure comes from the layout alone.
    const QByteArray tables = R"([{"name":"明细","rows":[["金额"],["1.5"]]}])";
    // A layout that failed to load, like a page of no size, starts no job.
    const char *failed = "模板没有读取成功，不能打印";
    const struct {
        QByteArray layout;
        const char *said; // part of the message on standard error
    } cases[] = {
        {"", failed},
        {"[]", failed},
        {"   ", failed},
        {"{", failed},
        {R"({"kvoxa_scene":{"v_PageWidth":"210","v_PageHeight":"297"},"kvoxa_item":[{"v_itemtype":1,"v_textCaption":{}}]})",
         "v_textCaption"},
        {R"({"kvoxa_scene":{"v_PageWidth":"210","v_PageHeight":"297"},"kvoxa_item":[{"v_itemtype":5,"v_image":"bm90IGpwZWc="}]})",
         failed},
        {QByteArray(5000, '[') + QByteArray(5000, ']'), failed},
        {R"({"v_name":"无页面"})", "页面大小 0 x 0 毫米无效，不能打印"},
    };
    for (const auto &c : cases) {
        // A fresh folder for each case, so a PDF from an earlier case cannot answer the check that
        // none was written.
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("bad.pdf"));
        const ProcessRun r = printToPdf(dir, c.layout, tables, pdf);
        const std::string what = c.layout.left(60).toStdString();
        // Exit code 1 rather than -1: the host reports the error and ends normally instead of
        // crashing.
        EXPECT_EQ(r.code, 1) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("提示："))) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.said))) << what << "\n" << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("vemoprint-host: 打印作业报告了错误："))) << what;
        // A failed job must leave no PDF behind.
        EXPECT_FALSE(QFileInfo::exists(pdf)) << what;
    }
}

TEST(PrintOutput, BarcodeOfThePrintedPageReadsBack)
{
    BarcodeLook ean;
    ean.barType = 14;
    // The test stops unless the drawing code gives the 12-digit value a picture in the look with
    // barType 14.
    ASSERT_FALSE(BarcodePictureSize(ean, QStringLiteral("690123456789")).isEmpty()) << "the symbol has a picture";
    QTemporaryDir dir;
    const QString pdf = printFixtureToPdf(dir, nullptr);
    const QString png = dir.filePath(QStringLiteral("page1"));
    // Page 1 at 300 dpi. -singlefile names the file page1.png with no page suffix, hence the
    // ".png" added when it is read.
    const ProcessRun shot = run(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                             QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("300"),
                                                             QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, png});
    ASSERT_EQ(shot.code, 0) << shot.err.toStdString();
    const ProcessRun read = run(QStringLiteral("zbarimg"), {QStringLiteral("-q"), png + QStringLiteral(".png")});
    // zbarimg -q prints only TYPE:data. The 13th digit 2 is the EAN-13 check digit: weights
    // 1,3,1,… over 690123456789 sum to 128, and 10 − 8 gives 2.
    EXPECT_TRUE(read.out.contains(QStringLiteral("EAN-13:6901234567892"))) << read.out.toStdString();
}

// A CUPS scheduler of the test's own: configuration, spool and socket in a
// temporary folder, one queue with the PDF printer driver writing to a file.
class PrivateCups {
public:
    QString missing;    // a tool scripts/setup installs: the test fails
    QString skipReason; // the scheduler itself did not come up: the test skips
    // Path of the scheduler's Unix socket inside the temporary folder; this is also what
    // CUPS_SERVER is set to.
    QString socket;
    // The file the queue's file: device writes each job to; SetUp removes it before each test.
    QString output;

    bool start()
    {
        // With a list of folders given, findExecutable searches only those folders, since sbin
        // folders are often not on PATH.
        const QString cupsd = QStandardPaths::findExecutable(QStringLiteral("cupsd"), {"/usr/sbin", "/usr/local/sbin"});
        const QString lpadmin = QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {"/usr/sbin", "/usr/bin"});
        const QString ppd = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");
        if (cupsd.isEmpty() || lpadmin.isEmpty() || !QFile::exists(ppd)
            || QStandardPaths::findExecutable(QStringLiteral("gs")).isEmpty()) {
            missing = QStringLiteral("CUPS, its PDF printer driver or Ghostscript is not installed (scripts/setup)");
            return false;
        }
        const QString d = m_dir.path();
        for (const char *sub : {"spool", "cache", "state", "log", "tmp", "out"})
            QDir(d).mkpath(QString::fromLatin1(sub));
        // The jobs' programs run as an unprivileged user: they reach the
        // folders through these modes.
        QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // Mode 01777 lets the job programs, running as another user, create files in these
        // folders, while the sticky bit keeps them from removing each other's files.
        for (const char *open : {"tmp", "out", "spool"})
            chmod(QFile::encodeName(d + QLatin1Char('/') + QLatin1String(open)).constData(), 01777);
        socket = d + QStringLiteral("/cups.sock");
        output = d + QStringLiteral("/out/job.ps");
        // The scheduler listens only on the socket, with the web interface and browsing off. Allow
        // all lets this user's lpadmin and lpstat calls in.
        write(d + QStringLiteral("/cupsd.conf"),
              "Listen " + socket.toUtf8() + "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        // Every writable root lies in the temporary folder, while filters, backends and data come
        // from the system CUPS install. FileDevice Yes permits the file: URI given to lpadmin.
        QByteArray files = "ServerRoot " + d.toUtf8() + "\nRequestRoot " + d.toUtf8() + "/spool\nCacheDir "
            + d.toUtf8() + "/cache\nStateDir " + d.toUtf8() + "/state\nTempDir " + d.toUtf8()
            + "/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nErrorLog " + d.toUtf8()
            + "/log/error_log\nAccessLog " + d.toUtf8() + "/log/access_log\nPageLog " + d.toUtf8()
            + "/log/page_log\nFileDevice Yes\n";
        // A scheduler started as root runs its jobs as lp when that account exists.
        if (geteuid() == 0 && getpwnam("lp"))
            files += "User lp\nGroup lp\nSystemGroup root\n";
        write(d + QStringLiteral("/cups-files.conf"), files);

        // -f keeps cupsd in the foreground as this QProcess's child, so the destructor can stop
        // it.
        m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                              QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
        if (!m_cupsd.waitForStarted()) {
            skipReason = QStringLiteral("cupsd does not start: ") + m_cupsd.errorString();
            return false;
        }
        // Polls up to 200 × 50 ms, ten seconds, for the socket to appear.
        for (int i = 0; i < 200 && !QFile::exists(socket); ++i)
            QThread::msleep(50);
        if (!QFile::exists(socket)) {
            skipReason = QStringLiteral("cupsd does not listen: ") + QString::fromUtf8(m_cupsd.readAllStandardError())
                + readLog();
            return false;
        }
        // -E enables the queue and lets it accept jobs. -v points it at the output file, -P gives
        // the PDF driver's PPD, and the environment sends lpadmin to the private socket.
        const ProcessRun added = run(lpadmin, {QStringLiteral("-p"), QStringLiteral("VemoPdf"), QStringLiteral("-E"),
                                        QStringLiteral("-v"), QStringLiteral("file:") + output, QStringLiteral("-P"), ppd},
                              environment());
        if (added.code != 0) {
            skipReason = QStringLiteral("lpadmin: ") + added.err;
            return false;
        }
        return true;
    }

    QProcessEnvironment environment() const
    {
        // Only child processes get this CUPS_SERVER; this process itself receives it through
        // setenv in SetUpTestSuite.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket);
        return env;
    }

    // Waits until the queue has no job left and the file is written.
    bool waitForJobs()
    {
        // At most 600 × 100 ms, a minute. lpstat -o prints nothing once no job is pending, and the
        // output file must also have content.
        for (int i = 0; i < 600; ++i) {
            const ProcessRun r = run(QStringLiteral("lpstat"), {QStringLiteral("-o")}, environment());
            if (r.code == 0 && r.out.trimmed().isEmpty() && QFileInfo(output).size() > 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    QString readLog() const
    {
        QFile f(m_dir.filePath(QStringLiteral("log/error_log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    QString dir() const { return m_dir.path(); }

    // The destructor body runs before the members are destroyed, and m_cupsd is destroyed before
    // m_dir, so the scheduler stops before its folder is removed. It gets ten seconds after
    // terminate before being killed.
    ~PrivateCups()
    {
        if (m_cupsd.state() != QProcess::NotRunning) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(10000))
                m_cupsd.kill();
            m_cupsd.waitForFinished();
        }
    }

private:
    static void write(const QString &path, const QByteArray &text)
    {
        // Failures are ignored here; a configuration not written shows up later as a scheduler
        // that does not listen, and the tests skip.
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }

    QTemporaryDir m_dir;
    QProcess m_cupsd;
};

// One scheduler for the tests of the queue: a process keeps the first
// printer server it asked. Each test starts from an empty output file.
class CupsQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        cups = std::make_unique<PrivateCups>();
        // CUPS_SERVER is set only when the scheduler came up; otherwise SetUp fails or skips each
        // test before anything prints.
        if (cups->start())
            setenv("CUPS_SERVER", QFile::encodeName(cups->socket).constData(), 1);
    }
    static void TearDownTestSuite() { cups.reset(); }
    void SetUp() override
    {
        // A missing tool fails every test of the suite, while a scheduler that would not start
        // only skips them.
        ASSERT_TRUE(cups->missing.isEmpty()) << cups->missing.toStdString();
        if (!cups->skipReason.isEmpty())
            GTEST_SKIP() << "cupsd cannot start here: " << cups->skipReason.toStdString();
        // Removing the previous test's output keeps waitForJobs from returning on a stale file.
        QFile::remove(cups->output);
    }
    static std::unique_ptr<PrivateCups> cups;
};

std::unique_ptr<PrivateCups> CupsQueue::cups;

TEST_F(CupsQueue, CustomSizeLandscapeTwoCopies)
{
    // Grid records are global to the process; they are cleared here and again at the end so no
    // other test sees table t.
    ClearGridRecs();
    // Table t holds a header "name" and three data rows, ROW-1 to ROW-3.
    TStringGrid *t = AddGridRec(QStringLiteral("t"), 4, 1);
    t->SetCells(0, 0, QStringLiteral("name"));
    for (int r = 1; r <= 3; ++r)
        t->SetCells(0, r, QStringLiteral("ROW-%1").arg(r));
    TprintScene scene(QStringLiteral("m"), 120, 180);
    scene.SetOrientation(1);
    auto *number = new TptText;
    number->SetCaption(QStringLiteral("PAGE %p OF %P OF A LANDSCAPE LAYOUT"));
    number->SetPrintRectMm(QRectF(10, 10, 160, 12), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene.ToolList()->Add(number);
    auto *field = new TptText;
    field->SetTextSource(tsData);
    field->SetGrid(QStringLiteral("t"));
    field->SetField(QStringLiteral("name"));
    field->SetDisplayMode(1);
    field->SetPrintRectMm(QRectF(10, 30, 100, 12), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
    scene.ToolList()->Add(field);
    const PrintPlan plan = PlanPrintJob(scene, GridRecs());
    // The plan is checked before printing, so a paging fault is not taken for a queue fault.
    ASSERT_EQ(plan.pageCount, 3);

    QtPrinterPort printer;
    // The toolkit asks the server named in CUPS_SERVER, so only the private queue's name is
    // expected here.
    ASSERT_TRUE(printer.printerNames().contains(QStringLiteral("VemoPdf"))) << printer.printerNames().join(',').toStdString();
    PrintRequest req;
    // The queue is named in lower case here; the job must still reach VemoPdf.
    req.printerName = QStringLiteral("vemopdf");
    req.copies = 2;
    // The three pages printed; the two copies are not counted.
    EXPECT_EQ(PrintPages(scene, plan, kScreen, printer, req), 3);
    ASSERT_TRUE(cups->waitForJobs()) << cups->readLog().toStdString();

    const QString pdf = cups->dir() + QStringLiteral("/out/job.pdf");
    // Ghostscript rewrites the spooled PostScript as PDF so pdfinfo and pdftoppm can read it.
    const ProcessRun converted =
        run(QStringLiteral("gs"),
            {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
             QStringLiteral("-sDEVICE=pdfwrite"), QStringLiteral("-sOutputFile=") + pdf, cups->output});
    ASSERT_EQ(converted.code, 0) << converted.err.toStdString();
    const PdfInfo info = pdfInfo(pdf);
    EXPECT_EQ(info.pages, 6); // two copies of three pages
    // The custom paper, in either turn: the filters may send a landscape
    // page as turned content on upright paper.
    EXPECT_NEAR(std::min(info.width, info.height), points(120), 1.5);
    EXPECT_NEAR(std::max(info.width, info.height), points(180), 1.5);
    // Landscape: the long line runs along the long side of the paper.
    const ProcessRun shot = run(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"), QStringLiteral("2"),
                                 QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"),
                                 QStringLiteral("-singlefile"), pdf, cups->dir() + QStringLiteral("/out/page2")});
    ASSERT_EQ(shot.code, 0) << shot.err.toStdString();
    const QImage img(cups->dir() + QStringLiteral("/out/page2.png"));
    ASSERT_FALSE(img.isNull());
    QRect ink;
    // Bounding box of every pixel darker than mid-grey on page 2.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isEmpty());
    // The 160 mm caption is the widest ink, so the ink box must be wider than tall exactly when
    // the page picture is.
    EXPECT_EQ(ink.width() > ink.height(), img.width() > img.height()) << ink.width() << "x" << ink.height();
    ClearGridRecs();
}

// Grey page pictures of a PostScript or PDF file, by Ghostscript: one PNG a
// page at `dpi`.
std::vector<QImage> rasterPages(const QString &file, const QString &stem, int dpi)
{
    // Files are numbered from 1 and read back in order until the first number with no file. If
    // Ghostscript fails, the list is empty.
    const ProcessRun r =
        run(QStringLiteral("gs"),
            {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
             QStringLiteral("-sDEVICE=pnggray"), QStringLiteral("-r%1").arg(dpi),
             QStringLiteral("-sOutputFile=") + stem + QStringLiteral("-%d.png"), file});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    std::vector<QImage> pages;
    for (int i = 1; QFile::exists(stem + QStringLiteral("-%1.png").arg(i)); ++i)
        pages.push_back(QImage(stem + QStringLiteral("-%1.png").arg(i)));
    return pages;
}

// Centres in millimetres of the dark runs met along one row (across) or one
// column of a page picture.
std::vector<double> inkRuns(const QImage &page, bool across, double atMm, int dpi)
{
    const double pxPerMm = dpi / 25.4;
    // The fixed row or column crossed, in pixels: at 254 dpi, 150 mm is pixel 1500.
    const int fixed = int(atMm * pxPerMm);
    const int n = across ? page.width() : page.height();
    std::vector<double> centres;
    int start = -1;
    // Running to n inclusive closes a run that touches the far edge of the picture.
    for (int i = 0; i <= n; ++i) {
        const bool dark = i < n && qGray(across ? page.pixel(i, fixed) : page.pixel(fixed, i)) < 128;
        if (dark && start < 0)
            start = i;
        if (!dark && start >= 0) {
            // i is the first light pixel after the run: dark pixels 100 to 104 give (100 + 105) /
            // 2 = 102.5 px, which is 10.25 mm at 254 dpi.
            centres.push_back((start + i) / 2.0 / pxPerMm);
            start = -1;
        }
    }
    return centres;
}

TEST_F(CupsQueue, RuledLinesLieWhereTheLayoutPutsThemOnTheQueueAndInAFile)
{
    // Two framed boxes side by side over the whole A4 sheet: rules at 0,
    // 105 and 210 mm across, 0 and 297 mm down. A sheet moved by the
    // toolkit's default margins loses the right and bottom rules.
    TprintScene scene(QStringLiteral("m"), 210, 297);
    for (const double left : {0.0, 105.0}) {
        auto *box = new TptText;
        box->SetShowBorder(true);
        box->SetPenWidth(2); // design pixels: about half a millimetre
        box->SetPrintRectMm(QRectF(left, 0, 105, 297), kScreen.PixelPerMmX, kScreen.PixelPerMmY);
        scene.ToolList()->Add(box);
    }

    const QString file = cups->dir() + QStringLiteral("/out/file.pdf");
    // A port writing to a file, so the same page can be compared with what the queue spooled.
    QtPrinterPort toFile(file);
    const PrintPlan plan = PlanPrintJob(scene, GridRecs());
    ASSERT_EQ(PrintPages(scene, plan, kScreen, toFile, PrintRequest{}), 1);

    QtPrinterPort queue;
    PrintRequest onQueue;
    onQueue.printerName = QStringLiteral("VemoPdf");
    ASSERT_EQ(PrintPages(scene, plan, kScreen, queue, onQueue), 1);
    ASSERT_TRUE(cups->waitForJobs()) << cups->readLog().toStdString();

    const int dpi = 254; // 0.1 mm a pixel
    const std::vector<QImage> filePages = rasterPages(file, cups->dir() + QStringLiteral("/out/file"), dpi);
    const std::vector<QImage> queuePages = rasterPages(cups->output, cups->dir() + QStringLiteral("/out/queue"), dpi);
    ASSERT_EQ(filePages.size(), 1u);
    ASSERT_EQ(queuePages.size(), 1u);
    // Both pages must come out the same size before their rules are compared.
    EXPECT_EQ(filePages[0].size(), queuePages[0].size());

    const struct {
        bool across;
        double atMm;
        std::vector<double> rules; // mm
    } lines[] = {{true, 150, {0, 105, 210}}, {false, 50, {0, 297}}, {false, 160, {0, 297}}};
    for (const auto &line : lines) {
        const std::vector<double> inFile = inkRuns(filePages[0], line.across, line.atMm, dpi);
        const std::vector<double> onPaper = inkRuns(queuePages[0], line.across, line.atMm, dpi);
        const std::string where = std::string(line.across ? "across at " : "down at ") + std::to_string(line.atMm);
        ASSERT_EQ(inFile.size(), line.rules.size()) << where;
        ASSERT_EQ(onPaper.size(), line.rules.size()) << where << ": a rule is cut off";
        for (std::size_t i = 0; i < line.rules.size(); ++i) {
            EXPECT_NEAR(onPaper[i], inFile[i], 0.2) << where << " rule " << line.rules[i];
            // Half a pen of the edge rules lies past the sheet.
            EXPECT_NEAR(inFile[i], line.rules[i], 0.3) << where << " rule " << line.rules[i];
        }
    }
}

} // namespace
