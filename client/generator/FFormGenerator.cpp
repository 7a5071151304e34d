#include "client/generator/FFormGenerator.h"

#include "client/admin/FFormAbout.h"
#include "client/admin/FFormConfig.h"
#include "client/admin/FFormKlientEdit.h"
#include "client/admin/FFormSignature.h"
#include "client/admin/FFormUsers.h"
#include "client/admin/FFormWizDocProfile.h"
#include "client/browser/fFormBrowseView.h"
#include "client/generator/FFormGenHand.h"
#include "client/generator/GeneratorMessages.h"
#include "client/generator/GeneratorPictures.h"
#include "client/generator/Unit1.h"
#include "client/road/RegistrationJournal.h"
#include "client/road/Routes.h"
#include "client/road/TPDF2TXTThread.h"
#include "client/startup/FDM.h"
#include "client/startup/FFormLogin.h"
#include "client/startup/Program.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/protocol/ProtocolText.h"
#include "common/protocol/WorkstationExchange.h"
#include "common/text/SettingsFile.h"
#include "common/ui/DesktopOpen.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/Placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillor::client {

namespace {

// The workstation keeps at most this much of a host written without a port.
constexpr int kHostLimit = 98;

// The current step red and bold, the others grey. Set through the palette
// and the font, not a style sheet, which the labels' tool tips would inherit.
void markStep(QLabel *label, bool current)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, current ? QColor(Qt::red) : QColor(Qt::gray));
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(current);
    label->setFont(font);
}

QLabel *boldLabel(QWidget *parent, const QString &name, const QString &text = {})
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QProgressBar *progressBar(QWidget *parent, const QString &name)
{
    auto *bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    return bar;
}

} // namespace

QString documentCountText(int count)
{
    if (count == 1)
        return QStringLiteral("1 dokument");
    if (count >= 2 && count <= 4)
        return QString::number(count) + QStringLiteral(" dokumenty");
    return QString::number(count) + QStringLiteral(" dokumentów");
}

TMyImage::TMyImage(const QPixmap &normal, const QPixmap &hover, QWidget *parent)
    : QLabel(parent), m_normal(normal), m_hover(hover)
{
    setPixmap(m_normal);
    setCursor(Qt::PointingHandCursor);
}

void TMyImage::enterEvent(QEnterEvent *event)
{
    setPixmap(m_hover);
    QLabel::enterEvent(event);
}

void TMyImage::leaveEvent(QEvent *event)
{
    setPixmap(m_normal);
    QLabel::leaveEvent(event);
}

void TMyImage::mouseReleaseEvent(QMouseEvent *event)
{
    setPixmap(m_normal);
    QLabel::mouseReleaseEvent(event);
    emit clicked();
}

