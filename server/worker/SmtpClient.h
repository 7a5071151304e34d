#pragma once

#include "server/worker/TMailInfoData.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace quillor {

// What goes to the mail server: the envelope and the composed message
// (ComposeMime). Addresses may carry a display name; only the address in
// angle brackets is sent.
struct SmtpEnvelope
{
    QString from;
    QStringList recipients;
    QByteArray data;
};

// The message with its lines that begin with "." doubled and the final
// line end, as DATA carries it (without the closing ".").
QByteArray DotStuffed(const QByteArray &data);

// The server's SMTP client: one state machine of requests (connect and its
// 220 greeting, HELO without a user or EHLO and AUTH LOGIN with one, MAIL
// FROM, one RCPT TO per recipient where the first refusal fails, DATA, QUIT)
// with multi-line replies. Every request fails when its reply does not come
// within the time-out; while the message is being sent, each piece of it
// that leaves restarts the time-out. A request that times out drops the
// connection, whose state is then unknown.
//
// Two faces over the same machine:
//  - synchronous (document mails): Open, Send and Quit each wait for their
//    requests (platform::waitUntil) and return whether they succeeded.
//    Other events of the thread are handled meanwhile, and a request to end
//    the thread's loop takes effect only after the call. Open keeps a
//    connection left open by an earlier exchange, without a new greeting;
//  - asynchronous (administrator notices): startExchange runs connect to
//    QUIT by itself and emits exchangeFinished. A failed request ends the
//    exchange with QUIT, so the client never stays busy.
class SmtpClient : public QObject
{
    Q_OBJECT
public:
    enum class Request { Connect, Helo, Ehlo, Auth, MailFrom, RcptTo, Data, Quit };
    Q_ENUM(Request)

    // For a mail account's host text without a port ("mail.example.pl").
    static constexpr quint16 kDefaultPort = 25;
    static constexpr int kDefaultTimeoutMs = 15000;

    explicit SmtpClient(QObject *parent = nullptr);
    ~SmtpClient() override;

    // Host (with an optional ":port", ParseHostPort), user and password; a
    // user means AUTH LOGIN.
    void setAccount(const TMailInfoData &account);
    void setTimeout(int ms);

    bool isConnected() const;
    // An exchange or a synchronous call is under way.
    bool isBusy() const { return m_busy; }
    // The last reply of the server, and the request that failed last.
    QString lastReply() const { return m_lastReply; }
    Request failedRequest() const { return m_failed; }

    bool Open();
    bool Send(const SmtpEnvelope &mail);
    bool Quit();

    void startExchange(const SmtpEnvelope &mail);

signals:
    void requestDone(quillor::SmtpClient::Request request, bool ok);
    // The end of an asynchronous exchange; `delivered` when the server took
    // the message (a failed QUIT after that does not undo it).
    void exchangeFinished(bool delivered);

private:
    using Plan = QList<Request>;

    Plan openPlan() const;
    Plan sendPlan() const;
    void runPlan(Plan plan, std::function<void(bool)> done);
    bool runSync(Plan plan);
    void next();
    void succeed();
    void fail();
    void command(const QByteArray &line);
    void readReplies();
    void onReply(int code, const QString &text);
    void onDisconnected();

    QTcpSocket *m_socket;
    QTimer m_timer;
    TMailInfoData m_account;
    SmtpEnvelope m_mail;
    Plan m_plan;
    std::function<void(bool)> m_planDone;
    Request m_current = Request::Connect;
    Request m_failed = Request::Connect;
    bool m_active = false; // m_current waits for its reply
    bool m_busy = false;
    bool m_delivered = false;
    int m_stage = 0;       // sub-step of AUTH LOGIN and DATA
    int m_recipient = 0;
    QByteArray m_in;
    QString m_reply;       // lines of a multi-line reply so far
    QString m_lastReply;
};

} // namespace quillor
