#include "xhttp.h"

#include "httpclient.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Workers whose run has not returned.
std::atomic<int> liveWorkers{0};

// Requests started and not yet ended. GUI thread only.
QSet<TSearchThread *> &runningThreads()
{
    static QSet<TSearchThread *> threads;
    return threads;
}

void abandonAllRequests()
{
    TSearchThread::AbandonAll();
}

void hookQuit()
{
    static bool hooked = false;
    if (hooked || !QCoreApplication::instance())
        return;
    hooked = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
                     abandonAllRequests);
    // A program that ends without its message loop (the login cancelled)
    // sees no aboutToQuit: the application object's destruction abandons
    // the requests then, before any window is gone.
    qAddPostRoutine(abandonAllRequests);
}

std::string toUtf8(const QString &text)
{
    return text.toStdString();
}

bool isHex4(const std::string &s, size_t pos)
{
    if (pos + 4 > s.size())
        return false;
    for (size_t i = pos; i < pos + 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// Replaces each \uXXXX escape of a lone surrogate half inside JSON strings by
// \ufffd, so that the parser decodes it as U+FFFD instead of failing.
std::string mendLoneSurrogates(const std::string &in)
{
    std::string out;
    out.reserve(in.size());
    bool inString = false;
    size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (!inString) {
            if (c == '"')
                inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            ++i;
            continue;
        }
        if (in[i + 1] != 'u' || !isHex4(in, i + 2)) {
            out.append(in, i, 2); // another escape, or a malformed one the parser reports
            i += 2;
            continue;
        }
        const unsigned v = std::stoul(in.substr(i + 2, 4), nullptr, 16);
        if (v >= 0xD800 && v <= 0xDBFF && i + 11 < in.size() && in[i + 6] == '\\' && in[i + 7] == 'u'
            && isHex4(in, i + 8)) {
            const unsigned low = std::stoul(in.substr(i + 8, 4), nullptr, 16);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(in, i, 12);
                i += 12;
                continue;
            }
        }
        if (v >= 0xD800 && v <= 0xDFFF)
            out += "\\ufffd";
        else
            out.append(in, i, 6);
        i += 6;
    }
    return out;
}

// UTF-8 to text, a leading byte-order mark kept (QString::fromUtf8 drops it).
QString decodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

QString fromStd(const std::string &s)
{
    // Without a leading byte-order mark both decoders give the same text.
    if (s.size() < 3 || s.compare(0, 3, "\xEF\xBB\xBF") != 0)
        return QString::fromUtf8(s.data(), qsizetype(s.size()));
    return decodeUtf8(QByteArrayView(s.data(), qsizetype(s.size())));
}

} // namespace

// ---- Texts and signing ----------------------------------------------------

QString RequestFailureText()
{
    return QString::fromUtf8(R"({"ret": 404,"data": {},"msg": "网络可能开小差了，请检查一下网络1009"})");
}

QString NotEnvelopeText(const QString &reply)
{
    ReplyJson j;
    j["ret"] = 404;
    j["data"] = ReplyJson::object();
    j["msg"] = toUtf8(reply);
    return fromStd(j.dump(-1, ' ', false, ReplyJson::error_handler_t::replace));
}

bool IsEnvelopeShaped(const QString &reply)
{
    return reply.left(6).compare(QLatin1String("{\"ret\""), Qt::CaseInsensitive) == 0 && reply.endsWith(u'}');
}

QStringList SignFields(const QStringList &fields)
{
    QStringList signedFields = fields;
    std::stable_sort(signedFields.begin(), signedFields.end(), vemo::signOrderLess);
    signedFields.append(QStringLiteral("sign=") + vemo::signDigest(fields));
    return signedFields;
}

void SendApiRequest(const QString &url, const std::optional<QStringList> &headers, const QStringList &fields,
                    const TStringEvent &onDone, const TStringEvent &onWait)
{
    auto *thread = new TSearchThread(url, headers, SignFields(fields));
    thread->FOnDone = onDone;
    thread->FOnWait = onWait;
    thread->startTracked();
}

// ---- TSearchThread --------------------------------------------------------

