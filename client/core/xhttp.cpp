/*
 * Posts signed form requests and picture exchanges on self-deleting worker threads, and turns
 * their replies into checked JSON envelopes. SendApiRequest signs the fields and starts a
 * TSearchThread. Its run performs the exchange, prepares the reply once with PrepareReply, and
 * hands the states and the reply to the GUI thread through blocking queued calls. The GUI thread
 * tracks running workers in one set; a finished worker is removed from it and deleted there, and
 * AbandonAll on quit cuts off every further GUI call. ReplyInHand lets the handler's parseReply
 * take the already parsed document instead of parsing the text again.
 */
#include "xhttp.h"

#include "httpclient.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <vector>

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
    // One connection serves all workers. When no application object exists yet, nothing is marked
    // hooked, so a later start hooks instead.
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
    // Gives true only when four hex digits start at pos; fewer than four characters left gives
    // false.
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
    // Escapes are mended only inside strings, which are tracked by the quotes met.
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
        // An escaped quote takes this branch as a two-character escape, so it never ends the
        // string.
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

// Builds the document as the library's own parser does (the same values,
// members in order, a repeated name keeping its first place and its last
// value), but gives each object the room its previous sibling at the same
// depth took: the items of a list reply, alike, grow no member list.
class DocumentBuilder {
public:
    explicit DocumentBuilder(ReplyJson &root) : m_root(root) { }

    bool null() { return add(nullptr); }
    bool boolean(bool v) { return add(v); }
    bool number_integer(ReplyJson::number_integer_t v) { return add(v); }
    bool number_unsigned(ReplyJson::number_unsigned_t v) { return add(v); }
    bool number_float(ReplyJson::number_float_t v, const std::string &) { return add(v); }
    bool string(std::string &v) { return add(v); }
    bool binary(ReplyJson::binary_t &v) { return add(std::move(v)); }
    bool start_object(std::size_t)
    {
        ReplyJson *object = place(ReplyJson::value_t::object);
        // m_sizes holds, for each depth, the member count of the last object closed there. A fresh
        // object reserves that much, so a list of alike items reserves its members from the second
        // item on.
        if (m_stack.size() < m_sizes.size() && m_sizes[m_stack.size()] > 0)
            object->get_ref<ReplyJson::object_t &>().reserve(m_sizes[m_stack.size()]);
        m_stack.push_back(object);
        return true;
    }
    bool key(std::string &name)
    {
        // operator[] inserts the name with a null value, or returns the existing slot for a
        // repeated name. That slot keeps its first position, and place() overwrites it with the
        // next value.
        m_member = &(*m_stack.back())[name];
        return true;
    }
    bool end_object()
    {
        // The stack size minus one is this object's own depth, the same index start_object read
        // for it.
        const size_t depth = m_stack.size() - 1;
        if (m_sizes.size() <= depth)
            m_sizes.resize(depth + 1, 0);
        m_sizes[depth] = m_stack.back()->size();
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        m_stack.push_back(place(ReplyJson::value_t::array));
        return true;
    }
    bool end_array()
    {
        m_stack.pop_back();
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &e)
    {
        // Rethrowing hands the library's parse error to parseReplyJson, which turns it into a
        // ReplyError.
        throw e;
    }

private:
    template <class Value>
    bool add(Value &&v)
    {
        place(std::forward<Value>(v));
        return true;
    }
    template <class Value>
    ReplyJson *place(Value &&v)
    {
        // With an empty stack, the value is the document root.
        if (m_stack.empty()) {
            m_root = ReplyJson(std::forward<Value>(v));
            return &m_root;
        }
        if (m_stack.back()->is_array()) {
            auto &array = m_stack.back()->get_ref<ReplyJson::array_t &>();
            array.emplace_back(std::forward<Value>(v));
            return &array.back();
        }
        *m_member = ReplyJson(std::forward<Value>(v));
        return m_member;
    }

    ReplyJson &m_root;
    std::vector<ReplyJson *> m_stack;
    std::vector<size_t> m_sizes; // members of the last object ended at each depth
    ReplyJson *m_member = nullptr;
};

template <class Iterator>
ReplyJson parseDocument(Iterator first, Iterator last)
{
    ReplyJson root;
    DocumentBuilder builder(root);
    ReplyJson::sax_parse(first, last, &builder);
    return root;
}

// UTF-8 to text, a leading byte-order mark kept (QString::fromUtf8 drops it).
QString decodeUtf8(QByteArrayView bytes)
{
    // ConvertInitialBom keeps a leading mark as U+FEFF at the start of the text.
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
    // The output is compact (indent -1) and keeps non-ASCII characters unescaped. Bytes that are
    // not valid UTF-8 are replaced instead of throwing. Members keep their insertion order: ret,
    // data, msg.
    return fromStd(j.dump(-1, ' ', false, ReplyJson::error_handler_t::replace));
}

