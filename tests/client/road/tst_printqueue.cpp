// The printer route's spooler against a private CUPS scheduler whose one queue
// is stopped, so the jobs handed to it wait there to be counted; and the
// route's feeding of it, tick by tick, with a clock of the test's.
#include "client/road/PrintQueue.h"
#include "client/road/PrintRoute.h"

#include "tests/support/CupsScheduler.h"
#include "tests/support/TestSupport.h"

#include <QPainter>
#include <QPdfWriter>
#include <QtTest>

#include <cups/cups.h>

using namespace quillor;
using namespace quillor::client;

namespace {

// The spooler library keeps the server it found first; a test that moves
// CUPS_SERVER must make it look again.
void useScheduler(const QString &server)
{
    qputenv("CUPS_SERVER", server.toUtf8());
    cupsSetServer(nullptr);
}

} // namespace

class TestPrintQueue : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_pdf;

private slots:
    void initTestCase()
    {
        // No destination of the machine's own may stand in for the scheduler's.
        qunsetenv("LPDEST");
        qunsetenv("PRINTER");
        m_pdf = m_dir.filePath("Faktura 1.pdf");
        QPdfWriter writer(m_pdf);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        painter.drawText(QPointF(500, 800), QStringLiteral("Faktura VAT nr 1/2006 — Łódź"));
        painter.end();
        QVERIFY(QFileInfo(m_pdf).size() > 0);
        QVERIFY(QFile::copy(m_pdf, m_dir.filePath("Faktura 2.pdf")));
    }

    void countsAndQueuesJobs()
    {
        test::CupsScheduler cups;
        QVERIFY2(cups.start(), qPrintable(cups.errorText()));
        useScheduler(cups.socketPath());
        const QString queue = test::CupsScheduler::queueName();

        QVERIFY(printerNames().contains(queue));
        QCOMPARE(defaultPrinter(), queue);
        QCOMPARE(waitingJobs(queue), 0);

        QVERIFY(printFile(queue, m_pdf, "Faktura 1"));
        QVERIFY(printFile(queue, m_pdf, "Faktura 1"));
        QVERIFY(printFile({}, m_pdf, "Faktura 1")); // the default destination
        QCOMPARE(waitingJobs(queue), 3);
        QCOMPARE(waitingJobs(queue, 2), 2);
        QCOMPARE(waitingJobs({}), 3);

        const QStringList spooled = cups.spooledFiles();
        QCOMPARE(spooled.size(), 3);
        QCOMPARE(test::readFile(spooled.first()), test::readFile(m_pdf));

        QVERIFY(!printFile("brak", m_pdf, "Faktura 1"));
        QVERIFY(!printFile(queue, m_dir.filePath("brak.pdf"), "Faktura 1"));
        QCOMPARE(waitingJobs("brak"), -1);
        QCOMPARE(waitingJobs(queue), 3);
    }

    void unreachableScheduler()
    {
        useScheduler(m_dir.filePath("nikt.sock"));
        QCOMPARE(waitingJobs("road"), -1);
        QVERIFY(!printFile("road", m_pdf, "Faktura 1"));
        QCOMPARE(defaultPrinter(), "");
        QVERIFY(printerNames().isEmpty());
    }

    // A print system that does not answer is told once it has not for a
    // while, and the documents stay listed; the next tick begins a new while
    // (the clerk's retry), and once it answers the documents go.
    void feederTellsOfAnUnreachablePrintSystem()
    {
        QStringList rest{"Faktura 1.pdf", "Faktura 2.pdf"};
        qint64 now = 0;
        PrintFeeder feeder([&now] { return now; });
        useScheduler(m_dir.filePath("nikt.sock"));
        QCOMPARE(feeder.feed(rest, m_dir.path()).outcome, PrintTick::Waiting);
        now = PrintFeeder::kUnreachableMs - 1;
        QCOMPARE(feeder.feed(rest, m_dir.path()).outcome, PrintTick::Waiting);
        now = PrintFeeder::kUnreachableMs;
        PrintTick tick = feeder.feed(rest, m_dir.path());
        QCOMPARE(tick.outcome, PrintTick::Unreachable);
        QCOMPARE(tick.printer, ""); // not even a default destination
        QCOMPARE(rest.size(), 2);
        now += 2000;
        QCOMPARE(feeder.feed(rest, m_dir.path()).outcome, PrintTick::Waiting);

        test::CupsScheduler cups;
        QVERIFY2(cups.start(), qPrintable(cups.errorText()));
        useScheduler(cups.socketPath());
        tick = feeder.feed(rest, m_dir.path());
        QCOMPARE(tick.outcome, PrintTick::Printed);
        QCOMPARE(tick.document, "Faktura 1.pdf");
        QCOMPARE(tick.printer, test::CupsScheduler::queueName());
        QCOMPARE(rest, QStringList{"Faktura 2.pdf"});
        QCOMPARE(cups.spooledFiles().size(), 1);

        // The scheduler stops under the printer the clerk chose.
        cups.stop();
        feeder.setPrinter(test::CupsScheduler::queueName());
        QCOMPARE(feeder.feed(rest, m_dir.path()).outcome, PrintTick::Waiting);
        now += PrintFeeder::kUnreachableMs;
        tick = feeder.feed(rest, m_dir.path());
        QCOMPARE(tick.outcome, PrintTick::Unreachable);
        QCOMPARE(tick.printer, test::CupsScheduler::queueName());
        QCOMPARE(rest, QStringList{"Faktura 2.pdf"});
        QVERIFY(QFileInfo::exists(m_dir.filePath("Faktura 2.pdf")));
    }

    // A full queue answers: it is waited for however long it takes. A
    // document the printer refuses leaves the list, as the route never
    // tried a refused one again.
    void feederWaitsForRoomAndFinishes()
    {
        test::CupsScheduler cups;
        QVERIFY2(cups.start(), qPrintable(cups.errorText()));
        useScheduler(cups.socketPath());
        qint64 now = 0;
        PrintFeeder feeder([&now] { return now; });
        QStringList rest{"brak.pdf", "Faktura 1.pdf"};
        const PrintTick refused = feeder.feed(rest, m_dir.path());
        QCOMPARE(refused.outcome, PrintTick::Refused);
        QCOMPARE(refused.document, "brak.pdf");
        for (int i = 0; i < PrintFeeder::kQueueRoom; ++i)
            QVERIFY(printFile({}, m_pdf, "Faktura 1"));
        for (int i = 0; i < 3; ++i) {
            now += PrintFeeder::kUnreachableMs;
            QCOMPARE(feeder.feed(rest, m_dir.path()).outcome, PrintTick::Waiting);
        }
        QCOMPARE(rest, QStringList{"Faktura 1.pdf"});
        rest.clear();
        QCOMPARE(feeder.feed(rest, m_dir.path()).outcome, PrintTick::Finished);
    }
};

QTEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
