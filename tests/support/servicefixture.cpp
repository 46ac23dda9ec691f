/*
 * Runs the service binary as a child process for one test and talks to it over HTTP with libcurl.
 * The constructor calls start(), which launches the binary with "--port 0" over a temporary data
 * folder and reads its merged output until a "listening on" line gives the port; ok() is true only
 * once that port is known. All printed output builds up in m_output through readOutput(), which
 * start, stop, waitForEnd, createAdmin and lastOutput each call. Every request goes through the
 * local exchange() helper, which uses a new curl handle per call and fills an HttpReply.
 */
#include "servicefixture.h"

#include "httpclient.h"
#include "signing.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

#include <curl/curl.h>

namespace vemo::test {

namespace {

// Both body and header callback: appends each chunk to the QByteArray passed as user data and
// returns size * count, telling curl every byte was taken; any other count would make curl abort
// the transfer.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    static_cast<QByteArray *>(user)->append(data, qsizetype(size * count));
    return size * count;
}

HttpReply exchange(const QString &url, const QByteArray *postBody, const QByteArray &contentType,
                   const char *method = nullptr, const QByteArray &authorization = {})
{
    HttpReply reply;
    CURL *curl = curl_easy_init();
    if (!curl) {
        reply.error = QStringLiteral("curl_easy_init failed");
        return reply;
    }
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, u.constData());
    // Skips any proxy from the environment so requests go straight to the loopback service.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_slist *headers = nullptr;
    if (postBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl does not copy POSTFIELDS, so the caller's body must stay alive until
        // curl_easy_perform returns, as it does here.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
        headers = curl_slist_append(headers, ("Content-Type: " + contentType).constData());
        // An empty "Expect:" stops curl from sending "Expect: 100-continue" and waiting for an
        // interim reply before the body.
        headers = curl_slist_append(headers, "Expect:");
    }
    if (method)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    if (!authorization.isEmpty())
        headers = curl_slist_append(headers, ("Authorization: " + authorization).constData());
    if (headers)
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        reply.ok = true;
        // CURLINFO_RESPONSE_CODE writes a long, which is why HttpReply::status is long.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    } else {
        reply.error = QString::fromUtf8(curl_easy_strerror(rc));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

} // namespace

QString serviceBinary()
{
#ifdef VEMOSERVICE_PATH
    return QStringLiteral(VEMOSERVICE_PATH);
#else
    return {};
#endif
}

QStringList signFields(const QStringList &fields)
{
    QStringList out = fields;
    out << QStringLiteral("sign=") + vemo::signDigest(fields);
    return out;
}

QByteArray encodeForm(const QStringList &lines)
{
    return vemo::formEncode(lines);
}

// A start that fails leaves m_port at 0, so ok() is false and the reason is in m_output.
ServiceProcess::ServiceProcess(QStringList extraArgs)
    : m_dir(std::make_unique<QTemporaryDir>()), m_args(std::move(extraArgs))
{
    start({}, {});
}

ServiceProcess::~ServiceProcess()
{
    stop();
}

void ServiceProcess::start(const QStringList &environment, const QStringList &extraArgs)
{
    // Cleared first so a failed start or restart reports !ok() instead of a stale port.
    m_port = 0;
    const QString binary = serviceBinary();
    if (binary.isEmpty() || !m_dir->isValid()) {
        m_output = QStringLiteral("vemoservice binary or temporary folder missing");
        return;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : environment)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    m_process->setProcessEnvironment(env);
    // Port 0 lets the service choose a free port, which it then prints.
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--data"), m_dir->path()};
    args += m_args + extraArgs;
    m_process->start(binary, args);
    if (!m_process->waitForStarted(10000)) {
        m_output = QStringLiteral("cannot start ") + binary + QStringLiteral(": ") + m_process->errorString();
        return;
    }
    // A generous guard against a service that never comes up; not a timing test.
    static const QRegularExpression listening(QStringLiteral("listening on http://[^\\s:]+:(\\d+)"));
    const qsizetype from = m_output.size();
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        readOutput();
        const auto match = listening.match(m_output, from);
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return;
        }
        // A process that has exited cannot print the line any more, so the wait ends early; the
        // readOutput below still keeps what it printed.
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForReadyRead(200);
    }
    readOutput();
}

