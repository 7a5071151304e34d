// Times a generator run on one large printout, stage by stage, through the
// real window under the offscreen platform, beside the same tools run one
// after the other by a plain shell pipeline.
//
//   bench_generator [PAGES]      (default 1000 pages, two a document)
//
// Each mode (fixed length ILESTRON 2, keyword ILESTRON 0) runs the whole road:
// split and analysis, watermark, signing (quillor-sign when built beside this
// program, else the signatures are written as the signing application would),
// registration.

#include "tests/client/GeneratorFixture.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/TestSupport.h"

#include "common/platform/Process.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>

#include <sys/resource.h>

#include <cstdio>

using namespace quillor;
using client::TFormGenerator;

namespace {

constexpr auto kKeyword = "Faktura źródłowa";

long peakKilobytes(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return usage.ru_maxrss;
}

struct Stages
{
    double analysis = 0;
    double watermark = 0;
    double signing = 0;
    double registration = 0;
    double total() const { return analysis + watermark + signing + registration; }
};

QStringList printout(int pages)
{
    QStringList texts;
    for (int p = 1; p <= pages; ++p) {
        const int doc = (p + 1) / 2;
        texts << (p % 2 == 1 ? QString::fromUtf8(kKeyword) + u'\n' : QString())
                     + test::invoicePage(QString::number(p), QStringLiteral("K%1").arg(doc),
                                         QStringLiteral("klient%1@firma.pl").arg(doc));
    }
    return texts;
}

// A key and certificate of the benchmark's own for quillor-sign, which the
// generator starts with this process's environment.
bool useSigner(const QString &folder)
{
    QDir().mkpath(folder);
    const QString key = folder + QStringLiteral("/key.pem");
    const QString cert = folder + QStringLiteral("/cert.pem");
    const platform::ProcessResult made = platform::runProcess(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=Quillor benchmark"),
         QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert},
        60000);
    const QString ini = folder + QStringLiteral("/quillor-sign.ini");
    if (!made.succeeded()
        || !test::writeFile(ini, toCp1250(QStringLiteral("KeyFile=%1\r\nCertificateFile=%2\r\n").arg(key, cert))))
        return false;
    qputenv("QUILLOR_SIGN_INI", ini.toLocal8Bit());
    return true;
}

// One generator run; false when it did not reach the end.
bool runGenerator(const QString &source, const QString &mark, int perDocument, Stages &stages)
{
    test::GeneratorFixture f;
    const QString signer = test::binDir() + QStringLiteral("/quillor-sign");
    const bool realSigner = QFileInfo(signer).isExecutable() && useSigner(f.ws.path(QStringLiteral("signing")));
    if (realSigner)
        f.setSigner(signer);
    f.addProfile(QStringLiteral("Zbiorczy"), {{"ALLINONE", 1},
                                              {"ILESTRON", perDocument},
                                              {"ALLINONESLOWO", QString::fromUtf8(kKeyword)},
                                              {"H2OMARK", test::readFile(mark)}});
    QFile::copy(source, f.source(QStringLiteral("wydruk.pdf")));
    test::BoxRecorder boxes;
    auto generator = f.start();
    QElapsedTimer clock;
    clock.start();
    if (!test::GeneratorFixture::begin(*generator, QStringLiteral("Zbiorczy"), QStringLiteral("Benchmark")))
        return false;
    auto *mailBar = generator->findChild<QProgressBar *>("BarMail");
    const int limit = 10 * 60 * 1000;
    auto waitFor = [&](const std::function<bool()> &done) {
        return QTest::qWaitFor([&] { return done() || generator->cancelled(); }, limit) && !generator->cancelled();
    };
    if (!waitFor([&] { return mailBar->maximum() > 1 && mailBar->value() == mailBar->maximum(); }))
        return false;
    stages.analysis = double(clock.restart()) / 1000.0;
    if (!waitFor([&] { return generator->currentPage() == TFormGenerator::PagePodpisanie; }))
        return false;
    stages.watermark = double(clock.restart()) / 1000.0;
    if (!realSigner)
        f.signAll(*generator);
    // Signed once the count of signatures reaches the documents'; the
    // registration follows on the window's next message.
    auto *toSign = generator->findChild<QLabel *>("LabelToSign");
    auto *signedCount = generator->findChild<QLabel *>("LabelSigned");
    if (!waitFor([&] { return signedCount->text() == toSign->text(); }))
        return false;
    stages.signing = double(clock.restart()) / 1000.0;
    if (!waitFor([&] { return generator->currentPage() == TFormGenerator::PageKoniec; }))
        return false;
    stages.registration = double(clock.restart()) / 1000.0;
    if (!boxes.texts().isEmpty())
        std::printf("  boxes: %s\n", qUtf8Printable(boxes.texts().join(QStringLiteral(" | "))));
    std::printf("  %d documents stored, signatures by %s\n", f.count(QStringLiteral("select count(*) from ED_DOCS")),
                realSigner ? "quillor-sign" : "the benchmark");
    return true;
}

// The plain pipeline's stage seconds (split, text, watermark).
QMap<QString, double> runPipeline(const QString &source, const QString &mark, int perDocument)
{
    QTemporaryDir work;
    const platform::ProcessResult run = platform::runProcess(
        QStringLiteral("bash"),
        {QStringLiteral(QUILLOR_BENCH_DIR "/plain_generator_pipeline.sh"), source, work.path(),
         QString::number(perDocument), mark},
        60 * 60 * 1000);
    QMap<QString, double> stages;
    for (const QByteArray &line : run.output.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            stages.insert(QString::fromLatin1(parts[0]), parts[1].toDouble());
    }
    if (!run.succeeded())
        std::printf("  pipeline failed: %s\n", run.errors.constData());
    return stages;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("wydruk.pdf"));
    const QString mark = dir.filePath(QStringLiteral("znak.pdf"));
    test::writePdf(source, printout(pages));
    test::writePdf(mark, {QStringLiteral("\n\n\n\n\n\n\n\n\n\nWZÓR")});
    std::printf("source: %d pages, %d documents of two pages\n", pages, (pages + 1) / 2);

    const QMap<QString, double> plain = runPipeline(source, mark, 2);
    const double plainAnalysis = plain.value(QStringLiteral("split")) + plain.value(QStringLiteral("text"));
    const double plainWatermark = plain.value(QStringLiteral("watermark"));
    std::printf("plain pipeline: split+text %.1f s (split %.1f, text %.1f), watermark %.1f s\n", plainAnalysis,
                plain.value(QStringLiteral("split")), plain.value(QStringLiteral("text")), plainWatermark);

    for (const auto &[name, perDocument] : {std::pair{"fixed length (ILESTRON 2)", 2}, std::pair{"keyword (ILESTRON 0)", 0}}) {
        Stages stages;
        std::printf("generator, %s:\n", name);
        if (!runGenerator(source, mark, perDocument, stages)) {
            std::printf("  did not reach the end\n");
            return 1;
        }
        std::printf("  split+analysis %.1f s (%.2f of the pipeline), watermark %.1f s (%.2f), signing %.1f s, "
                    "registration %.1f s, total %.1f s\n",
                    stages.analysis, stages.analysis / plainAnalysis, stages.watermark,
                    stages.watermark / plainWatermark, stages.signing, stages.registration, stages.total());
    }
    std::printf("workstation peak memory %ld MB (the tools it ran: %ld MB at most each)\n",
                peakKilobytes(RUSAGE_SELF) / 1024, peakKilobytes(RUSAGE_CHILDREN) / 1024);
    return 0;
}
