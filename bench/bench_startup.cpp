// Start-up of the client to its first visible window (the login dialog),
// beside a bare Qt program that shows one label of the same size: the time
// from the start of the process until the first frame of its first window
// with its contents drawn (the first drawing after which the window's
// picture is more than one flat colour: the server's clearing of a new
// window does not count), and the memory the process holds at that moment.
// The two programs run alternately, each time from a fresh copy of the
// client's folder (no settings file, no log) with private runtime folders.
// Goals (median ratios): the frame at most 1.2x the bare label's, resident
// memory then at most 1.15x.
//
// Usage, on an X display of its own:
//   xvfb-run -a -s "-screen 0 1600x1000x24" build/bin/bench_startup [--short] [pairs]

#include "benchkit.h"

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

// The window's picture holds more than one colour: something was drawn
// into it besides the server's clearing.
bool drawnInto(xcb_connection_t *x, xcb_window_t window)
{
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!g)
        return false;
    const uint16_t w = g->width, h = g->height;
    std::free(g);
    xcb_get_image_reply_t *img =
        xcb_get_image_reply(x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, w, h, ~0u), nullptr);
    if (!img)
        return false;
    const int n = xcb_get_image_data_length(img) / 4;
    const auto *px = reinterpret_cast<const uint32_t *>(xcb_get_image_data(img));
    bool varied = false;
    for (int i = 1; i < n && !varied; ++i)
        varied = (px[i] & 0xFFFFFF) != (px[0] & 0xFFFFFF);
    std::free(img);
    return varied;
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
    xcb_window_t window = 0;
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
                window = m->window;
                mapped = true;
            }
        } else if (type == d.damageEvent) {
            xcb_damage_subtract(x, d.damage, XCB_NONE, XCB_NONE);
            xcb_flush(x);
            if (mapped) {
                const long rss = statusKb(pid, "VmRSS"), peak = statusKb(pid, "VmHWM");
                if (drawnInto(x, window)) {
                    out.frameMs = now;
                    out.rssKb = rss;
                    out.peakKb = peak;
                    drawn = true;
                }
            }
        }
        std::free(e);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return drawn;
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    const int pairs = argc > 1 ? std::max(5, std::atoi(argv[1])) : (isShort ? 5 : 15);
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

    // One run; its time to the frame in seconds, the memory kept by side.
    std::vector<double> rss[2], peak[2], mapMs[2];
    int run = 0;
    auto start = [&](bool isClient) {
        const fs::path folder = work / (std::string(isClient ? "client-" : "bare-") + std::to_string(run++));
        fs::create_directories(folder);
        fs::path program = bare;
        if (isClient) {
            program = folder / "vemoledger";
            fs::copy_file(client, program);
        }
        Sample s;
        const bool ok = measure(display, program, folder, s);
        fs::remove_all(folder);
        if (!ok)
            return -1.0;
        rss[isClient].push_back(s.rssKb / 1024.0);
        peak[isClient].push_back(s.peakKb / 1024.0);
        mapMs[isClient].push_back(s.mapMs);
        return s.frameMs / 1000;
    };
    Goals goals;
    comparePairs(
        goals, "login window's first frame / bare label's", pairs, 1.2, [&] { return start(true); },
        [&] { return start(false); });
    fs::remove_all(work);
    xcb_disconnect(x);

    // The memory of the same runs, pair by pair (the first, untimed, left out).
    std::vector<double> ratios;
    for (size_t i = 1; i < rss[0].size() && i < rss[1].size(); ++i)
        ratios.push_back(rss[1][i] / rss[0][i]);
    if (ratios.empty()) {
        goals.require("resident memory at the first frame measured", false);
        return goals.exitCode();
    }
    std::printf("memory at the first frame: client median %.1f MiB (peak %.1f), bare %.1f MiB (peak %.1f); ratio min "
                "%.3f median %.3f max %.3f; window mapped after %.1f ms / %.1f ms\n",
                median(rss[1]), median(peak[1]), median(rss[0]), median(peak[0]),
                *std::min_element(ratios.begin(), ratios.end()), median(ratios),
                *std::max_element(ratios.begin(), ratios.end()), median(mapMs[1]), median(mapMs[0]));
    goals.atMost("resident memory at the first frame / bare label's", median(ratios), 1.15, "x");
    return goals.exitCode();
}
