#pragma once

// Service requests: signing, the request worker and the reply envelope.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

using ReplyJson = nlohmann::ordered_json;

// A service reply as the worker hands it to its handler: the text, and for
// an envelope-shaped reply the document parsed from its bytes.
struct PreparedReply {
    QString text;
    std::optional<ReplyJson> json;
};

// A handler that takes one text: reply handlers and busy callbacks.
// When bound to a receiver (a QObject), it is skipped once that receiver is
// destroyed, so a reply for a window that is gone is dropped.
class TStringEvent {
public:
    using Function = std::function<void(const QString &)>;

    TStringEvent() = default;
    // Not bound to any receiver: always called.
    TStringEvent(Function fn) : fn_(std::move(fn)) {}
    TStringEvent(QObject *receiver, Function fn) : receiver_(receiver), bound_(true), fn_(std::move(fn)) {}
    // A method of an object; bound to the object when it is a QObject.
    template <class T, class C, class R>
    TStringEvent(T *object, R (C::*method)(const QString &))
        : fn_([object, method](const QString &text) { (object->*method)(text); })
    {
        static_assert(std::is_base_of_v<C, T>);
        if constexpr (std::is_base_of_v<QObject, T>) {
            receiver_ = object;
            bound_ = true;
        }
    }

    // A handler was given (whether or not its receiver still lives).
    bool isSet() const { return bool(fn_); }
    // A handler was given and its receiver, if any, still lives. GUI thread.
    bool isAlive() const { return fn_ && (!bound_ || receiver_); }
    // Calls the handler when it is alive. GUI thread.
    void operator()(const QString &text) const
    {
        if (isAlive())
            fn_(text);
    }

private:
    QPointer<QObject> receiver_;
    bool bound_ = false;
    Function fn_;
};

// The text handed to the reply handler when the exchange fails.
QString RequestFailureText();

// The reply handler's text for a reply that is not envelope-shaped: a
// failure envelope ("ret" 404) whose "msg" is the reply text unchanged.
QString NotEnvelopeText(const QString &reply);

// First six characters {"ret" (any case) and last character "}".
bool IsEnvelopeShaped(const QString &reply);

// The signed copy of form fields: the lines in sign order (vemo::signOrderLess)
// with "sign=" + vemo::signDigest(fields) appended last. The given list is
// not changed.
QStringList SignFields(const QStringList &fields);

// Signs the fields and posts them on a new TSearchThread; returns at once.
// GUI thread. onDone receives the reply text, onWait the busy states
// "star" and "end".
void SendApiRequest(const QString &url, const std::optional<QStringList> &headers, const QStringList &fields,
                    const TStringEvent &onDone, const TStringEvent &onWait);

// The worker thread of one service request; deletes itself when done.
//
// States and reply reach the GUI thread through blocking queued calls, in
// this order:
//   reply (envelope-shaped JSON):   "star", reply handler, "end"
//   reply that is not an envelope:  "star", reply handler with
//                                   NotEnvelopeText(reply), "end"
//   exchange failed, or the reply
//   is envelope-shaped but no JSON: "star", "end", reply handler with
//                                   RequestFailureText()
// States are signalled only when a reply handler is set. An exception from
// a handler is caught and dropped; the states go on.
class TSearchThread : public QThread {
    Q_OBJECT
public:
    TSearchThread(const QString &url, std::optional<QStringList> headers, QStringList params);
    ~TSearchThread() override;

    QString FUrl;
    QStringList FParams;                 // the signed fields, sent in this order
    std::optional<QStringList> FHeaders; // extra "name=value" lines, sent as name:value
    QString FResult;
    std::optional<ReplyJson> FResultJson; // the parsed FResult, when it is an envelope
    QString FState;
    TStringEvent FOnDone;
    TStringEvent FOnWait;

    // Request header lines, exactly and in this order.
    static const QStringList &RequestHeaders();
    static constexpr long kConnectTimeoutMs = 16000;
    static constexpr long kMaxRedirects = 10;
    static constexpr unsigned long kPostDelayMs = 99;

    // Bounds of a service reply: its size, and how long it may go without a
    // byte. Either ends the request in the failure path. The defaults are
    // the build settings VEMO_REPLY_MAX_BYTES and VEMO_REPLY_STALL_SECONDS.
    struct ReplyLimits {
        std::atomic<qint64> maxBytes;
        std::atomic<long> stallSeconds;
    };
    static ReplyLimits &replyLimits();

    // Starts the thread and keeps track of it until it ends. GUI thread.
    void startTracked();