TFormGenerator::TFormGenerator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormGenerator"));
    setWindowTitle(QStringLiteral("Generator Quillorów"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    m_messages.setHandler([this](const platform::Message &m) { WndProc(m); });

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    buildStartPage();
    buildAnalysisPage();
    buildSigningPage();
    buildSendingPage();
    buildEndPage();
    connect(Notebook1, &QStackedWidget::currentChanged, this, [this](int page) {
        // Notebook1PageChanged: the picture follows every page but "Start",
        // which shows the browser picture in its place.
        if (page != PageStart && m_picture) {
            auto *grid = static_cast<QGridLayout *>(Notebook1->widget(page)->layout());
            m_picture->setParent(Notebook1->widget(page));
            grid->addWidget(m_picture, grid->rowCount(), 1, Qt::AlignRight | Qt::AlignBottom);
            m_picture->show();
        }
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Notebook1);
    buildBottomBar(layout);
    resize(660, 440);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(3000);
    connect(&Timer1, &QTimer::timeout, this, &TFormGenerator::Timer1Timer);
    Timer2.setObjectName(QStringLiteral("Timer2"));
    Timer2.setInterval(2000);
    connect(&Timer2, &QTimer::timeout, this, &TFormGenerator::Timer2Timer);

    m_exchange = new protocol::WorkstationExchange(this);
    connect(m_exchange, &protocol::WorkstationExchange::answered, this, &TFormGenerator::serverAnswered);
    connect(m_exchange, &protocol::WorkstationExchange::connectFailed, this,
            [this](QAbstractSocket::SocketError e) { serverUnreachable(e == QAbstractSocket::HostNotFoundError); });
    connect(m_exchange, &protocol::WorkstationExchange::connectionError, this, [] {
        ui::errorBox(QStringLiteral("Wystąpił błąd przy połączeniu z serwerem."));
        terminateProgram();
    });
}

TFormGenerator::~TFormGenerator()
{
    // Workers still running (a window destroyed in the middle of a run) are
    // told to end and awaited, so that none outlives the files it works on.
    for (platform::WindowHandle slot : WorkerSlots)
        if (slot != platform::kNoWindow)
            platform::postMessage(slot, platform::WM_QUIT);
    for (const QPointer<TPDF2TXTThread> &worker : std::as_const(m_workers))
        if (worker)
            worker->wait();
    delete m_genHand;
    delete m_monitor;
    m_trnFtp.reset();
    m_trn.reset();
    ui::SavePlacement(this);
}

void TFormGenerator::buildStartPage()
{
    auto *page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Start"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("W folderze źródłowym"), page), 0, 0);
    m_sourceLabel = boldLabel(page, QStringLiteral("LabelSourceFolder"));
    // A deep folder wraps onto a second line instead of widening the window.
    m_sourceLabel->setWordWrap(true);
    m_sourceLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(m_sourceLabel, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("znaleziono"), page), 1, 0);
    m_countLabel = boldLabel(page, QStringLiteral("LabelCount"));
    grid->addWidget(m_countLabel, 1, 1, 1, 2);
    m_checkLine = new QLabel(QStringLiteral("Jeżeli to nie jest poprawna ilość, anuluj pracę Generatora. "), page);
    m_checkLine->setObjectName(QStringLiteral("LabelCheck"));
    grid->addWidget(m_checkLine, 2, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Profil dokumentów"), page), 3, 0);
    m_profiles = new QComboBox(page);
    m_profiles->setObjectName(QStringLiteral("ComboProfile"));
    grid->addWidget(m_profiles, 3, 1);
    m_profileButton = new QPushButton(QStringLiteral("..."), page);
    m_profileButton->setObjectName(QStringLiteral("SpeedButton1"));
    m_profileButton->setFlat(true);
    m_profileButton->setAutoDefault(false);
    m_profileButton->setToolTip(QStringLiteral("Edycja profili Quillorów"));
    // As narrow as its three dots, so that it reads as the list's own button.
    m_profileButton->setFixedWidth(m_profileButton->fontMetrics().horizontalAdvance(m_profileButton->text()) + 16);
    grid->addWidget(m_profileButton, 3, 2, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Opis dokumentów"), page), 4, 0);
    m_description = new QLineEdit(page);
    m_description->setObjectName(QStringLiteral("Edit1"));
    grid->addWidget(m_description, 4, 1, 1, 2);
    m_profileNote = new QPlainTextEdit(page);
    m_profileNote->setObjectName(QStringLiteral("MemoProfile"));
    m_profileNote->setReadOnly(true);
    grid->addWidget(m_profileNote, 5, 0, 1, 2);
    m_browserImage = new TMyImage(documentPicture(false), documentPicture(true), page);
    m_browserImage->setObjectName(QStringLiteral("BrowserImage"));
    m_browserImage->setToolTip(QStringLiteral("Przeglądarka dokumentów."));
    grid->addWidget(m_browserImage, 5, 2, Qt::AlignRight | Qt::AlignBottom);
    // The fields take the width; the profile button stays beside its list.
    grid->setColumnStretch(1, 1);
    Notebook1->addWidget(page);
    connect(m_profiles, &QComboBox::currentIndexChanged, this, [this] {
        Edit1Change();
        readSelectedProfile();
    });
    connect(m_description, &QLineEdit::textChanged, this, &TFormGenerator::Edit1Change);
    connect(m_profileButton, &QPushButton::clicked, this, &TFormGenerator::SpeedButton1Click);
    connect(m_browserImage, &TMyImage::clicked, this, &TFormGenerator::openBrowser);
}

void TFormGenerator::buildAnalysisPage()
{
    auto *page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Analiza"));
    auto *grid = new QGridLayout(page);
    m_fileLabel = boldLabel(page, QStringLiteral("LabelFile"));
    grid->addWidget(m_fileLabel, 0, 0, 1, 2);
    const std::array<std::pair<const char *, QLabel **>, 3> values{
        {{"Dokument", &m_documentLabel}, {"Mail", &m_mailLabel}, {"Symbol Klienta", &m_symbolLabel}}};
    int row = 1;
    for (const auto &[caption, label] : values) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), page), row, 0);
        *label = boldLabel(page, QStringLiteral("Label%1").arg(row), QStringLiteral("?"));
        grid->addWidget(*label, row++, 1);
    }
    const std::array<std::tuple<const char *, const char *, QProgressBar **>, 3> bars{
        {{"Kontrola pliku dokumentów", "BarCheck", &m_checkBar},
         {"Czytanie dokumentu PDF", "BarRead", &m_readBar},
         {"Wyszukiwanie maili", "BarMail", &m_mailBar}}};
    for (const auto &[caption, name, bar] : bars) {
        auto *label = new QLabel(QString::fromUtf8(caption), page);
        if (!m_checkCaption)
            m_checkCaption = label;
        grid->addWidget(label, row++, 0, 1, 2);
        *bar = progressBar(page, QString::fromLatin1(name));
        grid->addWidget(*bar, row++, 0, 1, 2);
    }
    m_checkCaption->setObjectName(QStringLiteral("LabelCheckBar"));
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(row, 1);
    m_picture = new QLabel(page);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_picture->setPixmap(documentPicture(false));
    grid->addWidget(m_picture, row, 1, Qt::AlignRight | Qt::AlignBottom);
    Notebook1->addWidget(page);
}

