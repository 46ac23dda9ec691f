#pragma once

// Small helpers the benchmarks share.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The value below which the share p (0 to 1) of the samples lie.
inline double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Starts the service program on a free port over the data folder, with
// further options; its base address ("http://127.0.0.1:PORT"), or empty
// when it did not come up.
inline QString startService(QProcess &service, const QString &binary, const QString &dataDir,
                            const QStringList &options = {})
{
    service.start(binary, QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), dataDir}
                              + options);
    QString out;
    static const QRegularExpression listening(QStringLiteral("listening on (http://\\S+)"));
    QRegularExpressionMatch m;
    while (!(m = listening.match(out)).hasMatch() && service.waitForReadyRead(10000))
        out += QString::fromUtf8(service.readAllStandardOutput());
    return m.hasMatch() ? m.captured(1) : QString();
}

// The same, its port; ends the benchmark when it did not come up.
inline int startServiceOrExit(QProcess &service, const QString &binary, const QString &dataDir,
                              const QStringList &options = {})
{
    const QString base = startService(service, binary, dataDir, options);
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench: vemoservice did not start\n");
        std::exit(1);
    }
    return base.section(u':', -1).toInt();
}

// Room for as many connections as the hard limit allows.
inline void raiseOpenFileLimit()
{
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
}

// --- Goals ---------------------------------------------------------------
// Every benchmark prints each figure beside its goal and exits non-zero when
// a goal is missed: `return goals.exitCode();` at the end of main. With
// "--short" as the first argument (or VEMO_BENCH_SHORT=1) it runs a small
// case of the same measurement, quick enough for CI. A benchmark built
// without optimisation (CI's -O0 build) measures nothing of the speed: its
// figures are printed beside their goals, but only a side that failed or a
// `require` that does not hold fails it.

inline bool benchShort(int &argc, char **argv)
{
    bool isShort = false;
    if (const char *env = std::getenv("VEMO_BENCH_SHORT"); env && std::strcmp(env, "0") != 0 && *env)
        isShort = true;
    if (argc > 1 && std::strcmp(argv[1], "--short") == 0) {
        isShort = true;
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    return isShort;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Goals
{
public:
    // A figure that must stay at or below its goal.
    bool atMost(const char *what, double value, double goal, const char *unit)
    {
        return record(what, value, goal, unit, value <= goal, "<=");
    }
    // A figure that must reach its goal.
    bool atLeast(const char *what, double value, double goal, const char *unit)
    {
        return record(what, value, goal, unit, value >= goal, ">=");
    }
    // A condition that must hold (a count of failures that must be zero...).
    bool require(const char *what, bool ok)
    {
        std::printf("check %-52s %s\n", what, ok ? "met" : "MISSED");
        missed_ += ok ? 0 : 1;
        return ok;
    }
    int exitCode() const
    {
        if (!kBinding && unbound_)
            std::printf("goals: %d missed, not binding in a build without optimisation\n", unbound_);
        std::printf("goals: %s\n", missed_ ? "MISSED" : "all met");
        return missed_ ? 1 : 0;
    }

private:
#ifdef __OPTIMIZE__
    static constexpr bool kBinding = true;
#else
    static constexpr bool kBinding = false;
#endif
    bool record(const char *what, double value, double goal, const char *unit, bool ok, const char *rel)
    {
        std::printf("goal  %-52s %12.3f %s (goal %s %.3f %s) %s\n", what, value, unit, rel, goal, unit,
                    ok             ? "met"
                        : kBinding ? "MISSED"
                                   : "missed (not binding)");
        (kBinding ? missed_ : unbound_) += ok ? 0 : 1;
        return ok;
    }
    int missed_ = 0;
    int unbound_ = 0;
};

// Times the project's side and its baseline alternately, `pairs` times
// (project first in even pairs, baseline first in odd ones), after one
// untimed round of each; prints minimum, median and maximum of the ratio
// project / baseline and checks the median against `goal`. Each side
// returns the seconds it measured itself, or a negative value when it
// failed (which misses the goal). The ratios are returned for reporting.
inline std::vector<double> comparePairs(Goals &goals, const char *what, int pairs, double goal,
                                        const std::function<double()> &project,
                                        const std::function<double()> &baseline)
{
    std::vector<double> ratios, mine, theirs;
    bool failed = project() < 0 || baseline() < 0;
    for (int i = 0; i < std::max(1, pairs) && !failed; ++i) {
        double a, b;
        if (i % 2 == 0) {
            a = project();
            b = baseline();
        } else {
            b = baseline();
            a = project();
        }
        if (a < 0 || b < 0 || b == 0) {
            failed = true;
            break;
        }
        mine.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    if (failed) {
        goals.require(what, false);
        return ratios;
    }
    std::printf("pairs %-52s %d: project median %.4f s, baseline median %.4f s; ratio min %.3f median %.3f "
                "max %.3f\n",
                what, int(ratios.size()), median(mine), median(theirs),
                *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    goals.atMost(what, median(ratios), goal, "x");
    return ratios;
}

// Seconds taken by f (wall clock).
template <typename F>
double secondsOf(F &&f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

// Peak resident memory of a process ("VmHWM" of /proc/PID/status), in MiB;
// -1 when it cannot be read.
inline double peakResidentMiB(long long pid = 0)
{
    const std::string path = pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return -1;
    char line[256];
    double kib = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atof(line + 6);
    std::fclose(f);
    return kib < 0 ? -1 : kib / 1024.0;
}
