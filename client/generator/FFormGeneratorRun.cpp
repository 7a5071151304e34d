// The generator window's side of the run: the run's pages, progress and
// signing shown, its boxes, the clerk's completion dialog and the printer
// dialog of the print route. The run itself is GeneratorRun's.

#include "client/generator/FFormGenerator.h"

#include "client/admin/FFormKlientEdit.h"
#include "client/admin/FFormSignature.h"
#include "client/generator/FFormGenHand.h"
#include "client/generator/GeneratorMessages.h"
#include "client/startup/FDM.h"
#include "client/startup/WorkstationFolders.h"
#include "common/ui/DatabaseMessage.h"
#include "common/ui/MessageBoxes.h"

#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>

namespace quillor::client {

namespace {

void showBar(QProgressBar *bar, const RunProgress::Bar &value)
{
    if (bar->maximum() != value.maximum)
        bar->setRange(0, value.maximum);
    bar->setValue(std::min(value.value, value.maximum));
}

ui::DatabaseStep databaseStep(RunNotice::Database database)
{
    switch (database) {
    case RunNotice::Database::Connect:
        return ui::DatabaseStep::Connect;
    case RunNotice::Database::Write:
        return ui::DatabaseStep::Write;
    case RunNotice::Database::Read:
    case RunNotice::Database::None:
        break;
    }
    return ui::DatabaseStep::Read;
}

ui::BoxIcon boxIcon(RunNotice::Icon icon)
{
    switch (icon) {
    case RunNotice::Icon::Warning:
        return ui::BoxIcon::Warning;
    case RunNotice::Icon::Information:
        return ui::BoxIcon::Information;
    case RunNotice::Icon::Error:
        break;
    }
    return ui::BoxIcon::Error;
}

} // namespace

void TFormGenerator::connectRun()
{
    connect(m_run.get(), &GeneratorRun::pageChanged, this, &TFormGenerator::pageChanged);
    connect(m_run.get(), &GeneratorRun::progressChanged, this, &TFormGenerator::showProgress);
    connect(m_run.get(), &GeneratorRun::signingChanged, this, &TFormGenerator::showSigning);
    connect(m_run.get(), &GeneratorRun::notice, this, &TFormGenerator::report);
    connect(m_run.get(), &GeneratorRun::clerkWanted, this, &TFormGenerator::AskClerk);
    connect(m_run.get(), &GeneratorRun::printerWanted, this, &TFormGenerator::choosePrinter);
    connect(m_run.get(), &GeneratorRun::printSystemUnreachable, this, [this](const QString &question) {
        m_run->printingAnswered(ui::questionBox(question, ui::kCaptionWarning, ui::BoxIcon::Error, this));
    });
    connect(m_run.get(), &GeneratorRun::stopped, this, &TFormGenerator::runStopped);
}

void TFormGenerator::report(const RunNotice &notice)
{
    ++m_boxesOpen;
    if (notice.database != RunNotice::Database::None)
        ui::standardErrorBox(ui::databaseErrorText(databaseStep(notice.database), notice.text), this);
    else if (notice.caption.isEmpty())
        ui::standardErrorBox(notice.text, this);
    else
        ui::showBox({boxIcon(notice.icon), notice.caption, notice.text}, this);
    --m_boxesOpen;
    if (m_boxesOpen == 0 && m_closeAfterBox)
        close();
}

void TFormGenerator::runStopped()
{
    // A run that could not go on closes the window once its box is answered.
    m_closeAfterBox = true;
    if (m_boxesOpen == 0)
        close();
}

void TFormGenerator::pageChanged(RunPage page)
{
    switch (page) {
    case RunPage::Start:
        setCurrentPage(PageStart);
        break;
    case RunPage::Analiza:
        setCurrentPage(PageAnaliza);
        m_next->setEnabled(false);
        m_menuButton->hide();
        break;
    case RunPage::Podpisanie:
        setCurrentPage(PagePodpisanie);
        m_next->setEnabled(false);
        break;
    case RunPage::Wyslanie:
        setCurrentPage(PageWyslanie);
        m_next->setEnabled(false);
        break;
    case RunPage::Koniec:
        setCurrentPage(PageKoniec); // no step label is the current one
        m_next->hide();
        m_finish->show();
        m_cancel->setEnabled(false);
        break;
    }
}

void TFormGenerator::showProgress()
{
    const RunProgress &progress = m_run->progress();
    m_fileLabel->setText(progress.file);
    m_documentLabel->setText(progress.document);
    m_mailLabel->setText(progress.mail);
    m_symbolLabel->setText(progress.symbol);
    m_checkCaption->setText(progress.watermarkStage ? QStringLiteral("Znak wodny")
                                                    : QStringLiteral("Kontrola pliku dokumentów"));
    showBar(m_checkBar, progress.check);
    showBar(m_readBar, progress.read);
    showBar(m_mailBar, progress.mails);
    showBar(m_sendBar, progress.send);
    m_toSign->setText(QString::number(progress.toSign));
    m_signed->setText(QString::number(progress.signedCount));
    if (progress.nothingToSign) {
        m_endText->setText(QStringLiteral("Program nie znalazł dokumentów do podpisu."));
        m_endCount->hide();
    }
    m_endCount->setText(progress.endCount);
    m_endNote->setText(progress.endNote);
    m_endNote->setVisible(!progress.endNote.isEmpty());
}

void TFormGenerator::showSigning()
{
    const SigningState &signing = m_run->signing();
    QString text = signing.outcomeText();
    text.replace(u'\r', u'\n');
    m_signerOutcome->setText(text);
    m_signerOutcome->setVisible(!text.isEmpty());
    // The place for setting up the signing application, where the settings
    // name none, is beside this button.
    m_retrySigning->setVisible(signing.retryOffered);
    // The setup window knows only the project's own signer, and helps only
    // one that is there to be started.
    m_signatureSetup->setVisible(signing.retryOffered && !signing.notSetUp && isOwnSigner(m_dm->SignerPath));
}

void TFormGenerator::setUpSignature()
{
    // "Ponów" then starts the signer with what the window wrote.
    RunSignatureDialog(m_dm->SignerPath, this);
}

void TFormGenerator::retrySigning()
{
    // The settings may have been mended meanwhile: the signer is read anew.
    m_dm->SignerPath = findWorkstationFolders().signerPath;
    m_run->retrySigning(m_dm->SignerPath);
}

void TFormGenerator::AskClerk(const ClerkRequest &request)
{
    // "Pokaż listę" puts the registry in front of the dialog.
    m_genHand = new TFormGenHand(handle(), this, [this](QWidget *owner) -> TFormKlientEdit * {
        return m_dm->DB.isConnected() ? TFormKlientEdit::showInFront(m_dm->DB, owner) : nullptr;
    });
    m_genHand->PdfPath = request.pdfPath;
    if (controlMode())
        m_genHand->TxtPath = request.textPath;
    m_genHand->setFound(request.symbol, request.address);
    m_genHand->setReason(request.reason);
    if (!request.entries.isEmpty())
        m_genHand->setEntries(request.entries);
    m_genHand->setStoredCopies(request.storedCopies);
    m_genHand->show();
}

void TFormGenerator::ClerkDone(int answer)
{
    if (!m_genHand)
        return;
    ClerkAnswer clerk{answer, m_genHand->symbolText(), m_genHand->addressText(), m_genHand->descriptionText(),
                      false, m_genHand->sendAgain()};
    // A copy set aside says nothing against its address: the question is not asked.
    if (answer == ClerkAnswer::Skip && !m_genHand->hasStoredCopies()
        && (!clerk.symbol.isEmpty() || !clerk.address.isEmpty()))
        clerk.skipAlways = ui::questionBox(
            QStringLiteral("Czy zawsze pomijać ten adres mailowy ?\r(odpowiedź TAK spowoduje pomijanie w "
                           "przyszłości wszystkich dokumentów z tym adresem;\rw każdej chwili można zmienić "
                           "automatyczne pomijanie adresu)"),
            ui::kCaptionQuestion, ui::BoxIcon::Question, this);
    else if (answer == ClerkAnswer::Cancel)
        BitBtn3Click(); // before the run asks again for the document, if the clerk goes on
    if (const std::optional<RunNotice> failure = m_run->clerkAnswered(clerk)) {
        report(*failure);
        if (m_genHand)
            m_genHand->answerAgain();
        return;
    }
    if (m_genHand) {
        m_genHand->deleteLater();
        m_genHand = nullptr;
    }
}

void TFormGenerator::choosePrinter()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog1"));
    const bool chosen = dialog.exec() == QDialog::Accepted;
    m_run->printerChosen(chosen, printer.printerName());
}

} // namespace quillor::client