void TFormGenerator::buildSigningPage()
{
    auto *page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Podpisanie"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Liczba dokumentów do podpisu:"), page), 0, 0);
    m_toSign = boldLabel(page, QStringLiteral("LabelToSign"), QStringLiteral("0"));
    grid->addWidget(m_toSign, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Liczba podpisanych dokumentów:"), page), 1, 0);
    m_signed = boldLabel(page, QStringLiteral("LabelSigned"), QStringLiteral("0"));
    grid->addWidget(m_signed, 1, 1);
    auto *note = new QLabel(QStringLiteral("Został uruchomiony program SmartSign do podpisywania dokumentów przy pomocy\n"
                                           "kwalifikowanego podpisu elektronicznego.\n"
                                           "Obecnie Generator czeka na podpisanie wszystkich dokumentów."),
                            page);
    note->setWordWrap(true);
    grid->addWidget(note, 2, 0, 1, 2);
    auto *group = new QWidget(page);
    auto *groupGrid = new QGridLayout(group);
    auto *title = boldLabel(group, QStringLiteral("LabelSignerOptions"),
                            QStringLiteral("Pamiętaj o włączeniu odpowiednich opcji w programie SmartSign"));
    groupGrid->addWidget(title, 0, 0, 1, 2);
    groupGrid->addWidget(new QLabel(QStringLiteral("- Format podpisu:"), group), 1, 0);
    groupGrid->addWidget(boldLabel(group, QStringLiteral("LabelFormat"), QStringLiteral("ETSI")), 1, 1);
    groupGrid->addWidget(new QLabel(QStringLiteral("- Typ podpisu: "), group), 2, 0);
    groupGrid->addWidget(boldLabel(group, QStringLiteral("LabelType"), QStringLiteral("Podpis zewnętrzny")), 2, 1);
    groupGrid->addWidget(new QLabel(QStringLiteral("- Katalog na pliki podpisów:  Wybrany katalog:"), group), 3, 0,
                         1, 2);
    m_signFolder = new QLabel(group);
    m_signFolder->setObjectName(QStringLiteral("LabelSignFolder"));
    m_signFolder->setStyleSheet(QStringLiteral("color: red"));
    m_signFolder->setWordWrap(true);
    groupGrid->addWidget(m_signFolder, 4, 0, 1, 2);
    groupGrid->setColumnStretch(1, 1);
    group->setStyleSheet(QStringLiteral("QWidget#GroupSigner { border: 1px solid #b0b0b0; }"));
    group->setObjectName(QStringLiteral("GroupSigner"));
    grid->addWidget(group, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    Notebook1->addWidget(page);
}

void TFormGenerator::buildSendingPage()
{
    auto *page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Wysylanie"));
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Program zakończył zbieranie dokumentów i podpisów."), page), 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Następuje teraz wysyłanie dokumentów do serwera."), page), 1, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Wysyłanie dokumentów do serwera"), page), 2, 0, 1, 2);
    m_sendBar = progressBar(page, QStringLiteral("BarSend"));
    grid->addWidget(m_sendBar, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    Notebook1->addWidget(page);
}