void ServiceProcess::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // On Unix terminate() sends SIGTERM; kill() follows only if the process is still running
        // after 5 s.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // readOutput dereferences m_process, hence the guard.
    if (m_process)
        readOutput();
}

bool ServiceProcess::restart(const QStringList &environment, const QStringList &extraArgs)
{
    stop();
    start(environment, extraArgs);
    return ok();
}

bool ServiceProcess::waitForEnd()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->waitForFinished(30000);
    // Cleared so ok() is false once the service has ended; true is also returned when no process
    // was ever started.
    m_port = 0;
    readOutput();
    return !m_process || m_process->state() == QProcess::NotRunning;
}

void ServiceProcess::readOutput() const
{
    m_output += QString::fromUtf8(m_process->readAll());
}

QString ServiceProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString ServiceProcess::apiUrl() const
{
    return baseUrl() + QStringLiteral("/api");
}

qint64 ServiceProcess::pid() const
{
    return m_process->processId();
}

QString ServiceProcess::dataDir() const
{
    return m_dir->path();
}

QString ServiceProcess::pictureFile(const QString &xfile) const
{
    // Each write of the path keeps its bytes in "<name>.<suffix>" (files of
    // older versions: "<name>").
    const QString name = xfile.section(u'/', 1);
    const QDir folder(dataDir() + QStringLiteral("/pics/") + xfile.section(u'/', 0, 0));
    for (const QString &file : folder.entryList({name, name + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
        return folder.filePath(file);
    return {};
}

bool ServiceProcess::createAdmin(const QString &user, const QString &password)
{
    QProcess admin;
    admin.setProcessChannelMode(QProcess::MergedChannels);
    // The password on standard input, never among the arguments.
    admin.start(serviceBinary(),
                {QStringLiteral("--data"), dataDir(), QStringLiteral("--create-admin"), user,
                 QStringLiteral("--password-file"), QStringLiteral("-")});
    const bool started = admin.waitForStarted(10000);
    admin.write(password.toUtf8() + '\n');
    admin.closeWriteChannel();
    // The password is written even when start failed, but then the result is false because
    // finished requires started.
    const bool finished = started && admin.waitForFinished(60000);
    // Collecting the service's output first keeps it ahead of the admin run's output in m_output.
    readOutput();
    m_output += QString::fromUtf8(admin.readAll());
    return finished && admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 0;
}

QString ServiceProcess::lastOutput() const
{
    readOutput();
    return m_output;
}

QByteArray ServiceProcess::post(const QStringList &fields) const
{
    // Only the body is returned; status and transport error are dropped, so a failed request
    // yields whatever body arrived, possibly empty.
    return postRaw(encodeForm(signFields(fields))).body;
}

QByteArray ServiceProcess::postUnsigned(const QStringList &fields) const
{
    return postRaw(encodeForm(fields)).body;
}

HttpReply ServiceProcess::postRaw(const QByteArray &body, const QByteArray &contentType) const
{
    return exchange(apiUrl(), &body, contentType);
}

HttpReply ServiceProcess::get(const QString &path) const
{
    return exchange(baseUrl() + path, nullptr, {});
}

HttpReply ServiceProcess::send(const char *method, const QString &path, const QByteArray &body,
                               const QByteArray &authorization) const
{
    // Other methods pass no body, so exchange() sets no POST and the content type goes unused.
    const bool withBody = QByteArray(method) == "PUT" || QByteArray(method) == "POST";
    return exchange(baseUrl() + path, withBody ? &body : nullptr, "application/octet-stream", method, authorization);
}

} // namespace vemo::test