TSearchThread::TSearchThread(const QString &url, std::optional<QStringList> headers, QStringList params)
    : FUrl(url), FParams(std::move(params)), FHeaders(std::move(headers))
{
    setStackSize(4194304);
}

TSearchThread::~TSearchThread() = default;

const QStringList &TSearchThread::RequestHeaders()
{
    static const QStringList lines = {
        QStringLiteral("content-type:application/x-www-form-urlencoded"),
        QStringLiteral("Connection: keep-alive"),
        QStringLiteral("User-Agent: winapi"),
        QStringLiteral("Accept: application/json,"),
        QStringLiteral("AcceptCharSet:UTF-8"),
        QStringLiteral("Accept-Language: zh-cn,zh;q=0.5"),
    };
    return lines;
}

void TSearchThread::startTracked()
{
    hookQuit();
    runningThreads().insert(this);
    // Queued to the GUI thread: the thread object is deleted there once its
    // run has ended.
    connect(this, &QThread::finished, QCoreApplication::instance(), [this] {
        if (!runningThreads().remove(this))
            return; // abandoned and left detached
        wait();
        delete this;
    });
    ++liveWorkers;
    start();
}

TSearchThread::ReplyLimits &TSearchThread::replyLimits()
{
    static ReplyLimits limits{qint64(VEMO_REPLY_MAX_BYTES), long(VEMO_REPLY_STALL_SECONDS)};
    return limits;
}

int TSearchThread::RunningCount()
{
    return int(runningThreads().size());
}

int TSearchThread::LiveCount()
{
    return liveWorkers;
}