void TFormGenerator::buildEndPage()
{
    auto *page = new QWidget(Notebook1);
    page->setObjectName(QStringLiteral("Koniec"));
    auto *grid = new QGridLayout(page);
    auto *title = boldLabel(page, QStringLiteral("LabelEnd"), QStringLiteral("Koniec"));
    QFont large = title->font();
    large.setPointSizeF(large.pointSizeF() * 2.2);
    large.setUnderline(true);
    title->setFont(large);
    grid->addWidget(title, 0, 0, 1, 2);
    m_endText = new QLabel(QStringLiteral("Program wysłał"), page);
    m_endText->setObjectName(QStringLiteral("LabelEndText"));
    grid->addWidget(m_endText, 1, 0);
    m_endCount = boldLabel(page, QStringLiteral("LabelEndCount"));
    grid->addWidget(m_endCount, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    Notebook1->addWidget(page);
}

void TFormGenerator::buildBottomBar(QLayout *layout)
{
    auto *bar = new QHBoxLayout;
    const QStringList steps{QStringLiteral("Start"), QStringLiteral("->"), QStringLiteral("Analiza"),
                            QStringLiteral("->"), QStringLiteral("Podpisanie"), QStringLiteral("->"),
                            QStringLiteral("Wysłanie")};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto *label = new QLabel(steps[i], this);
        label->setObjectName(QStringLiteral("LabelStep%1").arg(i));
        markStep(label, i == 0);
        if (i == 0) {
            label->setToolTip(QStringLiteral("Naciśnij aby zmienić swoje hasło"));
            label->installEventFilter(this);
            m_startStep = label;
        }
        m_steps.append(label);
        bar->addWidget(label);
    }
    bar->addStretch();
    m_menuButton = new QPushButton(QStringLiteral(">"), this);
    m_menuButton->setObjectName(QStringLiteral("Image2"));
    m_menuButton->setFlat(true);
    m_menuButton->setAutoDefault(false);
    m_menuButton->setStyleSheet(QStringLiteral("color: green; font-weight: bold"));
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction *customers = PopupMenu1->addAction(QStringLiteral("Baza Klientów"), this,
                                               &TFormGenerator::BazaKlientw1Click);
    customers->setObjectName(QStringLiteral("BazaKlientw1"));
    QAction *password = PopupMenu1->addAction(QStringLiteral("Zmiana hasła"), this, &TFormGenerator::Label1Click);
    password->setObjectName(QStringLiteral("Zmianahasa1"));
    QAction *monitor = PopupMenu1->addAction(QStringLiteral("Monitor pracy"), this,
                                             &TFormGenerator::Monitorpracy1Click);
    monitor->setObjectName(QStringLiteral("Monitorpracy1"));
    monitor->setVisible(false);
    m_controlMode = PopupMenu1->addAction(QStringLiteral("Tryb kontrolny"));
    m_controlMode->setObjectName(QStringLiteral("Trybkontrolny"));
    m_controlMode->setCheckable(true);
    QAction *about = PopupMenu1->addAction(QStringLiteral("O Quillor ..."), this, &TFormGenerator::OQuillor1Click);
    about->setObjectName(QStringLiteral("OQuillor1"));
    connect(m_menuButton, &QPushButton::clicked, this, &TFormGenerator::Image2Click);
    bar->addWidget(m_menuButton);
    m_next = new QPushButton(QStringLiteral("Dalej"), this);
    m_next->setObjectName(QStringLiteral("BitBtn1"));
    m_next->setDefault(true);
    m_next->setEnabled(false);
    m_finish = new QPushButton(QStringLiteral("Zakończ"), this);
    m_finish->setObjectName(QStringLiteral("BitBtn4"));
    m_finish->hide(); // takes the place of "Dalej" when the run has ended
    m_cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    m_cancel->setObjectName(QStringLiteral("BitBtn3"));
    m_cancel->setAutoDefault(false);
    bar->addWidget(m_next);
    bar->addWidget(m_finish);
    bar->addWidget(m_cancel);
    connect(m_next, &QPushButton::clicked, this, &TFormGenerator::BitBtn1Click);
    connect(m_cancel, &QPushButton::clicked, this, &TFormGenerator::BitBtn3Click);
    connect(m_finish, &QPushButton::clicked, this, &TFormGenerator::BitBtn4Click);
    static_cast<QVBoxLayout *>(layout)->addLayout(bar);
}

