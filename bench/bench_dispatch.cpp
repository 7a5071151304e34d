// How fast the dispatch worker drains a backlog of documents, next to a plain
// sender that mails the same messages one connection each (bench/plain_sender.py
// on Python's smtplib), both into the same counting sink on loopback. The goal
// is a ratio of 1 or less: the worker's database work per mail must not
// dominate its mail exchange.
//
// usage: bench_dispatch [COUNT [PDF_BYTES [SIG_BYTES]]]   (1000, 102400, 2048)

#include "common/BinVersion.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/text/Cp1250.h"
#include "server/worker/fServiceDMWork.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using namespace quillor;

namespace {

// The counting sink, which reports the number of messages it took.
class Sink
{
public:
    bool start()
    {
        m_process.start(test::kSystemPython, {QDir(QStringLiteral(QUILLOR_BENCH_DIR)).filePath("bench_sink.py")});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return false;
        m_port = m_process.readLine().trimmed().toUShort();
        return m_port != 0;
    }
    ~Sink()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    quint16 port() const { return m_port; }
    int count()
    {
        while (m_process.canReadLine())
            m_count = m_process.readLine().trimmed().toInt();
        return m_count;
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
    int m_count = 0;
};

QByteArray filler(int size, int mod)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char(i % mod);
    return out;
}

void storeDocuments(test::TestDatabase &tdb, int count, const QByteArray &stored)
{
    db::Transaction tr(tdb.db());
    tr.start();
    db::Query p(tr, "insert into ED_CONFIG (SYSID, NAZWA, TRESC_MAILA) values (1, 'Faktury', :t)");
    p.param("t").setText(QStringLiteral("Dzień dobry,\r\nw załączniku faktura."));
    p.execute();
    db::Query k(tr, "insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (1, 1, 'Paczka')");
    k.execute();
    db::Query d(tr, "insert into ED_DOCS (PACZKA, PLIK, BINVERSION, MAIL) values (1, 'f.pdf', :b, :c)");
    for (int i = 0; i < count; ++i) {
        d.param("b").setBytes(stored);
        d.param("c").setText(QStringLiteral("klient%1@example.pl").arg(i));
        d.execute();
    }
    tr.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int count = args.value(1, "1000").toInt();
    const int pdfBytes = args.value(2, "102400").toInt();
    const int sigBytes = args.value(3, "2048").toInt();

    Sink sink;
    if (!sink.start()) {
        std::fprintf(stderr, "bench_dispatch: the mail sink did not start\n");
        return 1;
    }
    test::TestDatabase tdb;
    storeDocuments(tdb, count, PackBinVersion(filler(pdfBytes, 251), filler(sigBytes, 241)));

    QTemporaryDir dir;
    QTemporaryDir temp;
    const QString base = dir.filePath("quillor-server");
    const QString config = QStringList{
        "QuillorServer=127.0.0.1:0", "Database=" + tdb.path(), "DBUser=SYSDBA", "DBPassword=x",
        "SMTPServer=127.0.0.1:" + QString::number(sink.port()), "SMTPFromName=Firma",
        "SMTPFrom=biuro@firma.pl"}.join("\r\n");
    test::writeFile(base + ".ini", toCp1250(config + "\r\n"));

    QElapsedTimer clock;
    clock.start();
    {
        TDMWork worker(TDMWork::Options{base, temp.path()});
        worker.CreateWorkerWindow();
        worker.StartWorker();
        while (sink.count() < count)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        worker.StopWorker();
        worker.DestroyWorkerWindow();
    }
    const double workerSeconds = clock.nsecsElapsed() / 1e9;

    QProcess plain;
    plain.start(test::kSystemPython,
                {QDir(QStringLiteral(QUILLOR_BENCH_DIR)).filePath("plain_sender.py"), "127.0.0.1",
                 QString::number(sink.port()), QString::number(count), QString::number(pdfBytes),
                 QString::number(sigBytes)});
    if (!plain.waitForFinished(-1) || plain.exitCode() != 0) {
        std::fprintf(stderr, "bench_dispatch: the plain sender failed: %s\n",
                     plain.readAllStandardError().constData());
        return 1;
    }
    const double plainSeconds = plain.readAllStandardOutput().trimmed().toDouble();

    std::printf("documents: %d, PDF %d bytes, signature %d bytes\n", count, pdfBytes, sigBytes);
    std::printf("worker:        %8.3f s  (%.1f mails/s)\n", workerSeconds, count / workerSeconds);
    std::printf("plain sender:  %8.3f s  (%.1f mails/s)\n", plainSeconds, count / plainSeconds);
    std::printf("ratio worker/plain: %.2f\n", workerSeconds / plainSeconds);
    return 0;
}