bool IsEnvelopeShaped(const QString &reply)
{
    // left(6) of a shorter reply returns it whole, which can never equal the six-character prefix.
    return reply.left(6).compare(QLatin1String("{\"ret\""), Qt::CaseInsensitive) == 0 && reply.endsWith(u'}');
}

namespace {

// IsEnvelopeShaped on the bytes: the six characters are ASCII, and a last
// byte "}" is a last character "}" whatever comes before it.
bool bytesEnvelopeShaped(QByteArrayView bytes)
{
    return bytes.size() >= 6 && QByteArrayView(bytes.first(6)).compare("{\"ret\"", Qt::CaseInsensitive) == 0
        && bytes.back() == '}';
}

// Per-thread head of a chain of live ReplyInHand objects linked by m_outer. A nested hand restores
// the outer one when it is destroyed.
thread_local ReplyInHand *innermostReply = nullptr;

} // namespace

PreparedReply PrepareReply(const QByteArray &body)
{
    PreparedReply out;
    // A byte-order mark is kept: the reply then is no envelope.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    out.text = decode(body);
    if (!bytesEnvelopeShaped(body))
        out.text = NotEnvelopeText(out.text);
    else if (decode.hasError())
        out.json = parseReplyJson(out.text); // what is no UTF-8 reads as U+FFFD, as in the text
    else
        out.json = parseReplyJson(QByteArrayView(body));
    return out;
}

ReplyInHand::ReplyInHand(PreparedReply &reply) : m_reply(reply), m_outer(innermostReply)
{
    innermostReply = this;
}

ReplyInHand::~ReplyInHand()
{
    innermostReply = m_outer;
}

std::optional<ReplyJson> ReplyInHand::take(const QString &text)
{
    ReplyInHand *hand = innermostReply;
    // The text must share its data with the prepared text, as a QString copy does and an equal but
    // separately built string does not. An empty text is never matched.
    if (!hand || !hand->m_reply.json || !text.isSharedWith(hand->m_reply.text) || text.isEmpty())
        return std::nullopt;
    std::optional<ReplyJson> json = std::move(hand->m_reply.json);
    // Resetting after the move leaves the optional empty, so only the first call takes the
    // document; later calls parse the text.
    hand->m_reply.json.reset();
    return json;
}

QStringList SignFields(const QStringList &fields)
{
    QStringList signedFields = fields;
    // The stable sort keeps the given order among lines that signOrderLess ranks equal. The digest
    // is taken over the fields as given, not over the sorted copy.
    std::stable_sort(signedFields.begin(), signedFields.end(), vemo::signOrderLess);
    signedFields.append(QStringLiteral("sign=") + vemo::signDigest(fields));
    return signedFields;
}

void SendApiRequest(const QString &url, const std::optional<QStringList> &headers, const QStringList &fields,
                    const TStringEvent &onDone, const TStringEvent &onWait)
{
    // The worker is created on the heap and deleted on the GUI thread once finished (see
    // startTracked); no pointer to it is kept here.
    auto *thread = new TSearchThread(url, headers, SignFields(fields));
    thread->FOnDone = onDone;
    thread->FOnWait = onWait;
    thread->startTracked();
}

// ---- TSearchThread --------------------------------------------------------

TSearchThread::TSearchThread(const QString &url, std::optional<QStringList> headers, QStringList params)
    : FUrl(url), FParams(std::move(params)), FHeaders(std::move(headers))
{
    // The worker gets a 4 MiB stack.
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
    // The worker is inserted before it starts, so one that finishes at once is still found by the
    // finished handler.
    runningThreads().insert(this);
    // Queued to the GUI thread: the thread object is deleted there once its
    // run has ended.
    connect(this, &QThread::finished, QCoreApplication::instance(), [this] {
        if (!runningThreads().remove(this))
            return; // abandoned and left detached
        // wait() lets run fully leave the thread before the object is deleted.
        wait();
        delete this;
    });
    // The count is raised before the start, so LiveCount never misses a started worker; run lowers
    // it again.
    ++liveWorkers;
    start();
}

TSearchThread::ReplyLimits &TSearchThread::replyLimits()
{
    // The limits are static and atomic, so any thread may change them. Each request reads them
    // when its exchange is set up.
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
        // abandoned_ stops every later GUI call, and cancel_ reaches the transfer through
        // request.cancel.
        t->abandoned_ = true;
        t->cancel_ = true;
    }
    // A worker may be waiting on a call queued to this thread: run those
    // calls (they do nothing now) until every worker has ended.
    QDeadlineTimer deadline(waitMs);
    // Each worker leaves the set when its queued finished handler runs inside processEvents. The
    // loop ends when the set is empty or when waitMs (3000 by default) has passed.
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
    // This runs on the worker after RunRequest returns, whether or not the worker was abandoned.
    --liveWorkers;
}