void TFormGenerator::FormCreate()
{
    ui::RestorePlacement(this);
    bool readable = false;
    const SettingsFile settings = SettingsFile::read(clientSettingsPath(), &readable);
    const protocol::ServerAddress address =
        protocol::ParseServerAddress(settings.value(u"QuillorServer"), kHostLimit);
    m_serverHost = address.host;
    m_serverPort = address.port;
    Notebook1->setCurrentIndex(PageStart);

    bool portOk = false;
    const uint port = m_serverPort.toUInt(&portOk);
    if (!readable || !portOk || port == 0 || port > 65535) {
        // The exchange cannot even start: the settings dialog with the
        // defaults, without the question.
        serverUnreachable(true);
        return;
    }
    m_exchange->start(m_serverHost, static_cast<quint16>(port));
}

void TFormGenerator::serverUnreachable(bool atOnce)
{
    if (atOnce) {
        RunSettingsDialog(m_dm, QString::fromLatin1(protocol::kDefaultHost),
                          QString::fromLatin1(protocol::kDefaultPort));
        return;
    }
    const bool configure = ui::questionBox(
        QStringLiteral("Generator Quillorów nie może się połączyć z serwerem.\rMoże to wynikać z błędnej "
                       "konfiguracji, braku dostępu do serwera (np. blakada Firewall)\rlub w tej chwili serwer może "
                       "być wyłączony. Powiadom swojego Administratora.\rCzy chcesz skonfigurować połączenie z "
                       "serwerem ?"),
        ui::kCaptionWarning, ui::BoxIcon::Error, this);
    if (!configure) {
        terminateProgram();
        return;
    }
    RunSettingsDialog(m_dm, m_serverHost, m_serverPort);
}

void TFormGenerator::serverAnswered(const QString &database, const QString &user, const QString &password)
{
    m_dm = std::make_unique<TDM>();
    if (!m_dm->DMCreate())
        return;
    m_dm->DB.setConnectionString(database);
    m_dm->DB.setUser(user);
    m_dm->DB.setPassword(password);
    m_trn = std::make_unique<db::Transaction>(m_dm->DB);
    m_trnFtp = std::make_unique<db::Transaction>(m_dm->DB);
    PrepareStartPage();
}

db::Transaction &TFormGenerator::trn()
{
    return *m_trn;
}

db::Transaction &TFormGenerator::trnFtp()
{
    return *m_trnFtp;
}

void TFormGenerator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_ready)
        platform::postMessage(handle(), GEN_SHOW, 0);
}

void TFormGenerator::closeEvent(QCloseEvent *event)
{
    bool refused = false;
    for (platform::WindowHandle slot : WorkerSlots) {
        if (slot != platform::kNoWindow) {
            platform::postMessage(slot, platform::WM_QUIT);
            refused = true;
        }
    }
    if (refused) {
        event->ignore();
        ui::errorBox(QStringLiteral("W tej chwili program nie może zakończyć działania\raby nie utracić danych. "
                                    "Poczekaj chwilę i ponów próbę zamknięcia programu."),
                     ui::kCaptionWarning, this);
        return;
    }
    event->accept();
    Timer1.stop();
    Timer2.stop();
    terminateProgram();
}

void TFormGenerator::advanceCheckBar()
{
    m_checkBar->setValue(m_checkBar->value() + 1 >= m_checkBar->maximum() ? 0 : m_checkBar->value() + 1);
}

QString TFormGenerator::restFile(const QString &name) const
{
    return QDir(m_dm->WorkFolder).absoluteFilePath(QStringLiteral("PdfRest/") + name);
}

TFormGenerator::Page TFormGenerator::currentPage() const
{
    return static_cast<Page>(Notebook1->currentIndex());
}

int TFormGenerator::usedWorkerSlots() const
{
    return static_cast<int>(std::count_if(WorkerSlots.begin(), WorkerSlots.end(),
                                          [](platform::WindowHandle h) { return h != platform::kNoWindow; }));
}

