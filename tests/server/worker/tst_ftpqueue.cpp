/*
 * Runs the FTP upload queue against a test database and real FTP servers, with the test playing
 * the worker that drives it. Rows in SENDTOFTP name a profile in ED_CONFIG, which holds the server
 * and the scrambled account. A poll removes the finished row, takes the next one and prepares a
 * local file; upload() then sends it, and each step returns what the worker must do next. The
 * tests follow that chain and compare the reported codes, the notices, the rows left and the files
 * on the servers.
 */
#include "server/worker/FtpQueue.h"

#include "common/db/Database.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/passwd.h"
#include "tests/support/FtpServer.h"
#include "tests/support/QuietServerLog.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QtTest>

using namespace quillor;
using quillor::test::FtpServer;
using quillor::test::readFile;
using quillor::test::writeFile;

namespace {

// 17 May 2006, 12:00:00.000 local time.
const QDateTime kNoon(QDate(2006, 5, 17), QTime(12, 0));

} // namespace

class TestFtpQueue : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<quillor::test::TestDatabase> m_db;
    std::unique_ptr<db::Transaction> m_trn;
    std::unique_ptr<QTemporaryDir> m_dir; // one per test, so no files carry over
    QString m_temp;
    std::unique_ptr<quillor::test::QuietServerLog> m_log;
    // The codes the queue passed to its callback, in order. As the tests expect them, 1 opens an
    // attempt and 0 ends it well, -1 is a refused file and -2 a failed connection or login; -3
    // stands alone when the local file is gone.
    QList<int> m_reports;
    std::unique_ptr<FtpQueue> m_queue;

    QString home() const { return m_dir->filePath("home"); }

    // One server whose one account logs in to home().
    bool startServer(FtpServer &ftp, const QString &user, const QString &password,
                     const QString &permissions = QStringLiteral("elradfmw"))
    {
        ftp.addAccount(user, password, home(), permissions);
        return ftp.start();
    }

    // Commits in a transaction of its own, so the profile is there before the queue's transaction
    // starts. The account is passed in plain form, as user, TAB and password, and scrambled here,
    // so the queue has to undo that before it can log in.
    void addProfile(int sysId, const QString &host, const QByteArray &account)
    {
        db::Transaction trn(m_db->db());
        trn.start();
        db::Query q(trn, "insert into ED_CONFIG (SYSID, NAZWA, DOAFTER, DOADRESS, DOADRESS2) values (:a, :b, 2, :c, :d)");
        q.param("a").setInt(sysId);
        q.param("b").setText(QStringLiteral("Profil %1").arg(sysId));
        q.param("c").setText(host);
        q.param("d").setBytes(Scramble(account));
        q.execute();
        trn.commit();
    }

    // The profile has to exist first, since a foreign key ties the row to it; one test below drops
    // that key in order to make an orphan.
    void queueFile(int profile, const QByteArray &content)
    {
        db::Transaction trn(m_db->db());
        trn.start();
        db::Query q(trn, "insert into SENDTOFTP (PROFIL, PLIK) values (:a, :b)");
        q.param("a").setInt(profile);
        q.param("b").setBytes(content);
        q.execute();
        trn.commit();
    }

    // Counts through a transaction apart from m_trn. The -1 for a missing result can never equal
    // an expected count, so it fails the comparison.
    int queued()
    {
        db::Transaction trn(m_db->db());
        trn.start();
        db::Query q(trn, "select count(*) from SENDTOFTP");
        q.execute();
        return q.next() ? int(q.field(0).toInt()) : -1;
    }

    // The worker's chain from one poll until it rests on the timer or finds
    // the queue empty: the polls it took, and whether it ended on the timer.
    struct Chain
    {
        // Includes the last poll that finds nothing, so three rows sent without a retry make four.
        int polls = 0;
        // Stays false when the chain ends on an empty poll, which is also how it ends when the
        // rows still queued have all been passed over.
        bool rested = false;
    };
    // Does what the worker does with each returned step. A valid time fixes the remote file names;
    // the default, an invalid one, leaves the time to prepare().
    Chain runChain(const QDateTime &now = QDateTime())
    {
        Chain chain;
        FtpQueueNext next = FtpQueueNext::Poll;
        // Polls and uploads both count as steps. The limit turns a chain that would go on for ever
        // into a warning instead of a hanging test.
        for (int step = 0; step < 100; ++step) {
            switch (next) {
            case FtpQueueNext::Poll:
                ++chain.polls;
                m_trn->start();
                // Has to come before takeNextRow(), so that a row already sent is gone before the
                // next one is chosen.
                m_queue->deleteFinishedRow(*m_trn);
                if (!m_queue->takeNextRow(*m_trn)) {
                    // This transaction is committed here only when there was no row; otherwise it
                    // goes on into prepare().
                    m_trn->commit();
                    return chain;
                }
                next = now.isValid() ? m_queue->prepare(*m_trn, m_temp, now) : m_queue->prepare(*m_trn, m_temp);
                break;
            case FtpQueueNext::Upload:
                next = m_queue->upload();
                break;
            case FtpQueueNext::ArmTimer:
                chain.rested = true;
                return chain;
            }
        }
        qWarning("the chain did not end");
        return chain;
    }

