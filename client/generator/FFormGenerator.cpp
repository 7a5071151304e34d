#include "client/generator/FFormGenerator.h"

#include "client/admin/FFormAbout.h"
#include "client/admin/FFormConfig.h"
#include "client/generator/GeneratorMessages.h"
#include "client/startup/FDM.h"
#include "client/startup/FFormLogin.h"
#include "client/startup/Program.h"
#include "common/db/DbError.h"
#include "common/platform/Shell.h"
#include "common/protocol/ProtocolText.h"
#include "common/protocol/WorkstationExchange.h"
#include "common/text/SettingsFile.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/Placement.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QMenu>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillor::client {

namespace {

// The workstation keeps at most this much of a host written without a port.
constexpr int kHostLimit = 98;

QLabel *boldLabel(QWidget *parent, const QString &name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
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

TFormGenerator::TFormGenerator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FormGenerator"));
    setWindowTitle(QStringLiteral("Generator Quillorów"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    m_messages.setHandler([this](const platform::Message &m) { WndProc(m); });

    Notebook1 = new QStackedWidget(this);
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    buildStartPage();
    for (const char *name : {"Analiza", "Podpisanie", "Wysylanie", "Koniec"}) {
        auto *page = new QWidget(Notebook1);
        page->setObjectName(QString::fromLatin1(name));
        Notebook1->addWidget(page);
    }
    QWidget *signing = Notebook1->widget(2);
    auto *signingLayout = new QVBoxLayout(signing);
    signingLayout->addWidget(new QLabel(QStringLiteral("- Katalog na pliki podpisów:  Wybrany katalog:"), signing));
    m_signFolder = new QLabel(signing);
    m_signFolder->setObjectName(QStringLiteral("LabelSignFolder"));
    m_signFolder->setStyleSheet(QStringLiteral("color: red"));
    signingLayout->addWidget(m_signFolder);
    signingLayout->addStretch();

    auto *bar = new QHBoxLayout;
    const QStringList steps{QStringLiteral("Start"), QStringLiteral("->"), QStringLiteral("Analiza"),
                            QStringLiteral("->"), QStringLiteral("Podpisanie"), QStringLiteral("->"),
                            QStringLiteral("Wysłanie")};
    for (qsizetype i = 0; i < steps.size(); ++i) {
        auto *label = new QLabel(steps[i], this);
        label->setObjectName(QStringLiteral("LabelStep%1").arg(i));
        label->setStyleSheet(i == 0 ? QStringLiteral("color: red; font-weight: bold") : QStringLiteral("color: grey"));
        if (i == 0) {
            label->setToolTip(QStringLiteral("Naciśnij aby zmienić swoje hasło"));
            label->installEventFilter(this);
            m_startStep = label;
        }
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
    QAction *password = PopupMenu1->addAction(QStringLiteral("Zmiana hasła"), this, &TFormGenerator::Label1Click);
    password->setObjectName(QStringLiteral("Zmianahasa1"));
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
    connect(m_cancel, &QPushButton::clicked, this, &TFormGenerator::BitBtn3Click);
    connect(m_finish, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Notebook1);
    layout->addLayout(bar);
    resize(640, 420);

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
    m_profileButton->setToolTip(QStringLiteral("Edycja profili Quillorów"));
    grid->addWidget(m_profileButton, 3, 2);
    grid->addWidget(new QLabel(QStringLiteral("Opis dokumentów"), page), 4, 0);
    m_description = new QLineEdit(page);
    m_description->setObjectName(QStringLiteral("Edit1"));
    grid->addWidget(m_description, 4, 1, 1, 2);
    m_profileNote = new QPlainTextEdit(page);
    m_profileNote->setObjectName(QStringLiteral("MemoProfile"));
    m_profileNote->setReadOnly(true);
    grid->addWidget(m_profileNote, 5, 0, 1, 3);
    // The fields take the width; the profile button stays beside its list.
    grid->setColumnStretch(1, 1);
    Notebook1->addWidget(page);
    connect(m_profiles, &QComboBox::currentIndexChanged, this, &TFormGenerator::Edit1Change);
    connect(m_description, &QLineEdit::textChanged, this, &TFormGenerator::Edit1Change);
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
    Notebook1->setCurrentIndex(0);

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
    PrepareStartPage();
}

void TFormGenerator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_ready)
        platform::postMessage(handle(), GEN_SHOW, 0);
}

void TFormGenerator::closeEvent(QCloseEvent *event)
{
    event->accept();
    terminateProgram();
}

void TFormGenerator::WndProc(const platform::Message &m)
{
    switch (m.msg) {
    case GEN_SHOW:
        setVisible(m.wParam == 1);
        break;
    case GEN_OPEN_USERS:
        // The user administration joins here; until then the window just closes.
        hide();
        close();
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
        platform::shellOpen(rest.path());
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
    const QDir source(m_sourceFolder);
    Documents = source.entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Unsorted);
    for (qsizetype i = 0; i < Documents.size(); ++i)
        Results.append(QString());
    m_countLabel->setText(documentCountText(static_cast<int>(Documents.size())));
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
        ui::standardErrorBox(e, this);
        terminateProgram();
        return false;
    }
}

void TFormGenerator::LoadProfiles()
{
    m_profiles->clear();
    if (!ConnectDatabase())
        return;
    db::Transaction trn(m_dm->DB);
    try {
        trn.start();
        QString sql = QStringLiteral("select SYSID, NAZWA from ED_CONFIG where (SYSVISIBLE=1) and (SYSID<>0) ");
        if (Documents.size() > 1)
            sql += QStringLiteral("and (ALLINONE=0) ");
        sql += QStringLiteral("order by NAZWA");
        db::Query q(trn, sql);
        q.execute();
        while (q.next())
            m_profiles->addItem(q.field(QStringLiteral("NAZWA")).toText().trimmed(),
                                q.field(QStringLiteral("SYSID")).toInt());
        q.close();
        trn.commit();
    } catch (const std::exception &e) {
        trn.rollback();
        ui::standardErrorBox(e, this);
    }
    m_profiles->setCurrentIndex(m_profiles->count() == 1 ? 0 : -1);
    Edit1Change();
}

void TFormGenerator::Edit1Change()
{
    m_next->setEnabled(m_profiles->currentIndex() >= 0 && m_description->text().size() > 2);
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

void TFormGenerator::OQuillor1Click()
{
    hide();
    TFormAbout about;
    about.exec();
    show();
}

void TFormGenerator::BitBtn3Click()
{
    if (ui::questionBox(QStringLiteral("Czy na pewno chcesz zakończyć działanie Generatora Quillorów ?"),
                        ui::kCaptionQuestion, ui::BoxIcon::Question, this))
        close();
}

} // namespace quillor::client