void TFormGenerator::WndProc(const platform::Message &m)
{
    const int index = static_cast<int>(m.wParam);
    switch (m.msg) {
    case GEN_CONVERT_TEXT:
        ConvertText(index);
        break;
    case GEN_ANALYSE:
        Analyse(index);
        break;
    case GEN_ASK_CLERK:
        AskClerk();
        break;
    case GEN_EXTRACT_TEXT:
        ExtractText(index);
        break;
    case GEN_CLERK_DONE:
        ClerkDone(index);
        break;
    case GEN_NEXT:
        BitBtn1Click();
        break;
    case GEN_SPLIT_SOURCE:
        SplitSource();
        break;
    case GEN_WORKER:
        WorkerReport(m.wParam, m.lParam);
        break;
    case GEN_PAGES:
        if (m.wParam == 0)
            BuildDocuments();
        else
            SplittingFinished();
        break;
    case GEN_TICK:
        advanceCheckBar();
        break;
    case GEN_OPEN_USERS:
        hide();
        {
            TFormUsers users(*m_dm, this);
            users.exec();
        }
        close();
        break;
    case GEN_DO_AFTER:
        DoAfter();
        break;
    case GEN_SHOW:
        setVisible(m.wParam == 1);
        break;
    case GEN_LOG_VALUE:
        if (m_monitor)
            m_monitor->append(QStringLiteral("Thread= %1 Value= %2").arg(m.wParam).arg(m.lParam));
        break;
    case GEN_LOG_TEXT:
        if (m_monitor)
            m_monitor->append(m.data.toString().left(255));
        break;
    default:
        break;
    }
}

