#pragma once

// The workstation program's main window: the generator wizard that takes the
// PDF files of the source folder through analysis, signing and registration
// to one stored package, driven by the messages it posts to itself.

#include "client/generator/FFormGenHand.h"
#include "client/road/PrintRoute.h"
#include "client/road/ProfileRules.h"
#include "client/road/SourceSplit.h"
#include "common/platform/Messages.h"
#include "common/ui/DatabaseMessage.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace quillor::db {
class Transaction;
}

namespace quillor::protocol {
class WorkstationExchange;
}

namespace quillor::client {

class TDM;
class TForm1;
class TPDF2TXTThread;

// "1 dokument", "3 dokumenty", "5 dokumentów" (and "0 dokumentów").
QString documentCountText(int count);

// The browser picture of the Start page: a second picture while the mouse is
// over it, and a click that opens the document browser.
class TMyImage : public QLabel
{
    Q_OBJECT
public:
    TMyImage(const QPixmap &normal, const QPixmap &hover, QWidget *parent);

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap m_normal;
    QPixmap m_hover;
};

class TFormGenerator : public QWidget
{
    Q_OBJECT
public:
    // The wizard's pages, in their order.
    enum Page { PageStart, PageAnaliza, PagePodpisanie, PageWyslanie, PageKoniec };
    // The window's modal result: the run goes on while it is 0.
    enum ModalResult { Running = 0, ResultOk = 1, ResultCancel = 2 };

    explicit TFormGenerator(QWidget *parent = nullptr);
    ~TFormGenerator() override; // FormDestroy

    // Reads the server address and starts the exchange; run once the window exists.
    void FormCreate();

    TDM *dataModule() const { return m_dm.get(); }
    platform::WindowHandle handle() const { return m_messages.handle(); }
    bool isReady() const { return m_ready; }
    const QStringList &documents() const { return Documents; }
    const QStringList &results() const { return Results; }
    const QStringList &restFiles() const { return RestFiles; }
    const ProfileRules &profileRules() const { return m_rules; }
    Page currentPage() const;
    int modalResult() const { return m_modalResult; }
    bool cancelled() const { return m_modalResult != Running; }
    int usedWorkerSlots() const;
    TFormGenHand *completionDialog() const { return m_genHand; }
    // Workers started by the run so far (a run starts none for a single page).
    int workersStarted() const { return m_workersStarted; }

    // "Tryb kontrolny" of the pop-up menu, which the completion dialog reads.
    bool controlMode() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;  // FormShow
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery

private:
    void buildStartPage();
    void buildAnalysisPage();
    void buildSigningPage();
    void buildSendingPage();
    void buildEndPage();
    void buildBottomBar(QLayout *layout);
    void WndProc(const platform::Message &m);
    void serverAnswered(const QString &database, const QString &user, const QString &password);
    void serverUnreachable(bool atOnce);
    void PrepareStartPage();
    void ScanSourceFolder();
    bool ConnectDatabase();
    void LoadProfiles();
    void Edit1Change();
    void readSelectedProfile();
    void checkRouteTarget();
    void setCurrentPage(Page page);
    void BitBtn1Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void Label1Click();
    void Image2Click();
    void SpeedButton1Click();
    void BazaKlientw1Click();
    void Monitorpracy1Click();
    void OQuillor1Click();
    void openBrowser();
    void Timer1Timer();
    void Timer2Timer();

    void stopRun();
    // The first bar's step while a split or a stamping runs: it wraps to 0.
    void advanceCheckBar();
    // A set-aside document's place in the work folder's "PdfRest".
    QString restFile(const QString &name) const;
    // The standard error box for a step's failure; a database's message is
    // led by a sentence saying what failed.
    void reportFailure(const std::exception &error, ui::DatabaseStep step);

    // Splitting a single source PDF and grouping its pages (worker reports).
    void SplitSource();
    void CountPages();
    void startWorkers(int count, const QString &keyword);
    void WorkerReport(quintptr kind, qintptr value);
    void BuildDocuments();
    void SplittingFinished();

    // Text, analysis and the clerk.
    void ExtractText(int index);
    void ConvertText(int index);
    void Analyse(int index);
    void queueForClerk(int index, const QString &symbol, const QString &address);
    void AskClerk();
    void ClerkDone(int answer);
    void setAside(int index, const QString &file);

    // Watermark, signing, registration and the alternative routes.
    void leaveAnalysis();
    void StartWatermark();
    void StartSigning();
    void RegisterPackage();
    void DoAfter();
    void runRouteProgram();

    db::Transaction &trn();
    db::Transaction &trnFtp();

    platform::MessageWindow m_messages;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<db::Transaction> m_trn;    // the window's own (Trn)
    std::unique_ptr<db::Transaction> m_trnFtp; // the FTP queue's (TrnFTP)
    protocol::WorkstationExchange *m_exchange = nullptr;

    QString m_serverHost;
    QString m_serverPort;
    bool m_ready = false;
    int m_modalResult = Running;

    // The run.
    QString m_sourceFolder;
    ProfileRules m_rules;
    QStringList Documents;
    QStringList Results;
    QStringList ClerkQueue;
    QStringList RestFiles;
    QPointer<TFormGenHand> m_genHand;
    bool m_lastAnalysed = false;
    bool m_watermarkPending = false;
    bool m_watermarkFailed = false;
    int m_stampingWorkers = 0;
    int m_stampingReports = 0;

    std::array<platform::WindowHandle, 10> WorkerSlots{};
    QList<QPointer<TPDF2TXTThread>> m_workers;
    int m_workersStarted = 0;
    QByteArray PageMarks;
    int m_pageCount = 0;
    int PendingMerges = 0;
    int m_lastMergeSlot = -1;
    bool m_splitEnded = false;
    std::unique_ptr<SourceSplit> m_split; // while a single printout is split
    SourceSplit::Opened m_splitOpened;

    PrintFeeder m_printFeeder; // its printer chosen in the print dialog for the rest of the run
    bool m_printDialogOpen = false;
    bool m_printQuestionOpen = false;

    QTimer Timer1;
    int m_timer1Tag = 0;
    QTimer Timer2;
    QPointer<TForm1> m_monitor;

    // Widgets.
    QStackedWidget *Notebook1 = nullptr;
    QLabel *m_sourceLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_checkLine = nullptr;
    QComboBox *m_profiles = nullptr;
    QPushButton *m_profileButton = nullptr;
    QLineEdit *m_description = nullptr;
    QPlainTextEdit *m_profileNote = nullptr;
    TMyImage *m_browserImage = nullptr;
    QLabel *m_picture = nullptr; // the "Analiza" picture, moved onto the current page
    QLabel *m_fileLabel = nullptr;
    QLabel *m_documentLabel = nullptr;
    QLabel *m_mailLabel = nullptr;
    QLabel *m_symbolLabel = nullptr;
    QLabel *m_checkCaption = nullptr;
    QProgressBar *m_checkBar = nullptr;
    QProgressBar *m_readBar = nullptr;
    QProgressBar *m_mailBar = nullptr;
    QProgressBar *m_sendBar = nullptr;
    QLabel *m_toSign = nullptr;
    QLabel *m_signed = nullptr;
    QLabel *m_signFolder = nullptr;
    QLabel *m_endText = nullptr;
    QLabel *m_endCount = nullptr;
    QList<QLabel *> m_steps;
    QPushButton *m_next = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_startStep = nullptr;
    QPushButton *m_menuButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *m_controlMode = nullptr;
};

} // namespace quillor::client
