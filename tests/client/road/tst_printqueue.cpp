// The printer route's spooler against a private CUPS scheduler whose one queue
// is stopped, so the jobs handed to it wait there to be counted.
#include "client/road/PrintQueue.h"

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
};

QTEST_MAIN(TestPrintQueue)
#include "tst_printqueue.moc"