private slots:
    void remoteFileName_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");
        // The name joins the day number, with 1 January of year 1 as day 1, and the milliseconds
        // since midnight: 17 May 2006 is day 732448 and noon is 43200000.
        QTest::newRow("noon") << kNoon << "73244843200000.pdf";
        // Day 1 and 0 milliseconds give 10: neither part is padded with zeros.
        QTest::newRow("first day") << QDateTime(QDate(1, 1, 1), QTime(0, 0)) << "10.pdf";
        QTest::newRow("last millisecond")
            << QDateTime(QDate(2006, 5, 17), QTime(23, 59, 59, 999)) << "73244886399999.pdf";
    }

    void remoteFileName()
    {
        QFETCH(QDateTime, time);
        QTEST(FtpQueue::remoteFileName(time), "name");
    }

    void splitAccount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("user and password") << QByteArray("jan\ttajne") << "jan" << "tajne";
        // Without a TAB the whole text is the password and the user is empty.
        QTest::newRow("no TAB") << QByteArray("tajne") << "" << "tajne";
        QTest::newRow("second TAB belongs to the password") << QByteArray("jan\ta\tb") << "jan" << "a\tb";
        QTest::newRow("blanks and control bytes kept") << QByteArray("jan \ttajne \x01") << "jan " << "tajne \x01";
        // The limit of 99 applies to the password after the split, so the user and the TAB do not
        // use up part of it.
        QTest::newRow("password cut to 99") << "jan\t" + QByteArray(120, 'p') << "jan" << QString(99, u'p');
        QTest::newRow("no TAB, cut to 99") << QByteArray(120, 'p') << "" << QString(99, u'p');
    }

    void splitAccount()
    {
        QFETCH(QByteArray, text);
        const FtpQueue::Account account = FtpQueue::splitAccount(text);
        QTEST(account.user, "user");
        QTEST(account.password, "password");
    }

    // Runs before each data row as well, so a row starts with its own database, folder and queue.
    // The queue comes last because it is given the log.
    void init()
    {
        m_db = std::make_unique<quillor::test::TestDatabase>();
        m_trn = std::make_unique<db::Transaction>(m_db->db());
        m_dir = std::make_unique<QTemporaryDir>();
        m_temp = m_dir->filePath("tmp");
        QVERIFY(QDir().mkpath(m_temp));
        m_log = std::make_unique<quillor::test::QuietServerLog>();
        m_reports.clear();
        m_queue = std::make_unique<FtpQueue>(m_log->log(), [this](int code) { m_reports << code; });
    }

    void cleanup()
    {
        // Goes backwards through init(): the queue goes before the log it was given, and the
        // transaction before the database it belongs to.
        m_queue.reset();
        m_log.reset();
        m_trn.reset();
        m_db.reset();
        m_dir.reset();
    }

    // Each success polls again at once; the poll that finds the queue empty
    // ends the connection, which served all three rows.
    void drainsTheQueueWithoutWaiting()
    {
        FtpServer ftp;
        QVERIFY(startServer(ftp, "jan", "tajne"));
        addProfile(5, ftp.host(), "jan\ttajne");
        const QList<QByteArray> files{"%PDF-1 one", "%PDF-1 two\r\n\0", "%PDF-1 three"};
        for (const QByteArray &f : files)
            queueFile(5, f);

        const Chain chain = runChain();
        QVERIFY(!chain.rested);
        QCOMPARE(chain.polls, 4);
        QCOMPARE(queued(), 0);
        QCOMPARE(m_reports, (QList<int>{1, 0, 1, 0, 1, 0}));
        QVERIFY(m_log->notices().isEmpty());

        // No time was fixed for this run, so the names are not known in advance and the files are
        // matched by their content.
        QList<QByteArray> uploaded;
        for (const QString &name : QDir(home()).entryList(QDir::Files, QDir::Name))
            uploaded << readFile(home() + u'/' + name);
        QCOMPARE(uploaded.size(), 3);
        for (const QByteArray &f : files)
            QVERIFY(uploaded.contains(f));
        // A single USER shows that the three uploads shared one login, and the closing QUIT that
        // the empty poll ended it.
        QCOMPARE(ftp.verbs().count("USER"), 1);
        QCOMPARE(ftp.verbs().last(), "QUIT");
        QCOMPARE(QDir(m_temp).entryList(QDir::Files), QStringList());
    }

    // Two profiles in one chain: the connection to the first server must be ended, not reused,
    // when the next row belongs to another.
    void eachProfileGoesToItsOwnServer()
    {
        FtpServer first, second;
        first.addAccount("jan", "tajne", m_dir->filePath("first"));
        second.addAccount("ola", "inne", m_dir->filePath("second"));
        QVERIFY(first.start());
        QVERIFY(second.start());
        addProfile(5, first.host(), "jan\ttajne");
        addProfile(6, second.host(), "ola\tinne");
        queueFile(5, "for the first");
        queueFile(6, "for the second");

        QVERIFY(!runChain().rested);
        // Gives the content only if the folder holds exactly one file. A missing or a stray second
        // file yields an empty array, which fails the comparison.
        auto only = [](const QString &folder) {
            const QStringList names = QDir(folder).entryList(QDir::Files);
            return names.size() == 1 ? readFile(folder + u'/' + names.first()) : QByteArray();
        };
        QCOMPARE(only(m_dir->filePath("first")), QByteArray("for the first"));
        QCOMPARE(only(m_dir->filePath("second")), QByteArray("for the second"));
        QCOMPARE(first.verbs().last(), "QUIT");
        QCOMPARE(second.verbs().last(), "QUIT");
    }

    void accountWithoutTabHasNoUser()
    {
        FtpServer ftp;
        QVERIFY(startServer(ftp, "", "tajne\x01 "));
        addProfile(5, ftp.host(), "tajne\x01 ");
        queueFile(5, "file");

        QVERIFY(!runChain(kNoon).rested);
        QCOMPARE(readFile(home() + "/73244843200000.pdf"), QByteArray("file"));
        // USER goes out with an empty name after its blank, and the password keeps its control
        // byte and trailing blank; trimming either would break the login.
        QCOMPARE(ftp.commands().mid(0, 2), (QStringList{"USER ", "PASS tajne\x01 "}));
    }

    void deletesAnExistingRemoteFileFirst()
    {
        FtpServer ftp;
        QVERIFY(startServer(ftp, "jan", "tajne"));
        // Fixing the time at noon makes the remote name predictable, so a file can be waiting
        // under it before the upload.
        QVERIFY(writeFile(home() + "/73244843200000.pdf", "older file"));
        addProfile(5, ftp.host(), "jan\ttajne");
        queueFile(5, "new file");

        QVERIFY(!runChain(kNoon).rested);
        QCOMPARE(readFile(home() + "/73244843200000.pdf"), QByteArray("new file"));
        const QStringList commands = ftp.commands();
        const qsizetype dele = commands.indexOf("DELE 73244843200000.pdf");
        QVERIFY(dele >= 0);
        QCOMPARE(commands.indexOf("STOR 73244843200000.pdf"), dele + 2); // PORT in between
    }

    // Five attempts in a row and one notice; then the row is passed over, its
    // local file removed, and the chain goes on at once with the rows of
    // other servers. A server that cannot be reached is passed over with all
    // its rows; a refused file only with its own. The next timer period
    // starts afresh with the same rows.
    void failingUploadsArePassedOverUntilTheTimer_data()
    {
        QTest::addColumn<QString>("server"); // "closed", "open" or "read-only"
        QTest::addColumn<QByteArray>("account");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("failedRows");
        // One failed row although two are queued: after the first has used up its attempts, the
        // second is skipped with its server and is never tried.
        QTest::newRow("unreachable") << "closed" << QByteArray("jan\ttajne") << -2
                                     << "Nie mogę sie połączyć z serwerem ftp://%1" << 1;
        QTest::newRow("login refused") << "open" << QByteArray("jan\tzle") << -2
                                       << "Nie mogę sie połączyć z serwerem ftp://%1" << 1;
        // This account can log in but not store. The server is reachable, so both rows are tried
        // and each brings its own notice.
        QTest::newRow("STOR refused") << "read-only" << QByteArray("jan\ttajne") << -1
                                      << "Nie mogę wysłać pliku ftp://%1/73244843200000.pdf" << 2;
    }

    void failingUploadsArePassedOverUntilTheTimer()
    {
        QFETCH(QString, server);
        QFETCH(QByteArray, account);
        QFETCH(int, failure);
        QFETCH(QString, notice);
        QFETCH(int, failedRows);

        FtpServer ftp;
        QVERIFY(startServer(ftp, "jan", "tajne", server == "read-only" ? "elr" : "elradfmw"));
        // Declared outside any condition because its address is needed until the end of the test,
        // though just one of the data rows uses it.
        const quillor::test::RefusedPort closed;
        const QString host = server == "closed" ? closed.address() : ftp.host();
        FtpServer other;
        QTemporaryDir otherHome;
        other.addAccount("ola", "haslo", otherHome.path());
        QVERIFY(other.start());
        addProfile(5, host, account);
        addProfile(6, other.host(), "ola\thaslo");
        queueFile(5, "file");
        queueFile(5, "file");

        // Each attempt reports 1 and then the failure. With five attempts that is 10 codes for one
        // failed row and 20 for two, before the 1 and 0 of the other server's file.
        QList<int> expected;
        for (int row = 0; row < failedRows; ++row) {
            for (int i = 0; i < FtpQueue::MaxAttempts; ++i)
                expected << 1 << failure;
        }
        for (int period = 1; period <= 2; ++period) {
            // A fresh row for the working server in each period shows that the failing rows,
            // queued earlier, do not hold it up.
            queueFile(6, "other");
            m_reports.clear();
            const Chain chain = runChain(kNoon);
            QVERIFY(!chain.rested);
            QCOMPARE(m_reports, expected + QList<int>({1, 0}));
            // The log is not cleared between periods, unlike m_reports, so its notices add up: two
            // refused rows give 2 after the first period and 4 after the second.
            QCOMPARE(m_log->notices().size(), period * failedRows);
            QCOMPARE(m_log->notices().last(), notice.arg(host));
            QVERIFY(m_queue->currentKey().isEmpty());
            QCOMPARE(m_queue->attempts(), 0);
            // The two rows of the failing profile stay in the database; being passed over is
            // remembered by the queue object alone.
            QCOMPARE(queued(), 2);
            QCOMPARE(QDir(otherHome.path()).entryList(QDir::Files).size(), 1); // the same name each noon
            QVERIFY(QDir(m_temp).entryList(QDir::Files).isEmpty());
            // Without this the second period would skip the failed rows and report just 1 and 0
            // for the other server's file.
            m_queue->forgetPassedOver(); // the timer-driven poll
        }
    }

    // Only a database changed by other means has such a row; it must not
    // keep the worker polling without pause, nor hold up the rows behind it.
    void rowWithoutProfileIsPassedOverUntilTheTimer()
    {
        FtpServer ftp;
        QVERIFY(startServer(ftp, "jan", "tajne"));
        addProfile(5, ftp.host(), "jan\ttajne");
        addProfile(6, ftp.host(), "jan\ttajne");
        {
            db::Transaction trn(m_db->db());
            trn.start();
            // The key would not allow the profile to be deleted while a row refers to it. Each
            // change is committed in a block of its own before the next step relies on it.
            db::Query(trn, "alter table SENDTOFTP drop constraint FK_SENDTOFTP_PROFIL").execute();
            trn.commit();
        }
        // The orphan is queued ahead of the good row, so that it would block that row if it were
        // not passed over.
        queueFile(6, "orphan");
        queueFile(5, "file");
        {
            db::Transaction trn(m_db->db());
            trn.start();
            db::Query(trn, "delete from ED_CONFIG where SYSID=6").execute();
            trn.commit();
        }

        Chain chain = runChain();
        QVERIFY(!chain.rested);
        QCOMPARE(chain.polls, 3); // the orphan, the file, the empty queue
        QCOMPARE(queued(), 1);
        QCOMPARE(QDir(home()).entryList(QDir::Files).size(), 1);
        QVERIFY(m_log->notices().isEmpty());

        // The next timer-driven poll looks at it once more, and again lets it be.
        m_queue->forgetPassedOver();
        chain = runChain();
        QVERIFY(!chain.rested);
        // One poll looks at the orphan and one finds nothing more to take.
        QCOMPARE(chain.polls, 2);
        QCOMPARE(queued(), 1);
    }

    // Calls the steps by hand, because the local file has to vanish between prepare() and
    // upload(), which runChain() gives no chance to do.
    void missingLocalFileReportsWithoutNotice()
    {
        addProfile(5, "127.0.0.1:1", "jan\ttajne");
        queueFile(5, "file");
        m_trn->start();
        QVERIFY(m_queue->takeNextRow(*m_trn));
        QCOMPARE(m_queue->prepare(*m_trn, m_temp, kNoon), FtpQueueNext::Upload);
        QVERIFY(QFile::remove(m_temp + "/73244843200000.pdf"));
        QCOMPARE(m_queue->upload(), FtpQueueNext::ArmTimer);
        // No 1 comes before the -3: the missing file is noticed before an attempt is reported. The
        // chain then rests on the timer, and the row stays queued.
        QCOMPARE(m_reports, QList<int>{-3});
        QVERIFY(m_log->notices().isEmpty());
        QVERIFY(m_queue->currentKey().isEmpty());
        QCOMPARE(queued(), 1);
    }

    void unwritableLocalFileRaisesANotice()
    {
        addProfile(5, "127.0.0.1:1", "jan\ttajne");
        queueFile(5, "file");
        // This folder is never created, so prepare() cannot write the file. It returns ArmTimer
        // instead of Upload, which is why a notice appears but no code is reported.
        const QString missingFolder = m_temp + "/gone";
        m_trn->start();
        QVERIFY(m_queue->takeNextRow(*m_trn));
        QCOMPARE(m_queue->prepare(*m_trn, missingFolder, kNoon), FtpQueueNext::ArmTimer);
        QCOMPARE(m_log->notices(), QStringList{"Nie mogę zapisać pliku " + missingFolder + "/73244843200000.pdf"});
        QVERIFY(m_reports.isEmpty());
        QVERIFY(m_queue->currentKey().isEmpty());
        QCOMPARE(queued(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFtpQueue)
#include "tst_ftpqueue.moc"
