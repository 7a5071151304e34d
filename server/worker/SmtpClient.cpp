#include "server/worker/SmtpClient.h"

#include "common/platform/LocalWait.h"
#include "common/text/Cp1250.h"
#include "server/worker/HostPort.h"
#include "server/worker/MimeMessage.h"

#include <QHostInfo>
#include <QTcpSocket>

namespace quillor {

QByteArray DotStuffed(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + 64);
    bool lineStart = true;
    for (const char c : data) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (!out.endsWith("\r\n"))
        out += "\r\n";
    return out;
}

namespace {

QByteArray HelloName()
{
    const QByteArray name = QHostInfo::localHostName().toLatin1();
    return name.isEmpty() ? QByteArray("localhost") : name;
}

} // namespace

SmtpClient::SmtpClient(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kDefaultTimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_lastReply = QStringLiteral("timeout");
        fail();
        m_socket->abort();
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &SmtpClient::readReplies);
    connect(m_socket, &QTcpSocket::disconnected, this, &SmtpClient::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        m_lastReply = m_socket->errorString();
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            onDisconnected();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        // Progress of the message itself restarts the time-out.
        if (m_active && m_current == Request::Data && m_stage == 1)
            m_timer.start();
    });
}

SmtpClient::~SmtpClient()
{
    m_planDone = nullptr;
    m_active = false;
    m_socket->abort();
}

void SmtpClient::setAccount(const TMailInfoData &account)
{
    m_account = account;
}

void SmtpClient::setTimeout(int ms)
{
    m_timer.setInterval(ms);
}

bool SmtpClient::isConnected() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

SmtpClient::Plan SmtpClient::openPlan() const
{
    if (isConnected())
        return {};
    if (m_account.User.isEmpty())
        return {Request::Connect, Request::Helo};
    return {Request::Connect, Request::Ehlo, Request::Auth};
}

SmtpClient::Plan SmtpClient::sendPlan() const
{
    Plan plan{Request::MailFrom};
    // With no recipient the request still runs, and fails.
    for (qsizetype i = 0; i < qMax<qsizetype>(1, m_mail.recipients.size()); ++i)
        plan.append(Request::RcptTo);
    plan.append(Request::Data);
    return plan;
}

bool SmtpClient::Open()
{
    return runSync(openPlan());
}

bool SmtpClient::Send(const SmtpEnvelope &mail)
{
    m_mail = mail;
    m_recipient = 0;
    return runSync(sendPlan());
}

bool SmtpClient::Quit()
{
    return runSync({Request::Quit});
}

bool SmtpClient::runSync(Plan plan)
{
    bool result = false;
    bool finished = false;
    runPlan(std::move(plan), [&](bool ok) {
        result = ok;
        finished = true;
    });
    // Every request ends by its reply, its time-out or the connection's end.
    platform::waitUntil([&] { return finished; });
    return result;
}

void SmtpClient::startExchange(const SmtpEnvelope &mail)
{
    m_mail = mail;
    m_recipient = 0;
    m_delivered = false;
    runPlan(openPlan() + sendPlan(), [this](bool) {
        runPlan({Request::Quit}, [this](bool) { emit exchangeFinished(m_delivered); });
    });
}

void SmtpClient::runPlan(Plan plan, std::function<void(bool)> done)
{
    m_plan = std::move(plan);
    m_planDone = std::move(done);
    m_busy = true;
    next();
}

void SmtpClient::next()
{
    if (m_plan.isEmpty()) {
        m_busy = false;
        auto done = std::move(m_planDone);
        m_planDone = nullptr;
        if (done)
            done(true);
        return;
    }
    m_current = m_plan.takeFirst();
    m_stage = 0;
    m_active = true;
    m_reply.clear();
    m_timer.start();
    switch (m_current) {
    case Request::Connect: {
        const HostPort endpoint = ParseHostPort(m_account.Host, kDefaultPort);
        m_in.clear();
        // Whatever is left of an old connection must not fail the new one.
        m_active = false;
        m_socket->abort();
        m_active = true;
        m_socket->connectToHost(endpoint.host, endpoint.port);
        break;
    }
    case Request::Helo:
        command("HELO " + HelloName());
        break;
    case Request::Ehlo:
        command("EHLO " + HelloName());
        break;
    case Request::Auth:
        command("AUTH LOGIN");
        break;
    case Request::MailFrom:
        command("MAIL FROM:<" + toCp1250(MailAddress(m_mail.from)) + '>');
        break;
    case Request::RcptTo:
        if (m_recipient >= m_mail.recipients.size()) {
            m_lastReply = QStringLiteral("no recipient");
            fail();
            return;
        }
        command("RCPT TO:<" + toCp1250(MailAddress(m_mail.recipients[m_recipient++])) + '>');
        break;
    case Request::Data:
        command("DATA");
        break;
    case Request::Quit:
        if (!isConnected()) {
            fail();
            return;
        }
        command("QUIT");
        break;
    }
}

void SmtpClient::command(const QByteArray &line)
{
    if (!isConnected()) {
        m_lastReply = QStringLiteral("not connected");
        fail();
        return;
    }
    m_socket->write(line + "\r\n");
}

void SmtpClient::succeed()
{
    m_timer.stop();
    m_active = false;
    emit requestDone(m_current, true);
    next();
}

void SmtpClient::fail()
{
    if (!m_active)
        return;
    m_timer.stop();
    m_active = false;
    m_failed = m_current;
    m_plan.clear();
    m_busy = false;
    emit requestDone(m_current, false);
    auto done = std::move(m_planDone);
    m_planDone = nullptr;
    if (done)
        done(false);
}

void SmtpClient::readReplies()
{
    m_in += m_socket->readAll();
    qsizetype eol;
    while ((eol = m_in.indexOf('\n')) >= 0) {
        QByteArray line = m_in.left(eol);
        m_in.remove(0, eol + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        m_reply += fromCp1250(line) + u'\n';
        if (line.size() >= 4 && line[3] == '-')
            continue; // more lines of the same reply follow
        const QString reply = m_reply.trimmed();
        m_reply.clear();
        m_lastReply = reply;
        onReply(line.left(3).toInt(), reply);
    }
}

void SmtpClient::onReply(int code, const QString &)
{
    if (!m_active)
        return;
    const auto expect = [this, code](bool ok) {
        if (ok)
            succeed();
        else
            fail();
    };
    switch (m_current) {
    case Request::Connect:
        expect(code == 220);
        break;
    case Request::Helo:
    case Request::Ehlo:
    case Request::MailFrom:
        expect(code == 250);
        break;
    case Request::RcptTo:
        expect(code == 250 || code == 251);
        break;
    case Request::Auth:
        if (m_stage < 2 && code == 334) {
            m_timer.start();
            command((m_stage++ == 0 ? toCp1250(m_account.User) : toCp1250(m_account.Password)).toBase64());
        } else {
            expect(m_stage == 2 && code == 235);
        }
        break;
    case Request::Data:
        if (m_stage == 0 && code == 354) {
            m_stage = 1;
            m_timer.start();
            m_socket->write(DotStuffed(m_mail.data) + ".\r\n");
        } else {
            if (m_stage == 1 && code == 250)
                m_delivered = true;
            expect(m_stage == 1 && code == 250);
        }
        break;
    case Request::Quit:
        if (code == 221)
            m_socket->disconnectFromHost();
        expect(code == 221);
        break;
    }
}

void SmtpClient::onDisconnected()
{
    // Closing after the 221 of QUIT is the end that QUIT asked for.
    if (m_active && m_current == Request::Quit && m_lastReply.startsWith(u"221"))
        return;
    fail();
}

} // namespace quillor
