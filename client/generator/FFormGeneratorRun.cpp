// The generator's "Analiza" page at work: splitting a single source PDF into
// documents with the workers, extracting each document's text one after the
// other, the analysis, and the clerk's completion of what it did not find.

#include "client/generator/FFormGenerator.h"

#include "client/admin/FFormKlientEdit.h"
#include "client/generator/FFormGenHand.h"
#include "client/generator/GeneratorMessages.h"
#include "client/road/Analysis.h"
#include "client/road/CustomerRegistry.h"
#include "client/road/PageGrouping.h"
#include "client/road/Registration.h"
#include "client/road/Routes.h"
#include "client/road/TPDF2TXTThread.h"
#include "client/road/TextExtraction.h"
#include "client/startup/FDM.h"
#include "client/startup/Program.h"
#include "common/db/DbError.h"
#include "common/platform/LocalWait.h"
#include "common/platform/Process.h"
#include "common/text/Cp1250.h"
#include "common/ui/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>

namespace quillor::client {

namespace {

// A split takes as long as pdftk needs; this only keeps a hung one from
// holding the run for ever.
constexpr int kSplitLimitMs = 2 * 60 * 60 * 1000;
// One document's text; pdftotext needs well under a second a page.
constexpr int kExtractLimitMs = 10 * 60 * 1000;

WorkerTools workerTools(const QString &folder)
{
    const QDir carried(toolsFolder());
    WorkerTools tools;
    tools.folder = folder;
    tools.pdftotext = carried.absoluteFilePath(QStringLiteral("pdftotext"));
    tools.pdftk = carried.absoluteFilePath(QStringLiteral("pdftk"));
    tools.toolsFolder = carried.absolutePath();
    return tools;
}

} // namespace

void TFormGenerator::stopRun()
{
    // A step that cannot go on ends the run as "Anuluj" would, so that no
    // report still arriving from a worker starts new work.
    m_modalResult = ResultCancel;
    close();
}

void TFormGenerator::SplitSource()
{
    const QDir source(m_sourceFolder);
    QFile::remove(source.filePath(QStringLiteral("doc_data.txt")));
    const QString file = Documents.value(0);
    const QString path = source.absoluteFilePath(file);
    if (file.isEmpty() || !QFileInfo::exists(path)) {
        ui::errorBox(QStringLiteral("Brak pliku ") + QDir::toNativeSeparators(path)
                         + QStringLiteral("\rProgram zatrzymany."),
                     ui::kCaptionWarning, this);
        stopRun();
        return;
    }
    m_splitEnded = false;
    m_timer1Tag = 1;
    Timer1.start();
    const WorkerTools tools = workerTools(m_sourceFolder);
    m_split = std::make_unique<SourceSplit>(tools, file);
    m_splitOpened = m_split->open(kSplitLimitMs, [this] { return cancelled(); });
    if (cancelled()) {
        Timer1.stop();
        return;
    }
    if (!m_splitOpened.started) {
        Timer1.stop();
        ui::errorBox(QStringLiteral("Nie mogę uruchomić pliku\r") + QDir::toNativeSeparators(tools.pdftk)
                         + QStringLiteral("\rProgram zatrzymany."),
                     ui::kCaptionWarning, this);
        stopRun();
        return;
    }
    m_splitEnded = true;
}

void TFormGenerator::Timer1Timer()
{
    Timer1.stop();
    if (m_timer1Tag == 1) {
        advanceCheckBar();
        // The report alone does not say that pdftk is done with the pages;
        // a pdftk that ended without one leaves a damaged source to report.
        if (m_splitEnded)
            CountPages();
        else
            Timer1.start();
        return;
    }
    int count = 0;
    for (const QString &name : std::as_const(Documents))
        if (QFileInfo::exists(signatureFileOf(m_dm->WorkFolder, name)))
            ++count;
    m_signed->setText(QString::number(count));
    if (count == Documents.size())
        platform::postMessage(handle(), GEN_NEXT);
    else
        Timer1.start();
}

void TFormGenerator::CountPages()
{
    if (cancelled() || !m_split)
        return;
    const QString shown = QDir::toNativeSeparators(QDir(m_sourceFolder).filePath(Documents.value(0)));
    const int count = m_splitOpened.pageCount;
    if (count <= 0 || count >= kPageLimit) {
        ui::errorBox(QStringLiteral("Plik ") + shown
                         + QStringLiteral(" jest uszkodzony\rlub przekroczona ilość 32767 dopuszczalnych stron w "
                                          "pliku PDF\rProgram zatrzymany."),
                     ui::kCaptionWarning, this);
        stopRun();
        return;
    }
    if (!m_splitOpened.pagesComplete) {
        ui::errorBox(QStringLiteral("Plik ") + shown + QStringLiteral(" jest uszkodzony\rProgram zatrzymany."),
                     ui::kCaptionWarning, this);
        stopRun();
        return;
    }
    // The printout stays until its documents exist (SplittingFinished).
    m_pageCount = count;
    if (m_rules.pages == 1 && !m_split->workersWriteEveryDocument()) {
        platform::postMessage(handle(), GEN_PAGES, 1);
        return;
    }
    PageMarks = QByteArray(count, kMarkUnknown);
    const int workers = std::min(count, static_cast<int>(WorkerSlots.size()));
    startWorkers(workers, m_rules.firstPageKeyword);
    if (cancelled())
        return;
    if (m_rules.pages == 0) {
        for (int p = 1; p <= count; ++p)
            platform::postMessage(WorkerSlots[(p - 1) % workers], GEN_WORKER, worker::QueuePageCheck, p);
    } else {
        PageMarks = fixedLengthMarks(count, m_rules.pages);
        platform::postMessage(handle(), GEN_PAGES, 0);
    }
}

void TFormGenerator::startWorkers(int count, const QString &keyword)
{
    // A split's workers work in the split's own folder.
    const WorkerTools tools = m_split ? m_split->workerTools() : workerTools(m_sourceFolder);
    for (int i = 0; i < count; ++i)
        m_workers.append(new TPDF2TXTThread(handle(), keyword, tools));
    m_workersStarted += count;
    platform::waitUntil([&] { return cancelled() || usedWorkerSlots() >= count; });
}

void TFormGenerator::WorkerReport(quintptr kind, qintptr value)
{
    const auto window = static_cast<platform::WindowHandle>(value);
    switch (kind) {
    case worker::Ended:
        for (platform::WindowHandle &slot : WorkerSlots)
            if (slot == window)
                slot = platform::kNoWindow;
        break;
    case worker::Started:
        for (platform::WindowHandle &slot : WorkerSlots) {
            if (slot == platform::kNoWindow) {
                slot = window;
                break;
            }
        }
        break;
    case worker::PageResult:
        if (value == 0) {
            ui::errorBox(QStringLiteral("Wystąpił błąd przy wyszukiwaniu początku dokumentu z jednego pliku PDF"),
                         ui::kCaptionWarning, this);
            stopRun();
        } else if (markPage(PageMarks, static_cast<int>(value))) {
            platform::postMessage(handle(), GEN_PAGES, 0);
        }
        break;
    case worker::Merged:
        if (--PendingMerges == 0)
            platform::postMessage(handle(), GEN_PAGES, 1);
        break;
    case worker::Stamped:
        if (value == 0) {
            if (!m_watermarkFailed) {
                m_watermarkFailed = true;
                ui::errorBox(QStringLiteral("Wystąpił błąd przy nanoszeniu znaku wodnego."), ui::kCaptionError, this);
            }
            // The stampings still to come then fail at once, leaving their
            // documents as they are.
            QFile::remove(QDir(m_sourceFolder).filePath(QStringLiteral("h2omark.tmp")));
        } else {
            platform::postMessage(window, platform::WM_QUIT);
            // A run cancelled while the workers stamped starts no signing.
            if (++m_stampingReports == m_stampingWorkers && !cancelled())
                BitBtn1Click();
        }
        break;
    default:
        break;
    }
}

void TFormGenerator::BuildDocuments()
{
    if (cancelled())
        return;
    PendingMerges = 0;
    m_lastMergeSlot = -1;
    const bool everyDocument = m_split && m_split->workersWriteEveryDocument();
    for (const PageRange &range : documentRanges(PageMarks)) {
        if (range.last == range.first && !everyDocument)
            continue; // a one-page document stays as its burst page
        int slot = m_lastMergeSlot + 1;
        if (slot >= static_cast<int>(WorkerSlots.size()) || WorkerSlots[slot] == platform::kNoWindow)
            slot = 0;
        m_lastMergeSlot = slot;
        platform::postMessage(WorkerSlots[slot], GEN_WORKER, worker::QueueMerge,
                              static_cast<qintptr>(range.last) * 65536 + range.first);
        ++PendingMerges;
    }
    if (PendingMerges == 0)
        platform::postMessage(handle(), GEN_PAGES, 1);
}

void TFormGenerator::SplittingFinished()
{
    for (platform::WindowHandle slot : WorkerSlots)
        if (slot != platform::kNoWindow)
            platform::postMessage(slot, platform::WM_QUIT);
    const QList<PageRange> documents = documentRanges(PageMarks);
    PageMarks.clear();
    m_pageCount = 0;
    if (m_split && !cancelled()) {
        const bool finished = m_split->finish(documents);
        m_split.reset();
        if (!finished) {
            ui::errorBox(QStringLiteral("Plik ") + QDir::toNativeSeparators(QDir(m_sourceFolder).filePath(Documents.value(0)))
                             + QStringLiteral(" jest uszkodzony\rProgram zatrzymany."),
                         ui::kCaptionWarning, this);
            stopRun();
            return;
        }
    }
    ScanSourceFolder();
    if (!cancelled())
        platform::postMessage(handle(), GEN_EXTRACT_TEXT, 0);
}

void TFormGenerator::ExtractText(int index)
{
    m_checkBar->setValue(m_checkBar->maximum());
    if (cancelled() || index < 0 || index >= Documents.size())
        return;
    const QString name = Documents[index];
    m_fileLabel->setText(name);
    const QString pdf = QDir(m_sourceFolder).absoluteFilePath(name);
    const QString text = textFileOf(m_dm->WorkFolder, name);
    const QStringList arguments = extractionArguments(pdf, text);
    const WorkerTools tools = workerTools(m_sourceFolder);

    // The flag file stands while the extraction runs, for anyone watching
    // the work folder; it names what is being done.
    const QString flag = QDir(m_dm->WorkFolder).filePath(QStringLiteral("flaga%1.tmp").arg(index));
    QFile flagFile(flag);
    if (flagFile.open(QIODevice::WriteOnly))
        flagFile.write(toCp1250((QStringList{tools.pdftotext} + arguments).join(u' ')) + "\r\n");
    flagFile.close();
    QFile::remove(text);
    platform::runProcess(tools.pdftotext, arguments, kExtractLimitMs, tools.toolsFolder, [this] { return cancelled(); });
    QFile::remove(flag);
    if (cancelled())
        return;
    if (index + 1 < Documents.size())
        platform::postMessage(handle(), GEN_EXTRACT_TEXT, index + 1);
    platform::postMessage(handle(), GEN_CONVERT_TEXT, index);
    m_readBar->setValue(m_readBar->value() + 1);
}

void TFormGenerator::ConvertText(int index)
{
    if (cancelled() || index < 0 || index >= Documents.size())
        return;
    // The extraction has ended when this runs, so a text that is missing
    // now never comes; the clerk sees such a document instead of the run
    // waiting for it or storing it without an address.
    if (!convertTextFile(textFileOf(m_dm->WorkFolder, Documents[index]))) {
        queueForClerk(index, {}, {});
        return;
    }
    platform::postMessage(handle(), GEN_ANALYSE, index);
    m_readBar->setValue(m_readBar->value() + 1);
}

void TFormGenerator::Analyse(int index)
{
    if (cancelled() || index < 0 || index >= Documents.size())
        return;
    const QString name = Documents[index];
    m_documentLabel->setText(QFileInfo(name).completeBaseName());
    Analysis found;
    try {
        QFile file(textFileOf(m_dm->WorkFolder, name));
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("text file unreadable");
        const QString text = fromCp1250(file.readAll());
        found = findInText(text, m_rules);
        if (!found.symbol.isEmpty())
            m_symbolLabel->setText(found.symbol);
        if (!ConnectDatabase())
            return;
        CustomerRegistry registry(trn());
        completeFromRegistry(found, m_rules, registry);
        if (found.accepted() && found.registerPair)
            registry.RegisterPair(found.address, found.symbol);
    } catch (const std::exception &) {
        // A document that cannot be analysed goes to the clerk with what was
        // found, rather than vanishing from the run or being stored unaddressed.
        found.ambiguous = true;
    }
    const Analysis::Outcome outcome = found.outcome();
    if (outcome == Analysis::Outcome::ToClerk) {
        queueForClerk(index, found.symbol, found.address);
        return;
    }
    m_mailLabel->setText(found.address);
    m_symbolLabel->setText(found.symbol);
    if (outcome == Analysis::Outcome::SkippedByClerk)
        setAside(index, name);
    else
        Results[index] = found.symbol + u'\t' + found.address;
    m_mailBar->setValue(m_mailBar->value() + 1);
    const bool last = index == Documents.size() - 1;
    m_lastAnalysed = last;
    if (last && !m_genHand && ClerkQueue.isEmpty() && !cancelled())
        platform::postMessage(handle(), GEN_NEXT);
}

void TFormGenerator::queueForClerk(int index, const QString &symbol, const QString &address)
{
    m_mailLabel->setText(address.isEmpty() ? QStringLiteral("?") : address);
    m_symbolLabel->setText(symbol.isEmpty() ? QStringLiteral("?") : symbol);
    ClerkQueue.append(Documents[index] + u'\t' + symbol + u'\t' + address);
    platform::postMessage(handle(), GEN_ASK_CLERK);
}

void TFormGenerator::AskClerk()
{
    if (cancelled() || ClerkQueue.isEmpty() || m_genHand)
        return;
    const QStringList entry = ClerkQueue.first().split(u'\t');
    const QString file = entry.value(0);
    const QString symbol = entry.value(1);
    const QString address = entry.value(2);
    // "Pokaż listę" puts the registry in front of the dialog.
    m_genHand = new TFormGenHand(handle(), this, [this](QWidget *owner) {
        if (m_dm->DB.isConnected())
            TFormKlientEdit::showInFront(m_dm->DB, owner);
    });
    m_genHand->PdfPath = QDir(m_sourceFolder).absoluteFilePath(file);
    if (controlMode())
        m_genHand->TxtPath = textFileOf(m_dm->WorkFolder, file);
    m_genHand->setFound(symbol, address);
    if (!address.isEmpty() && symbol.isEmpty()) {
        try {
            CustomerRegistry registry(trn());
            m_genHand->setEntries(registry.LookupSymbolsByMail(address));
        } catch (const db::DbError &e) {
            // The clerk can still type the symbol; the list only helps.
            qWarning("customer lookup failed: %s", e.what());
        }
    }
    if (!symbol.isEmpty() || !address.isEmpty())
        m_genHand->show();
    else
        platform::postMessage(handle(), GEN_CLERK_DONE, TFormGenHand::AnswerSkip);
}

void TFormGenerator::ClerkDone(int answer)
{
    if (!m_genHand || ClerkQueue.isEmpty())
        return;
    const QString file = ClerkQueue.first().section(u'\t', 0, 0);
    const int index = static_cast<int>(Documents.indexOf(file));
    const QString symbol = m_genHand->symbolText();
    const QString address = m_genHand->addressText();
    bool store = false;
    if (answer == TFormGenHand::AnswerOk) {
        store = true;
    } else if (answer == TFormGenHand::AnswerSkip) {
        store = (symbol.isEmpty() && address.isEmpty())
                || ui::questionBox(QStringLiteral("Czy zawsze pomijać ten adres mailowy ?\r(odpowiedź TAK spowoduje "
                                                  "pomijanie w przyszłości wszystkich dokumentów z tym adresem;\rw "
                                                  "każdej chwili można zmienić automatyczne pomijanie adresu)"),
                                   ui::kCaptionQuestion, ui::BoxIcon::Question, this);
    }
    if (store && index >= 0) {
        Results[index] = symbol + u'\t' + address;
        if (Results[index].size() > 1) {
            try {
                CustomerRegistry registry(trn());
                registry.SaveCustomer(address, symbol, answer == TFormGenHand::AnswerSkip,
                                      m_genHand->descriptionText());
            } catch (const std::exception &e) {
                reportFailure(e, ui::DatabaseStep::Write);
                return;
            }
        }
    }
    m_genHand->deleteLater();
    m_genHand = nullptr;

    if (answer == TFormGenHand::AnswerCancel) {
        BitBtn3Click();
        if (!cancelled()) {
            // Taken out of the run without an address, the document would be
            // stored and never mailed: the clerk sees it again instead.
            platform::postMessage(handle(), GEN_ASK_CLERK);
            return;
        }
    }
    if (cancelled())
        return;
    ClerkQueue.removeFirst();
    m_mailBar->setValue(m_mailBar->value() + 1);
    if (answer == TFormGenHand::AnswerSkip && index >= 0)
        setAside(index, file);
    if (!ClerkQueue.isEmpty())
        platform::postMessage(handle(), GEN_ASK_CLERK);
    else if (m_lastAnalysed || index == Documents.size() - 1)
        platform::postMessage(handle(), GEN_NEXT);
}

void TFormGenerator::setAside(int index, const QString &file)
{
    Results[index].clear();
    const QString from = QDir(m_sourceFolder).absoluteFilePath(file);
    const bool moved =
        (m_rules.doAfter == 1 && moveFileNoOverwrite(from, QDir(m_rules.doAdress).absoluteFilePath(file)))
        || moveFileNoOverwrite(from, restFile(file));
    if (moved) {
        RestFiles.append(file);
        platform::postMessage(handle(), GEN_DO_AFTER, 0);
    }
    // Moved or not, the document leaves the run; one that could not be moved
    // stays in the source folder for the next run.
    Documents[index].clear();
}

} // namespace quillor::client