void TSearchThread::RunRequest()
{
    SignalState(QStringLiteral("star"));
    // delivered stops a second reply: once the handler has been reached, an exception from the
    // later "end" state leaves the catch doing nothing.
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
            // The extra header lines are used once and then dropped.
            FHeaders.reset();
        }
        // There is a fixed 99 ms pause before every post.
        QThread::msleep(kPostDelayMs);
        request.body = vemo::formEncode(FParams);

        const vemo::HttpResponse response = httpExchange(request);
        // Any failed exchange, including one that breaks the size or stall limit, is thrown into
        // the catch below.
        if (!response.ok())
            throw std::runtime_error(response.errorText.toStdString());

        DeliverResult(PrepareReply(response.body)); // envelope-shaped but no JSON: the failure path
        delivered = true;
        SignalState(QStringLiteral("end"));
    } catch (...) {
        // Without a reply handler nothing is signalled at all. With one, the failure order is
        // "end" and then the failure text; "star" was already signalled at the start.
        if (!delivered && FOnDone.isSet()) {
            SignalState(QStringLiteral("end"));
            DeliverResult({RequestFailureText(), std::nullopt});
        }
    }
    // The signed fields are cleared so they do not outlive the request.
    FParams.clear();
}

void TSearchThread::synchronize(void (TSearchThread::*call)())
{
    // abandoned_ is checked twice: here, to avoid queuing at all, and in the GUI lambda, because
    // AbandonAll may set it while the call waits in the queue.
    if (abandoned_)
        return;
    QObject *gui = QCoreApplication::instance();
    // With no application object there is no GUI thread to call, so the states and the reply are
    // dropped.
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
    // The worker writes FState and CallOnWait reads it while the worker is blocked, so the two
    // never run at the same time.
    FState = state;
    synchronize(&TSearchThread::CallOnWait);
}

void TSearchThread::DeliverResult(PreparedReply reply)
{
    if (!FOnDone.isSet())
        return;
    FResult = std::move(reply.text);
    FResultJson = std::move(reply.json);
    synchronize(&TSearchThread::CallOnDone);
    // When the call was skipped because the worker was abandoned, the document is dropped here.
    FResultJson.reset();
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
    PreparedReply reply{FResult, std::move(FResultJson)};
    FResultJson.reset();
    // The hand lives only for the handler call; its destructor restores the outer reply in hand.
    const ReplyInHand hand(reply);
    try {
        FOnDone(reply.text);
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
            // An exception leaves a default response: replied false, status 0 and an empty body.
            m_result = PictureResponse();
        }
        m_request = PictureRequest(); // the value and the picture are not kept
        // Delivery goes through the base's synchronize, so an abandoned worker delivers nothing.
        synchronize(static_cast<void (TSearchThread::*)()>(&TPictureThread::deliver));
    }

private:
    void deliver()
    {
        // A receiver that was given and has since been destroyed gets no call.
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
    // take gives the prepared document only for the text of the reply in hand. Any other text is
    // re-encoded as UTF-8 and parsed.
    if (std::optional<ReplyJson> json = ReplyInHand::take(text))
        return std::move(*json);
    return parseReplyJson(QByteArrayView(text.toUtf8()));
}

ReplyJson parseReplyJson(QByteArrayView utf8)
{
    try {
        if (!utf8.contains("\\u"))
            return parseDocument(utf8.cbegin(), utf8.cend());
        const std::string mended = mendLoneSurrogates(std::string(utf8.data(), size_t(utf8.size())));
        return parseDocument(mended.cbegin(), mended.cend());
    } catch (const ReplyJson::exception &e) {
        throw ReplyError(e.what());
    }
}

QString jsonText(const ReplyJson &value)
{
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    // A number is written as the library dumps it: 200 gives "200" and 1.5 gives "1.5".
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
        // The error is raised again with the member's name.
        throw ReplyError(std::string("member ") + name + " is neither text nor number");
    }
}

ReplyEnvelope parseReply(const QString &text)
{
    ReplyJson root = parseReplyJson(text);
    ReplyEnvelope result;
    // {"ret":"500","msg":"busy"} gives ok and retOk false with the message "busy".
    // {"ret":200,"data":{"code":"401","msg":"x"}} gives retOk true, ok false and the message "x".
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
    // data is moved out of the local root, which is discarded afterwards.
    result.data = std::move(*data);
    return result;
}