void TSearchThread::AbandonAll(int waitMs)
{
    for (TSearchThread *t : std::as_const(runningThreads())) {
        t->abandoned_ = true;
        t->cancel_ = true;
    }
    // A worker may be waiting on a call queued to this thread: run those
    // calls (they do nothing now) until every worker has ended.
    QDeadlineTimer deadline(waitMs);
    while (!runningThreads().isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    // Workers still running are left to end on their own; their objects are
    // never deleted.
    runningThreads().clear();
}

void TSearchThread::run()
{
    RunRequest();
    --liveWorkers;
}

void TSearchThread::RunRequest()
{
    SignalState(QStringLiteral("star"));
    bool delivered = false;
    try {
        vemo::HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = FUrl;
        request.headerLines = RequestHeaders();
        request.connectTimeoutMs = kConnectTimeoutMs;
        request.stallSeconds = replyLimits().stallSeconds;
        request.maxBodyBytes = replyLimits().maxBytes;
        request.maxRedirects = kMaxRedirects;
        request.cancel = &cancel_;
        if (FHeaders) {
            for (const QString &line : std::as_const(*FHeaders))
                request.headerLines.append(vemo::fieldName(line) + u':' + vemo::fieldValue(line));
            FHeaders.reset();
        }
        QThread::msleep(kPostDelayMs);
        request.body = vemo::formEncode(FParams);

        const vemo::HttpResponse response = httpExchange(request);
        if (!response.ok())
            throw std::runtime_error(response.errorText.toStdString());

        // A byte-order mark is kept: the reply then is no envelope.
        const QString reply = decodeUtf8(response.body);
        QString text;
        if (!IsEnvelopeShaped(reply))
            text = NotEnvelopeText(reply);
        else {
            parseReplyJson(reply); // no JSON: the failure path
            text = reply;
        }
        DeliverResult(text);
        delivered = true;
        SignalState(QStringLiteral("end"));
    } catch (...) {
        if (!delivered && FOnDone.isSet()) {
            SignalState(QStringLiteral("end"));
            DeliverResult(RequestFailureText());
        }
    }
    FParams.clear();
}

void TSearchThread::synchronize(void (TSearchThread::*call)())
{
    if (abandoned_)
        return;
    QObject *gui = QCoreApplication::instance();
    if (!gui)
        return;
    QMetaObject::invokeMethod(
        gui, [this, call] {
            if (!abandoned_)
                (this->*call)();
        },
        Qt::BlockingQueuedConnection);
}

void TSearchThread::SignalState(const QString &state)
{
    if (!FOnDone.isSet())
        return;
    FState = state;
    synchronize(&TSearchThread::CallOnWait);
}

void TSearchThread::DeliverResult(const QString &text)
{
    if (!FOnDone.isSet())
        return;
    FResult = text;
    synchronize(&TSearchThread::CallOnDone);
}

void TSearchThread::CallOnWait()
{
    try {
        FOnWait(FState);
    } catch (...) {
    }
}

void TSearchThread::CallOnDone()
{
    // An error of the handler is dropped here; the worker goes on.
    try {
        FOnDone(FResult);
    } catch (...) {
    }
}

// ---- Picture service ------------------------------------------------------

namespace {

// One picture exchange on a tracked worker: the service request's thread
// with another exchange and a response in place of the reply text.
class TPictureThread final : public TSearchThread {
public:
    TPictureThread(PictureRequest request, QObject *receiver, std::function<void(const PictureResponse &)> onDone)
        : TSearchThread(request.url, std::nullopt, {}), m_request(std::move(request)), m_receiver(receiver),
          m_bound(receiver != nullptr), m_onDone(std::move(onDone))
    {
    }

protected:
    void RunRequest() override
    {
        try {
            vemo::HttpRequest r;
            r.method = m_request.method;
            r.url = m_request.url;
            r.headerLines = {QStringLiteral("Authorization: ") + m_request.authorization};
            r.body = m_request.body;
            r.connectTimeoutMs = kConnectTimeoutMs;
            r.stallSeconds = replyLimits().stallSeconds;
            r.totalSeconds = kPictureTotalSeconds;
            r.maxBodyBytes = kPictureMaxReplyBytes;
            r.maxRedirects = kMaxRedirects;
            r.cancel = &cancel_;
            const vemo::HttpResponse response = vemo::httpExchange(r);
            m_result.replied = response.ok();
            m_result.status = response.status;
            if (response.ok())
                m_result.body = response.body;
        } catch (...) {
            m_result = PictureResponse();
        }
        m_request = PictureRequest(); // the value and the picture are not kept
        synchronize(static_cast<void (TSearchThread::*)()>(&TPictureThread::deliver));
    }

private:
    void deliver()
    {
        if (m_bound && !m_receiver)
            return;
        try {
            if (m_onDone)
                m_onDone(m_result);
        } catch (...) {
        }
    }

    PictureRequest m_request;
    QPointer<QObject> m_receiver;
    bool m_bound;
    std::function<void(const PictureResponse &)> m_onDone;
    PictureResponse m_result;
};

} // namespace

void SendPictureRequest(const PictureRequest &request, QObject *receiver,
                        std::function<void(const PictureResponse &)> onDone)
{
    (new TPictureThread(request, receiver, std::move(onDone)))->startTracked();
}

// ---- Reply envelope -------------------------------------------------------

ReplyJson parseReplyJson(const QString &text)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        if (!utf8.contains("\\u"))
            return ReplyJson::parse(utf8.cbegin(), utf8.cend());
        return ReplyJson::parse(mendLoneSurrogates(utf8.toStdString()));
    } catch (const ReplyJson::exception &e) {
        throw ReplyError(e.what());
    }
}

QString jsonText(const ReplyJson &value)
{
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    if (value.is_number())
        return fromStd(value.dump());
    throw ReplyError("value is neither text nor number");
}

QString memberText(const ReplyJson &object, const char *name)
{
    if (!object.is_object())
        throw ReplyError(std::string("not an object, looking for ") + name);
    const auto it = object.find(name);
    if (it == object.end())
        throw ReplyError(std::string("missing member ") + name);
    try {
        return jsonText(*it);
    } catch (const ReplyError &) {
        throw ReplyError(std::string("member ") + name + " is neither text nor number");
    }
}

ReplyEnvelope parseReply(const QString &text)
{
    ReplyJson root = parseReplyJson(text);
    ReplyEnvelope result;
    if (memberText(root, "ret") != u"200") {
        result.message = memberText(root, "msg");
        return result;
    }
    result.retOk = true;
    const auto data = root.find("data");
    if (data == root.end() || !data->is_object())
        throw ReplyError("member data missing or not an object");
    if (memberText(*data, "code") != u"200") {
        result.message = memberText(*data, "msg");
        return result;
    }
    result.ok = true;
    result.data = std::move(*data);
    return result;
}