void TFormGenerator::PrepareStartPage()
{
    if (m_dm->SourceFolder.isEmpty()) {
        RunSettingsDialog(m_dm, m_serverHost, m_serverPort);
        return;
    }
    m_ready = true;
    m_sourceFolder = m_dm->SourceFolder;
    m_sourceLabel->setText(QDir::toNativeSeparators(m_sourceFolder));

    // A package committed by a program that died before removing its files:
    // they go now, before the scan would find the documents again.
    if (!pendingJournals(m_dm->WorkFolder).isEmpty()) {
        if (!ConnectDatabase())
            return;
        const JournalSettlement settled = settleJournals(trn(), m_dm->WorkFolder);
        if (!settled.databaseError.isEmpty() || !settled.error.isEmpty()) {
            ui::standardErrorBox(settled.error.isEmpty()
                                     ? ui::databaseErrorText(ui::DatabaseStep::Read, settled.databaseError)
                                     : settled.error,
                                 this);
            close();
            return;
        }
    }

    const QDir work(m_dm->WorkFolder);
    for (const char *sub : {"Error", "Sign", "Txt", "Pdf"}) {
        QDir folder(work.filePath(QString::fromLatin1(sub)));
        for (const QString &file : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            folder.remove(file);
    }
    ScanSourceFolder();
    m_signFolder->setText(QDir::toNativeSeparators(work.filePath(QStringLiteral("Sign"))));

    const QDir rest(work.filePath(QStringLiteral("PdfRest")));
    if (!rest.entryList({QStringLiteral("*.pdf")}, QDir::Files).isEmpty()) {
        ui::errorBox(QStringLiteral("W folderze ") + QDir::toNativeSeparators(rest.path())
                         + QStringLiteral("\rznajdują się dokumenty z poprzedniego przetwarzania.\rPrzed podpisaniem "
                                          "nowych dokumentów należy wyczyścić ten folder."),
                     ui::kCaptionWarning, this);
        ui::openOnDesktop(rest.path(), this);
        close();
        return;
    }
    if (!QFileInfo(m_dm->SignerPath).isFile()) {
        const bool goOn = ui::questionBox(
            QStringLiteral("Program jest nieskonfigurowany lub brak pliku\r") + m_dm->SignerPath
                + QStringLiteral("\r(aplikacja do podpisywania dokumentów)\rCzy pomimo braku programu SmartSign "
                                 "uruchomić Generator ?"),
            ui::kCaptionError, ui::BoxIcon::Error, this);
        if (!goOn) {
            close();
            return;
        }
    }
    offerSignatureSetup(m_dm->SignerPath, this);
    if (!Documents.isEmpty()) {
        LoadProfiles();
        if (!programTerminating())
            platform::postMessage(handle(), GEN_SHOW, 1);
        return;
    }
    if (!ConnectDatabase())
        return;
    ui::errorBox(QStringLiteral("W folderze źródłowym\r") + QDir::toNativeSeparators(m_sourceFolder)
                     + QStringLiteral("\rnie znaleziono dokumentów PDF."),
                 ui::kCaptionWarning, this);
    if (m_dm->SessionUser == 1) {
        if (ui::questionBox(QStringLiteral("Czy uruchomić moduł Administratora ?"), ui::kCaptionQuestion,
                            ui::BoxIcon::Question, this))
            platform::postMessage(handle(), GEN_OPEN_USERS);
        else
            close();
        return;
    }
    m_next->setEnabled(false);
    m_profiles->setEnabled(false);
    m_description->setEnabled(false);
    m_profileButton->setEnabled(false);
    m_checkLine->hide();
    platform::postMessage(handle(), GEN_SHOW, 1);
}

void TFormGenerator::ScanSourceFolder()
{
    Documents.clear();
    Results.clear();
    // By name, as the folder lists its files on the system the documents
    // come from, so that the pages of a split stay in their order.
    const QDir source(m_sourceFolder);
    Documents = source.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (qsizetype i = 0; i < Documents.size(); ++i)
        Results.append(QString());
    const int count = static_cast<int>(Documents.size());
    m_readBar->setRange(0, 2 * count);
    m_readBar->setValue(0);
    m_mailBar->setRange(0, count);
    m_mailBar->setValue(0);
    m_sendBar->setRange(0, count);
    m_sendBar->setValue(0);
    m_countLabel->setText(documentCountText(count));
}

bool TFormGenerator::ConnectDatabase()
{
    if (m_dm->DB.isConnected())
        return true;
    try {
        m_dm->DB.connect(); // logs in and writes the tools (DBConnect)
        return true;
    } catch (const LoginRefused &) {
        return false; // the program is ending
    } catch (const std::exception &e) {
        reportFailure(e, ui::DatabaseStep::Connect);
        terminateProgram();
        return false;
    }
}

void TFormGenerator::reportFailure(const std::exception &error, ui::DatabaseStep step)
{
    if (const auto *dbError = dynamic_cast<const db::DbError *>(&error))
        ui::standardErrorBox(ui::databaseErrorText(step, dbError->message()), this);
    else
        ui::standardErrorBox(error, this);
}

void TFormGenerator::LoadProfiles()
{
    const QSignalBlocker quiet(m_profiles);
    m_profiles->clear();
    if (!ConnectDatabase())
        return;
    try {
        trn().start();
        QString sql = QStringLiteral("select SYSID, NAZWA from ED_CONFIG where (SYSVISIBLE=1) and (SYSID<>0) ");
        if (Documents.size() > 1)
            sql += QStringLiteral("and (ALLINONE=0) ");
        sql += QStringLiteral("order by NAZWA");
        db::Query q(trn(), sql);
        q.execute();
        while (q.next())
            m_profiles->addItem(q.field(QStringLiteral("NAZWA")).toText().trimmed(),
                                q.field(QStringLiteral("SYSID")).toInt());
        q.close();
        trn().commit();
    } catch (const std::exception &e) {
        trn().rollbackQuietly();
        reportFailure(e, ui::DatabaseStep::Read);
    }
    m_profiles->setCurrentIndex(m_profiles->count() == 1 ? 0 : -1);
    Edit1Change();
    if (m_profiles->currentIndex() >= 0)
        readSelectedProfile();
}

void TFormGenerator::Edit1Change()
{
    m_next->setEnabled(m_profiles->currentIndex() >= 0 && m_description->text().size() > 2);
}

void TFormGenerator::readSelectedProfile()
{
    if (m_profiles->currentIndex() < 0 || !ConnectDatabase())
        return;
    const bool startedHere = !trn().isActive();
    try {
        trn().start();
        db::Query q(trn(), QStringLiteral("select * from ED_CONFIG where SYSID=:a"));
        q.param(QStringLiteral("a")).setInt(m_profiles->currentData().toInt());
        q.execute();
        if (q.next()) {
            m_rules = readProfileRules(q);
            m_profileNote->setPlainText(q.field(QStringLiteral("OPIS")).toText().trimmed());
        }
        q.close();
        if (startedHere)
            trn().commit();
    } catch (const std::exception &e) {
        trn().rollbackQuietly();
        reportFailure(e, ui::DatabaseStep::Read);
        return;
    }
    m_watermarkPending = true;
    m_watermarkFailed = false;
    checkRouteTarget();
}

void TFormGenerator::checkRouteTarget()
{
    if (m_rules.doAfter == 1) {
        if (!m_rules.doAdress.endsWith(QDir::separator()))
            m_rules.doAdress += QDir::separator();
        if (!folderTakesFiles(m_rules.doAdress))
            ui::errorBox(QStringLiteral("Brak możliwości zapisu do folderu\r") + m_rules.doAdress
                             + QStringLiteral("\rSprawdź czy masz prawo zapisywania w tym folderze."),
                         ui::kCaptionWarning, this);
    } else if (m_rules.doAfter == 3 && !QFileInfo(m_rules.doAdress).isFile()) {
        ui::errorBox(QStringLiteral("Brak pliku ") + m_rules.doAdress
                         + QStringLiteral("\r potrzebnego do przetworzenia dokumentów bez podpisu.\rSprawdź "
                                          "konfigurację wybranego Profilu przetwarzania dokumentów"),
                     ui::kCaptionWarning, this);
    }
}

void TFormGenerator::setCurrentPage(Page page)
{
    Notebook1->setCurrentIndex(page);
    // The step labels: Start, Analiza, Podpisanie, Wysłanie sit at 0, 2, 4, 6.
    for (qsizetype i = 0; i < m_steps.size(); i += 2)
        markStep(m_steps[i], i == 2 * page);
}

void TFormGenerator::BitBtn1Click()
{
    switch (currentPage()) {
    case PageStart:
        setCurrentPage(PageAnaliza);
        m_next->setEnabled(false);
        m_lastAnalysed = false;
        m_menuButton->hide();
        platform::postMessage(handle(), m_rules.allInOne ? GEN_SPLIT_SOURCE : GEN_EXTRACT_TEXT, 0);
        break;
    case PageAnaliza:
        if (m_watermarkPending) {
            leaveAnalysis();
            StartWatermark();
        } else if (!m_watermarkFailed) {
            QFile::remove(QDir(m_sourceFolder).filePath(QStringLiteral("h2omark.tmp")));
            setCurrentPage(PagePodpisanie);
            m_next->setEnabled(false);
            StartSigning();
        }
        break;
    case PagePodpisanie:
        setCurrentPage(PageWyslanie);
        m_next->setEnabled(false);
        RegisterPackage();
        break;
    case PageWyslanie:
        setCurrentPage(PageKoniec);
        for (QLabel *step : std::as_const(m_steps))
            markStep(step, false);
        m_next->hide();
        m_finish->show();
        m_cancel->setEnabled(false);
        break;
    case PageKoniec:
        break;
    }
}

void TFormGenerator::BitBtn3Click()
{
    if (ui::questionBox(QStringLiteral("Czy na pewno chcesz zakończyć działanie Generatora Quillorów ?"),
                        ui::kCaptionQuestion, ui::BoxIcon::Question, this)) {
        m_modalResult = ResultCancel;
        close();
    }
}

void TFormGenerator::BitBtn4Click()
{
    m_modalResult = ResultOk;
    close();
}

bool TFormGenerator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_startStep && event->type() == QEvent::MouseButtonRelease)
        Label1Click();
    return QWidget::eventFilter(watched, event);
}

