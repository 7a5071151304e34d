#pragma once

#include "server/worker/SmtpClient.h"
#include "server/worker/TMailInfoData.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace quillor {

// The server's log and its administrator notices.
//
// Each log line is written through to the file (and to the disk) as it is
// logged, so that the log tells what a server did before it was killed or
// lost its power; a log past 10,000,000 bytes is moved to "<log>.old" first.
// A line that cannot be written waits for the next Flush (the worker's step 5:
// an idle poll, a notice to be mailed, a GETLOG request, the end of the
// worker), which drops what it cannot write either. A notice is also a log line and, when the
// administrator's mail server is set, goes into the notice queue, which
// MailNextNotice (step 6) mails one exchange at a time. Notices still queued
// when the log object is destroyed are kept in the ".adm" file and read back
// by the next one.
//
// A notice mail whose exchange fails goes back to the head of the queue and is
// tried again after the retry interval, so one unreachable mail server neither
// loses it nor keeps the client busy. A mail server whose certificate does not
// verify gets one log line, until an exchange succeeds again.
//
// Log, Notice and Flush may also be called on the protocol's thread, which
// serves GETLOG and SAVEPARAMS while the worker waits for the database; the
// notice mails stay on the worker's thread.
class ServerLog : public QObject
{
    Q_OBJECT
public:
    // The worker's step codes that the log asks for.
    static constexpr int kStepFlush = 5;
    static constexpr int kStepMailNotice = 6;

    static constexpr int kFlushAfterLines = 256;
    static constexpr qint64 kRotateAfterBytes = 10'000'000;
    static constexpr int kNoticeFileLimit = 200;
    static constexpr int kDefaultRetryMs = 60'000;

    // `basePath` is the executable's path without its extension
    // (besideExecutable(QString()) in the server, another place in tests):
    // the log is basePath + ".log", the notice file basePath + ".adm". Reads
    // the notice file left by an earlier run, and deletes it.
    explicit ServerLog(const QString &basePath, QObject *parent = nullptr);
    // Writes the waiting lines and keeps the queued notices in the notice file.
    ~ServerLog() override;

    QString logPath() const { return m_logPath; }
    QString noticePath() const { return m_noticePath; }

    // The account notices go through (the "AdmSMTP" keys); an empty host
    // means notices are only logged.
    void setAdminAccount(const TMailInfoData &account) { m_admin = account; }
    // CA certificates the notice mail server's may be signed by, besides the
    // system's (SmtpClient::setCaFile).
    bool setCaFile(const QString &path, QString *error = nullptr) { return m_client.setCaFile(path, error); }
    // How steps 5 and 6 are posted: the worker sends them to its window.
    // Without one they are queued calls on this object.
    void setStepPoster(std::function<void(int step)> poster) { m_postStep = std::move(poster); }
    // Every new entry as written to the log, for the server window.
    void setLineListener(std::function<void(const QString &entry)> listener) { m_listener = std::move(listener); }
    void setRetryInterval(int ms) { m_retry.setInterval(ms); }

    void Log(const QString &message);
    // A line of the journal of mails and uploads: written to the file at
    // once like any other, but synced to the disk with the next line that is
    // not one of them or the next step 5.
    void Journal(const QString &message);
    void Notice(const QString &message);
    void Flush();
    void MailNextNotice();

    QStringList pendingLines() const;
    QStringList noticeQueue() const;
    bool isMailing() const { return m_busy; }

private:
    void post(int step);
    // Step 5 drops what it cannot write; a line written as it is logged waits
    // for step 5 instead.
    void writePending(bool fromStep, bool sync = true);
    void append(const QString &message, bool sync);
    void exchangeFinished(bool delivered);

    QString m_logPath;
    QString m_noticePath;
    mutable QMutex m_lock; // the pending lines, the notice queue, the file
    TMailInfoData m_admin;
    std::function<void(int)> m_postStep;
    std::function<void(const QString &)> m_listener;
    QStringList m_pending;
    QStringList m_queue;
    SmtpClient m_client;
    QTimer m_retry;
    bool m_busy = false;
    QString m_inFlight;
    bool m_inFlightDelivered = false;
    bool m_tlsFailureLogged = false;
    bool m_unsynced = false; // journal lines written but not yet synced
};

} // namespace quillor
