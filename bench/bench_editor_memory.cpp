// Heap kept by opening and closing the journal entry editor, offscreen: the
// editor is created, styled, shown (its attachment list asked for from a
// loopback port nobody listens on, so the failure comes back at once),
// closed and destroyed, as the list does for every add. After a warm-up of
// 50 openings, the heap in use (glibc's mallinfo2) must grow by less than
// 1 KiB per opening.
// Usage: bench_editor_memory [--short] [openings]

#include "benchkit.h"

#include "u_data.h"
#include "u_jzbadd.h"
#include "u_style.h"
#include "xhttp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWarmUp = 50;

// A loopback port nobody listens on.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 9;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0
        && getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void settle()
{
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (TSearchThread::RunningCount() > 0 && t.elapsed() < 10000);
    QCoreApplication::processEvents();
}

void openOnce()
{
    editid.clear();
    editjfid.clear();
    auto *editor = new Tf_jzbadd;
    editor->show();
    settle();
    editor->reject();
    delete editor;
    settle();
}

} // namespace

int main(int argc, char **argv)
{
    const bool isShort = benchShort(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int openings = std::max(kWarmUp + 10, argc > 1 ? std::atoi(argv[1]) : (isShort ? 150 : 300));

    QTemporaryDir dir;
    CreateDataModule(dir.path());
    setStyleLogFolder(dir.path());
    sysmain->apiurl = QStringLiteral("http://127.0.0.1:%1/api").arg(freePort());
    fs2z = QStringLiteral("sr");

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kWarmUp; ++i)
        openOnce();
    const size_t before = heapInUse();
    for (int i = kWarmUp; i < openings; ++i)
        openOnce();
    const size_t after = heapInUse();
    const double perOpening = (double(after) - double(before)) / (openings - kWarmUp);

    std::printf("editor openings: %d (%d after the warm-up) in %.1f s; heap in use %.1f KiB after the warm-up, "
                "%.1f KiB at the end\n",
                openings, openings - kWarmUp, clock.elapsed() / 1000.0, before / 1024.0, after / 1024.0);
    Goals goals;
    goals.atMost("heap growth per editor opening after the warm-up", perOpening, 1024, "B");
    ResetDataModuleForTests();
    return goals.exitCode();
}