bool TFormGenerator::controlMode() const
{
    return m_controlMode->isChecked();
}

void TFormGenerator::Image2Click()
{
    PopupMenu1->popup(QCursor::pos());
}

void TFormGenerator::Label1Click()
{
    if (!m_dm)
        return; // no database known yet, so nobody to change a password for
    if (!ui::questionBox(QStringLiteral("Czy chcesz teraz zmienić swoje hasło ?"), ui::kCaptionQuestion,
                         ui::BoxIcon::Question, this))
        return;
    if (ConnectDatabase())
        TFormLogin::ChangePassword(m_dm->DB, m_dm->SessionUser);
}

void TFormGenerator::SpeedButton1Click()
{
    if (!m_dm || !ConnectDatabase())
        return;
    {
        TFormWizDocProfile wizard(m_dm->DB, this);
        wizard.exec();
    }
    // Whatever the wizard ended with, the list shows what is stored now.
    LoadProfiles();
}

void TFormGenerator::BazaKlientw1Click()
{
    if (!m_dm || !ConnectDatabase())
        return;
    TFormKlientEdit editor(m_dm->DB, this);
    editor.exec();
}

void TFormGenerator::openBrowser()
{
    if (!m_dm || !ConnectDatabase())
        return;
    TFormBrowseView browser(m_dm->DB, this);
    browser.exec();
}

void TFormGenerator::Monitorpracy1Click()
{
    if (!m_monitor)
        m_monitor = new TForm1;
    m_monitor->show();
}

void TFormGenerator::OQuillor1Click()
{
    hide();
    TFormAbout about;
    about.exec();
    show();
}

} // namespace quillor::client