    // Running requests (started by startTracked and not yet ended). GUI thread.
    static int RunningCount();
    // Workers whose run has not returned yet, abandoned ones included. Any thread.
    static int LiveCount();

    // Abandons every running request: it calls nothing on the GUI thread
    // again, its transfer is cancelled, and it ends detached. Waits up to
    // waitMs for them to end, running the GUI thread's pending calls
    // meanwhile. Runs on QCoreApplication::aboutToQuit and again when the
    // application object is destroyed. GUI thread.
    static void AbandonAll(int waitMs = 3000);

protected:
    void run() override;
    // The exchange of this worker; a subclass sends another kind.
    virtual void RunRequest();
    // Runs the call on the GUI thread and waits for it; nothing once abandoned.
    void synchronize(void (TSearchThread::*call)());

    std::atomic<bool> cancel_{false};

private:
    void SignalState(const QString &state);
    void DeliverResult(PreparedReply reply);
    void CallOnWait();
    void CallOnDone();

    std::atomic<bool> abandoned_{false};
};

// ---- Picture service ------------------------------------------------------

// One exchange with the picture service.
struct PictureRequest {
    QString method = QStringLiteral("GET"); // GET, PUT or DELETE
    QString url;
    QString authorization; // the one "Authorization" header line, sent verbatim
    QByteArray body;       // PUT only
};

// What a picture exchange gave.
struct PictureResponse {
    bool replied = false; // an HTTP reply arrived (any status)
    long status = 0;
    QByteArray body;
};

// Bounds of a picture exchange besides the service requests' connect
// time-out, stall time-out and same-origin redirects.
inline constexpr long kPictureTotalSeconds = 120;
inline constexpr qint64 kPictureMaxReplyBytes = 20 * 1024 * 1024;

// Runs the exchange on a tracked worker thread (see TSearchThread) and hands
// the response to onDone on the GUI thread. With a receiver, onDone is
// skipped once the receiver is gone; without one it always runs. Nothing
// of the exchange is logged. GUI thread.
void SendPictureRequest(const PictureRequest &request, QObject *receiver,
                        std::function<void(const PictureResponse &)> onDone);

// ---- Reply envelope -------------------------------------------------------

// An error a reply handler meets: the text is no JSON, or a member of the
// envelope is missing or of the wrong kind.
class ReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a reply text as JSON, member order kept. \uXXXX escapes are decoded
// by the parser (pairs joined; a lone surrogate half becomes U+FFFD).
// Throws ReplyError when the text is no JSON. The text of a reply in hand
// (ReplyInHand) gives its document without a parse, once.
ReplyJson parseReplyJson(const QString &text);
// The same for the reply's UTF-8 bytes.
ReplyJson parseReplyJson(QByteArrayView utf8);

// What the worker makes of a reply's bytes: a reply that is not
// envelope-shaped becomes NotEnvelopeText; an envelope-shaped one is parsed
// once. Throws ReplyError when it is envelope-shaped but no JSON.
PreparedReply PrepareReply(const QByteArray &body);

// While it lives, parseReplyJson (and so parseReply) of the reply's text, or
// of a copy of it, takes the prepared document instead of parsing the text
// again; only the first such call does. Nests: the innermost reply counts.
class ReplyInHand {
public:
    explicit ReplyInHand(PreparedReply &reply);
    ~ReplyInHand();
    ReplyInHand(const ReplyInHand &) = delete;
    ReplyInHand &operator=(const ReplyInHand &) = delete;

    // The document of the innermost reply in hand when `text` is its text;
    // empty otherwise or once taken.
    static std::optional<ReplyJson> take(const QString &text);

private:
    PreparedReply &m_reply;
    ReplyInHand *m_outer;
};

// A text or number as text: "200" and 200 both give "200". Throws
// ReplyError for any other kind.
QString jsonText(const ReplyJson &value);
// The member of an object read with jsonText. Throws ReplyError when the
// value is no object or the member is missing or of another kind.
QString memberText(const ReplyJson &object, const char *name);

// The outcome of the envelope test.
struct ReplyEnvelope {
    bool ok = false;  // "ret" and "data"."code" both read "200"
    bool retOk = false; // "ret" read "200" (a refusal then came from "data"."code")
    QString message;  // when not ok: "msg", or "data"."msg" when "code" failed
    ReplyJson data;   // when ok: the "data" object
};

// Tests a reply: "ret" must read "200" (else "msg" is the message), then
// "data"."code" must read "200" (else "data"."msg"). Throws ReplyError when
// the text is no JSON or a member needed is missing or of the wrong kind.
ReplyEnvelope parseReply(const QString &text);
