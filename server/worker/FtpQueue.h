#pragma once

#include "server/worker/FtpClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>

namespace quillor::db {
class Transaction;
}

namespace quillor {

class ServerLog;

// How a step of the queue wants the worker's chain to go on.
enum class FtpQueueNext {
    Poll,     // post WM_TIMER: poll again at once
    Upload,   // post step 3
    ArmTimer, // rest until the 10-minute timer
};

// The FTP hand-over queue: the files that workstations queued in SENDTOFTP are
// uploaded one at a time to the FTP server of their profile, each row deleted
// by the poll after its successful upload, in the transaction in which its key
// was read. The worker owns one instance and calls it from its poll and from
// steps 1 (prepare) and 3 (upload).
class FtpQueue
{
public:
    // The code reported to the server window for each upload: 1 started,
    // 0 done, -1 transfer failed, -2 connection or login failed, -3 no file.
    using Report = std::function<void(int)>;

    static constexpr int MaxAttempts = 5;

    FtpQueue(ServerLog &log, Report report);

    FtpClient &client() { return m_client; }
    QByteArray currentKey() const { return m_key; }
    int attempts() const { return m_attempts; }

    // Poll: after a successful upload the row goes, committed at once, and the
    // transaction starts anew. Its errors are ignored: the key stays, and the
    // row is uploaded again under a new name.
    void deleteFinishedRow(db::Transaction &trn);
    // Poll: makes the first queue row the current one; false when the queue
    // holds no row (rows passed over do not count), after which the
    // connection is ended. Throws db::DbError.
    bool takeNextRow(db::Transaction &trn);
    // A row whose profile is missing, or whose upload was given up, is passed
    // over until the worker's next timer-driven poll calls this, so that it is
    // not polled again without pause and holds back neither the other rows nor
    // the document mail. A server that could not be reached is passed over
    // with all its rows: it gets its attempts and its notice once a round.
    void forgetPassedOver()
    {
        m_passedOver.clear();
        m_unreachable.clear();
    }
    // The transaction in which the current row's key was read is gone with
    // its connection: the key means nothing in another, so the next poll
    // takes the row afresh (and uploads it again).
    void forgetCurrentRow() { m_key.clear(); }

    // Step 1: the current row's file goes into the temporary folder under its
    // remote name, and the client gets its destination.
    FtpQueueNext prepare(db::Transaction &trn, const QString &tempFolder,
                         const QDateTime &now = QDateTime::currentDateTime());
    // Step 3: one attempt at uploading the prepared file. After the last
    // attempt the row is given up: its local file goes, it is passed over,
    // and the poll goes on at once.
    FtpQueueNext upload();

    // The days since 1 January of year 1 (that day being day 1) and the
    // milliseconds since midnight, one after the other, then ".pdf".
    static QString remoteFileName(const QDateTime &localTime);

    struct Account
    {
        QString user;
        QString password;
    };
    // The unscrambled account text: the user before the first TAB, at most 99
    // characters of password after it; without a TAB, no user and the whole
    // text as the password.
    static Account splitAccount(const QByteArray &unscrambled);

private:
    FtpQueueNext giveUp(const QString &notice);
    // The log's line for each attempt: the row's key, where it went, and
    // for a failure which attempt it was and why.
    void journal(bool uploaded);
    void endRow();

    FtpClient m_client;
    ServerLog &m_log;
    Report m_report;
    QByteArray m_key;
    int m_attempts = 0;
    QSet<QByteArray> m_passedOver;
    QSet<QString> m_unreachable; // hosts whose connection was given up

    // The prepared upload.
    QString m_host;
    QString m_user;
    QString m_password;
    QString m_remoteName;
    QString m_localPath;
};

} // namespace quillor
