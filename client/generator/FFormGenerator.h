#pragma once

// The workstation program's main window: the generator wizard that takes the
// PDF files of the source folder through analysis, signing and registration
// to one stored package, driven by the messages it posts to itself.

#include "client/generator/FFormGenHand.h"
#include "client/road/GeneratorRun.h"
#include "common/platform/Messages.h"

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace quillor::protocol {
class WorkstationExchange;
}

namespace quillor::client {

class TDM;
class TForm1;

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

    // The run's timers go by `clock`, which a test moves on by hand.
    explicit TFormGenerator(QWidget *parent = nullptr, platform::Clock &clock = platform::Clock::system());
    ~TFormGenerator() override; // FormDestroy

    // Reads the server address and starts the exchange; run once the window exists.
    void FormCreate();

    TDM *dataModule() const { return m_dm.get(); }
    platform::WindowHandle handle() const { return m_messages.handle(); }
    // The run, once the server has named the database.
    GeneratorRun *run() const { return m_run.get(); }
    bool isReady() const { return m_ready; }
    Page currentPage() const;
    int modalResult() const { return m_modalResult; }
    bool cancelled() const { return m_modalResult != Running || (m_run && m_run->cancelled()); }
    TFormGenHand *completionDialog() const { return m_genHand; }

    // What the run holds, for those who watch it through the window.
    const QStringList &documents() const;
    const QStringList &results() const;
    const QStringList &restFiles() const;
    int usedWorkerSlots() const { return m_run ? m_run->usedWorkerSlots() : 0; }
    int workersStarted() const { return m_run ? m_run->workersStarted() : 0; }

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
    bool ConnectDatabase();
    void LoadProfiles();
    void Edit1Change();
    void readSelectedProfile();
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
    // The ">" menu's ways to the windows that otherwise open only on their
    // occasions: user administration (for the administrator) and the settings.
    void openUsers();
    void openSettings();
    // Why "Dalej" of the Start page is disabled; empty while it is not.
    QString startRefusal() const;

    // The run's outcomes, shown.
    void connectRun();
    void pageChanged(RunPage page);
    void showProgress();
    void showSigning();
    void retrySigning();
    void setUpSignature();
    // Every box a step of the run asks for goes through here.
    void report(const RunNotice &notice);
    void runStopped();
    void AskClerk(const ClerkRequest &request);
    void ClerkDone(int answer);
    void choosePrinter();

    platform::MessageWindow m_messages;
    platform::Clock &m_clock;
    std::unique_ptr<TDM> m_dm;
    std::unique_ptr<GeneratorRun> m_run;
    protocol::WorkstationExchange *m_exchange = nullptr;

    QString m_serverHost;
    QString m_serverPort;
    bool m_ready = false;
    int m_modalResult = Running;
    int m_boxesOpen = 0;
    bool m_closeAfterBox = false;
    QPointer<TFormGenHand> m_genHand;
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
    QLabel *m_signerOutcome = nullptr;
    QPushButton *m_retrySigning = nullptr;
    QPushButton *m_signatureSetup = nullptr;
    QLabel *m_endText = nullptr;
    QLabel *m_endCount = nullptr;
    QLabel *m_endNote = nullptr;
    QList<QLabel *> m_steps;
    QPushButton *m_next = nullptr;
    QLabel *m_nextReason = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_startStep = nullptr;
    QPushButton *m_menuButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *m_controlMode = nullptr;
    QAction *m_usersItem = nullptr;
};

} // namespace quillor::client
