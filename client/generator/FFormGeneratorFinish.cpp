// How the generator's run ends: the watermark under every page, the wait for
// the signatures, the package stored in the database, and the alternative
// route of each document set aside.

#include "client/generator/FFormGenerator.h"

#include "client/generator/GeneratorMessages.h"
#include "client/road/Registration.h"
#include "client/road/Routes.h"
#include "client/road/TPDF2TXTThread.h"
#include "client/startup/FDM.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/platform/Process.h"
#include "common/ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScopedValueRollback>

namespace quillor::client {

// Closes the "Analiza" stage. The FTP inserts that DoAfter gathered in one open transaction are
// committed here together; where none is active there is nothing to commit. A failed commit is
// only logged, so the route program still gets its turn.
void TFormGenerator::leaveAnalysis()
{
    if (trnFtp().isActive()) {
        try {
            trnFtp().commit();
        } catch (const std::exception &e) {
            qWarning("FTP queue not committed: %s", e.what());
        }
    }
    runRouteProgram();
}

void TFormGenerator::runRouteProgram()
{
    // The program route runs once, when the last document that can be set
    // aside has been: that is when the run leaves "Analiza".
    if (m_rules.doAfter != 3 || RestFiles.isEmpty())
        return;
    // One wildcard path stands for all the files set aside, so a single start covers them. The
    // package description goes along as the second argument, and the program starts in its own
    // folder.
    const QString pattern = restFile(QStringLiteral("*.pdf"));
    if (!platform::startDetached(m_rules.doAdress, {pattern, m_description->text()},
                                 QFileInfo(m_rules.doAdress).absolutePath()))
        qWarning("route program did not start: %s", qUtf8Printable(m_rules.doAdress));
    // The list is emptied whether or not the program started, so a second call returns at the
    // check above.
    RestFiles.clear();
}

// Loads the profile's watermark into a file in the source folder and shares the documents out
// among stamping workers. With no mark or no documents it posts GEN_NEXT itself. After a database
// error it posts nothing, which holds the run on this step.
void TFormGenerator::StartWatermark()
{
    m_watermarkPending = false;
    const QString mark = QDir(m_sourceFolder).filePath(QStringLiteral("h2omark.tmp"));
    bool hasMark = false;
    try {
        trn().start();
        db::Query q(trn(), QStringLiteral("select H2OMARK from ED_CONFIG where SYSID=:a"));
        q.param(QStringLiteral("a")).setInt(m_rules.profileId);
        q.execute();
        // A profile without a row and one whose H2OMARK is null are treated alike: no mark file is
        // written and stamping is skipped.
        if (q.next() && !q.field(0).isNull()) {
            q.field(0).saveToFile(mark);
            hasMark = true;
        }
        q.close();
        trn().commit();
    } catch (const std::exception &e) {
        trn().rollbackQuietly();
        reportFailure(e, ui::DatabaseStep::Read);
        m_watermarkFailed = true; // the run must not go on unstamped
        return;
    }
    if (!hasMark) {
        platform::postMessage(handle(), GEN_NEXT);
        return;
    }
    m_checkCaption->setText(QStringLiteral("Znak wodny"));
    m_checkBar->setRange(0, static_cast<int>(Documents.size()));
    m_checkBar->setValue(1);
    WorkerSlots.fill(platform::kNoWindow);

    // Documents may hold empty entries, which StartSigning removes later. Only the named ones are
    // handed to the workers.
    QStringList names;
    for (const QString &name : std::as_const(Documents))
        if (!name.isEmpty())
            names << name;
    if (names.isEmpty()) {
        m_watermarkPending = false;
        m_watermarkFailed = false;
        platform::postMessage(handle(), GEN_NEXT);
        return;
    }
    // There are never more workers than files: 3 names with 8 slots give 3 workers, 10 names with
    // 4 slots give 4.
    const int workers = std::min(static_cast<int>(names.size()), static_cast<int>(WorkerSlots.size()));
    // Both counters are set before the workers start, so they are in place before a first report
    // can come in.
    m_stampingWorkers = workers;
    m_stampingReports = 0;
    startWorkers(workers, {});
    // A run cancelled by the time the workers are started hands out no files.
    if (cancelled())
        return;
    // Files are dealt out in turn: with 4 workers, worker 0 gets names 0, 4 and 8, worker 1 gets
    // 1, 5 and 9. The slots below the worker count must hold windows by now.
    for (qsizetype i = 0; i < names.size(); ++i)
        platform::postMessage(WorkerSlots[i % workers], GEN_WORKER, worker::QueueStamping, 1, names[i]);
    // The message with 0 and no name is posted to each worker only after all the names, so it
    // queues behind that worker's last file.
    for (int i = 0; i < workers; ++i)
        platform::postMessage(WorkerSlots[i], GEN_WORKER, worker::QueueStamping, 0);
}

// Drops the empty entries, checks that the files of the remaining documents still exist, then
// starts the signing timer and the signer. A missing file ends the step with a box: no timer, no
// signer, no GEN_NEXT.
void TFormGenerator::StartSigning()
{
    bool missing = false;
    // Going backwards keeps the indexes still to be visited valid after a removal. Documents and
    // Results are parallel lists, so both lose the same index; RegisterPackage pairs them by
    // position.
    for (qsizetype i = Documents.size() - 1; i >= 0; --i) {
        if (Documents[i].isEmpty()) {
            Documents.removeAt(i);
            Results.removeAt(i);
            continue;
        }
        if (!QFileInfo::exists(QDir(m_sourceFolder).filePath(Documents[i]))
            || !QFileInfo::exists(textFileOf(m_dm->WorkFolder, Documents[i]))) {
            missing = true;
            break;
        }
    }
    if (missing) {
        ui::errorBox(QStringLiteral("Niektóre pliki zostały usunięte poza kontrolą programu.\rNie kasuj samodzielnie "
                                    "plików z folderów programu i/lub sprawdź\rczy inny program nie kasuje tych "
                                    "plików."),
                     ui::kCaptionError, this);
        return;
    }
    if (Documents.isEmpty()) {
        m_endText->setText(QStringLiteral("Program nie znalazł dokumentów do podpisu."));
        m_endCount->hide();
        setCurrentPage(PageWyslanie);
        // Posted before the box is shown, so moving on does not depend on the clerk answering it.
        platform::postMessage(handle(), GEN_NEXT);
        ui::showBox({ui::BoxIcon::Error, ui::kCaptionInformation,
                     QStringLiteral("Nie ma żadnych dokumentów do podpisania.")},
                    this);
        return;
    }
    m_toSign->setText(QString::number(Documents.size()));
    m_timer1Tag = 0;
    // The timer starts ahead of the signer, so it also runs when the signer cannot be started and
    // the box below appears.
    Timer1.start();
    if (QFileInfo(m_dm->SignerPath).isFile()
        && platform::startDetached(m_dm->SignerPath, {}, QFileInfo(m_dm->SignerPath).absolutePath()))
        return;
    ui::errorBox(QStringLiteral("System nie odnalazł programu SmartSign\rwymaganego do podpisania dokumentów."),
                 ui::kCaptionError, this);
}

void TFormGenerator::RegisterPackage()
{
    Package package;
    package.profileId = m_rules.profileId;
    package.description = m_description->text();
    package.sourceFolder = m_sourceFolder;
    package.workFolder = m_dm->WorkFolder;
    // Each result is split at its first tab: "AB\tCD" gives "AB" and "CD", while "AB" without a
    // tab gives "AB" and an empty second part. Any further tab stays in the second part.
    for (qsizetype i = 0; i < Documents.size(); ++i) {
        const QString &result = Results[i];
        const qsizetype tab = result.indexOf(u'\t');
        package.documents.append({Documents[i], tab < 0 ? result : result.left(tab),
                                  tab < 0 ? QString() : result.mid(tab + 1)});
    }
    // The first callback lets the registration go on only while the run is not cancelled. The
    // second moves the bar and processes events, which lets a click on the cancel button take
    // effect during the work.
    const RegistrationResult result = registerPackage(
        trn(), package, [this] { return !cancelled(); },
        [this] {
            m_sendBar->setValue(m_sendBar->value() + 1);
            QCoreApplication::processEvents();
        });
    m_endCount->setText(documentCountText(result.inserted));
    // The run moves on after an error too; the box follows with the count of inserted documents
    // already shown.
    platform::postMessage(handle(), GEN_NEXT);
    if (!result.error.isEmpty())
        ui::standardErrorBox(result.error, this);
}

// Applies the profile's route to documents set aside, one call at a time. Routes 1 and 2 take the
// first entry off RestFiles, while the print route leaves the list to Timer2Timer.
void TFormGenerator::DoAfter()
{
    if (RestFiles.isEmpty())
        return;
    switch (m_rules.doAfter) {
    case 0: {
        // "X" in the rules held in memory marks the printer as chosen, so an accepted dialog is
        // not shown again for later documents.
        if (m_rules.doAdress != QLatin1String("X")) {
            // The dialog's loop lets the run's next set-aside document in;
            // it waits for this confirmation instead of asking again.
            if (m_printDialogOpen)
                return;
            const QScopedValueRollback open(m_printDialogOpen, true);
            QPrinter printer;
            QPrintDialog dialog(&printer, this);
            dialog.setObjectName(QStringLiteral("PrintDialog1"));
            if (dialog.exec() != QDialog::Accepted)
                return; // printed once a later confirmation starts the timer
            m_printFeeder.setPrinter(printer.printerName());
            m_rules.doAdress = QStringLiteral("X");
        }
        // A running timer is left alone, so documents arriving close together do not put off its
        // next tick.
        if (!Timer2.isActive())
            Timer2.start();
        break;
    }
    case 1:
        RestFiles.removeFirst();
        m_sendBar->setValue(m_sendBar->value() + 1);
        break;
    case 2:
        try {
            queueForFtp(trnFtp(), m_rules.profileId, restFile(RestFiles.first()));
            // Removed only after the insert succeeded; an exception skips this line and the
            // document keeps its place in the list.
            RestFiles.removeFirst();
        } catch (const std::exception &e) {
            // Only the failed insert is undone: the documents queued before
            // it stay queued, and this one stays set aside in "PdfRest".
            qWarning("FTP queue: %s", e.what());
        }
        break;
    case 4:
        m_sendBar->setValue(m_sendBar->value() + 1);
        break;
    default:
        break; // the program route runs once the run leaves "Analiza"
    }
}

// Each tick lets the feeder work on RestFiles. The timer stops when the feeder has finished or
// cannot reach the printer; after waiting, printing or a refusal it keeps running for another try.
void TFormGenerator::Timer2Timer()
{
    if (m_printQuestionOpen)
        return; // the clerk is asked already
    const QString restFolder = QDir(m_dm->WorkFolder).absoluteFilePath(QStringLiteral("PdfRest"));
    const PrintTick tick = m_printFeeder.feed(RestFiles, restFolder);
    switch (tick.outcome) {
    case PrintTick::Finished:
        Timer2.stop();
        break;
    case PrintTick::Refused:
        qWarning("printer %s refused %s", qUtf8Printable(tick.printer), qUtf8Printable(tick.document));
        break;
    case PrintTick::Unreachable: {
        // Stopped before the box opens. DoAfter may start the timer again from the box's own event
        // loop; the flag then makes those ticks return at once instead of asking twice.
        Timer2.stop();
        const QScopedValueRollback asking(m_printQuestionOpen, true);
        const QString reason = tick.printer.isEmpty() ? QStringLiteral("Nie mogę połączyć się z systemem wydruku.")
                                                      : QStringLiteral("Nie mogę połączyć się z drukarką ")
                                                            + tick.printer + u'.';
        // No leaves the documents in "PdfRest", where the next start shows them.
        if (ui::questionBox(reason + QStringLiteral("\rDokumenty do wydruku pozostają w folderze\r")
                                + QDir::toNativeSeparators(restFolder)
                                + QStringLiteral("\rCzy ponowić próbę wydruku ?"),
                            ui::kCaptionWarning, ui::BoxIcon::Error, this))
            Timer2.start();
        break;
    }
    case PrintTick::Waiting:
    case PrintTick::Printed:
        break;
    }
}

} // namespace quillor::client
