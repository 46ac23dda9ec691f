// Start-up of the client to its first visible window (the login dialog),
// beside a bare Qt program that shows one label of the same size: the time
// from the start of the process until the X server maps its first window,
// until the first drawing into it (its first frame, the moment it is seen),
// and the memory the process holds at that moment.
//
// Usage, on an X display of its own:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/bench_startup [runs]
//
// The two programs run in turns, each time from a fresh copy of the client's
// folder (no settings file, no log) with private runtime folders.

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double mapMs = 0;
    double frameMs = 0;
    long rssKb = 0;
    long peakKb = 0;
};

// Damage on the root window reports drawing into any window.
struct Display {
    xcb_connection_t *x = nullptr;
    uint8_t damageEvent = 0;
    xcb_damage_damage_t damage = 0;
};

long statusKb(pid_t pid, const char *field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

// Starts `program` in `folder` and waits for the first window it maps and
// the first drawing after that.
bool measure(const Display &d, const fs::path &program, const fs::path &folder, Sample &out)
{
    xcb_connection_t *x = d.x;
    const fs::path tmp = folder / "tmp", runtime = folder / "runtime";
    fs::create_directories(tmp);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    xcb_damage_subtract(x, d.damage, XCB_NONE, XCB_NONE);
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr)); // a round trip
    while (xcb_generic_event_t *e = xcb_poll_for_event(x))
        std::free(e);

    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return false;

    bool mapped = false, drawn = false;
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    while (!drawn && Clock::now() < deadline) {
        xcb_generic_event_t *e = xcb_poll_for_event(x);
        if (!e) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::fprintf(stderr, "%s ended before it showed a window\n", program.c_str());
                return false;
            }
            usleep(200);
            continue;
        }
        const double now = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const int type = e->response_type & 0x7f;
        if (type == XCB_MAP_NOTIFY && !mapped) {
            const auto *m = reinterpret_cast<xcb_map_notify_event_t *>(e);
            if (!m->override_redirect) {
                out.mapMs = now;
                mapped = true;
            }
        } else if (type == d.damageEvent) {
            xcb_damage_subtract(x, d.damage, XCB_NONE, XCB_NONE);
            xcb_flush(x);
            if (mapped) {
                out.frameMs = now;
                out.rssKb = statusKb(pid, "VmRSS");
                out.peakKb = statusKb(pid, "VmHWM");
                drawn = true;
            }
        }
        std::free(e);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return drawn;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Series {
    std::vector<double> map, ms, rss, peak;
    void add(const Sample &s)
    {
        map.push_back(s.mapMs);
        ms.push_back(s.frameMs);
        rss.push_back(s.rssKb / 1024.0);
        peak.push_back(s.peakKb / 1024.0);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const fs::path client = bin / "vemoledger", bare = bin / "startup_bare";
    for (const fs::path &p : {client, bare}) {
        if (!fs::exists(p)) {
            std::fprintf(stderr, "missing %s\n", p.c_str());
            return 1;
        }
    }

    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "no X display (run under xvfb-run)\n");
        return 1;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(x, &xcb_damage_id);
    if (!damage || !damage->present) {
        std::fprintf(stderr, "the X server has no Damage extension\n");
        return 1;
    }
    std::free(xcb_damage_query_version_reply(x, xcb_damage_query_version(x, 1, 1), nullptr));
    Display display{x, uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY), xcb_generate_id(x)};
    xcb_damage_create(x, display.damage, screen->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(x);

    char pattern[] = "/tmp/bench_startup.XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work(pattern);

    Series clientRuns, bareRuns;
    // One run of each first, not counted: it fills the file system's caches.
    for (int i = -1; i < runs; ++i) {
        for (const bool isClient : {true, false}) {
            const fs::path folder = work / (std::string(isClient ? "client-" : "bare-") + std::to_string(i + 1));
            fs::create_directories(folder);
            fs::path program = bare;
            if (isClient) {
                program = folder / "vemoledger";
                fs::copy_file(client, program);
            }
            Sample s;
            if (!measure(display, program, folder, s)) {
                std::fprintf(stderr, "run %d failed\n", i + 1);
                return 1;
            }
            if (i >= 0)
                (isClient ? clientRuns : bareRuns).add(s);
            fs::remove_all(folder);
        }
    }
    fs::remove_all(work);
    xcb_disconnect(x);

    const double cMap = median(clientRuns.map), bMap = median(bareRuns.map);
    const double cMs = median(clientRuns.ms), bMs = median(bareRuns.ms);
    const double cRss = median(clientRuns.rss), bRss = median(bareRuns.rss);
    const double cPeak = median(clientRuns.peak), bPeak = median(bareRuns.peak);
    std::printf("%d runs each, medians: window mapped, first frame drawn, resident memory then (peak)\n", runs);
    std::printf("%-20s %8.1f ms %8.1f ms %8.1f MB (%.1f MB)\n", "vemoledger (login)", cMap, cMs, cRss, cPeak);
    std::printf("%-20s %8.1f ms %8.1f ms %8.1f MB (%.1f MB)\n", "bare Qt label", bMap, bMs, bRss, bPeak);
    std::printf("%-20s %8.2fx    %8.2fx    %8.2fx    (%.2fx)\n", "ratio", cMap / bMap, cMs / bMs, cRss / bRss,
                cPeak / bPeak);
    return 0;
}
