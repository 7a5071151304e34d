#include "server/shell/FServiceForm.h"

#include "common/passwd.h"
#include "common/text/Cp1250.h"
#include "common/text/SettingsFile.h"
#include "common/ui/MessageBoxes.h"
#include "server/shell/fServiceFormLogin.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <sys/socket.h>

namespace quillor {

namespace {

constexpr int kLogPageMaxLines = 100;
constexpr int kLogPageDroppedLines = 51;

struct EditSpec {
    const char *label;
    bool masked;
};

// The thirteen configuration fields in their protocol order.
constexpr std::array<EditSpec, 13> kEdits = {{
    {"Adres", false},
    {"Użytkownik", true},
    {"Hasło", true},
    {"Serwer", false},
    {"Użytkownik", false},
    {"Hasło", true},
    {"Nadawca", false},
    {"Adres mailowy", false},
    {"Serwer", false},
    {"Użytkownik", false},
    {"Hasło", true},
    {"Nadawca", false},
    {"Adres mailowy", false},
}};

// The values of "RETRPARAMS" lose blanks and control characters at both ends,
// but not their TABs, so an empty first or last field keeps its place.
QString trimmedParams(const QString &body)
{
    const auto trimmable = [](QChar c) { return c.unicode() <= u' ' && c != u'\t'; };
    qsizetype begin = 0;
    qsizetype end = body.size();
    while (begin < end && trimmable(body.at(begin)))
        ++begin;
    while (end > begin && trimmable(body.at(end - 1)))
        --end;
    return body.mid(begin, end - begin);
}

} // namespace

ServerAddress TerminalServerAddress(const QString &quillorServerValue)
{
    const QString value = quillorServerValue.trimmed();
    ServerAddress address{QStringLiteral("127.0.0.1"), QString()};
    if (!value.isEmpty()) {
        QString rest = value;
        if (!value.startsWith(u':')) {
            const qsizetype colon = value.indexOf(u':');
            address.host = colon < 0 ? value : value.left(colon);
            rest = colon < 0 ? QString() : value.mid(colon);
        }
        if (rest.startsWith(u':'))
            address.port = rest.mid(1);
    }
    if (address.host.isEmpty())
        address.host = QStringLiteral("127.0.0.1");
    if (address.port.isEmpty())
        address.port = QStringLiteral("3051");
    return address;
}

TServiceForm::TServiceForm(const QString &configPath, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , ConfigPath(configPath.isEmpty() ? besideExecutable(QStringLiteral(".ini")) : configPath)
{
    messages_ = std::make_unique<platform::MessageWindow>([this](const platform::Message &message) {
        if (message.msg == WM_SERVICEFORM)
            FormMessage(static_cast<int>(message.wParam), static_cast<long>(message.lParam));
        else if (message.msg == WM_WORKERNOTICE)
            WorkerNotice(message);
    });
    buildLayout();
    FormCreate();
}

TServiceForm::~TServiceForm() = default;

void TServiceForm::buildLayout()
{
    setObjectName(QStringLiteral("ServiceForm"));
    setWindowTitle(QStringLiteral("Quillor Server Terminal"));
    setFixedSize(460, 404);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setGeometry(0, 0, 460, 404);
    Panel1->hide();

    PageControl1 = new QTabWidget(Panel1);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(7, 7, 445, 329);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto *parameters = new QVBoxLayout(TabSheet1);
    parameters->setContentsMargins(6, 6, 6, 6);
    parameters->setSpacing(4);

    const auto group = [&](const char *name, const QString &title, int first, int last) {
        auto *box = new QGroupBox(title, TabSheet1);
        box->setObjectName(QString::fromLatin1(name));
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setVerticalSpacing(3);
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        // The first box of a group (address or server) spans the whole width;
        // the others go in pairs, user or name left, password or address right.
        for (int i = first; i <= last; ++i) {
            const int offset = i - first;
            const int row = offset == 0 ? 0 : (offset + 1) / 2;
            const int column = offset == 0 || offset % 2 == 1 ? 0 : 2;
            auto *label = new QLabel(QString::fromUtf8(kEdits[i].label), box);
            label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
            auto *edit = new QLineEdit(box);
            edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
            if (kEdits[i].masked)
                edit->setEchoMode(QLineEdit::Password);
            label->setBuddy(edit);
            Edits[i] = edit;
            grid->addWidget(label, row, column);
            grid->addWidget(edit, row, column + 1, 1, offset == 0 ? 3 : 1);
            connect(edit, &QLineEdit::textChanged, this, &TServiceForm::Edit1Change);
        }
        parameters->addWidget(box);
        return box;
    };
    GroupBox1 = group("GroupBox1", QStringLiteral("Baza danych"), 0, 2);
    GroupBox2 = group("GroupBox2", QStringLiteral("Mail podstawowy (wysyłanie Quillorów do Klientów)"), 3, 7);
    GroupBox3 = group("GroupBox3", QStringLiteral("Mail Administratora"), 8, 12);
    PageControl1->addTab(TabSheet1, QStringLiteral("Parametry"));

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto *logLayout = new QVBoxLayout(TabSheet2);
    logLayout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(TabSheet2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logLayout->addWidget(Memo1);
    PageControl1->addTab(TabSheet2, QStringLiteral("Log"));
    PageControl1->setCurrentIndex(0);

    const auto button = [&](const char *name, const QString &text, int left) {
        auto *b = new QPushButton(text, Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 347, 100, 25);
        return b;
    };
    Button3 = button("Button3", QStringLiteral("Wyłącz serwer"), 7);
    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(115, 351, 16, 16);
    Button4 = button("Button4", QStringLiteral("Odczytaj Log"), 180);
    Button2 = button("Button2", QStringLiteral("Zapisz"), 352);

    WSocket1 = new QTcpSocket(this);
    WSocket1->setObjectName(QStringLiteral("WSocket1"));
    connect(WSocket1, &QTcpSocket::connected, this, [this] {
        sessionConnected_ = true;
        WSocket1SessionConnected(false);
    });
    connect(WSocket1, &QTcpSocket::readyRead, this, &TServiceForm::WSocket1DataAvailable);
    connect(WSocket1, &QTcpSocket::errorOccurred, this, [this] {
        if (sessionConnected_)
            WSocket1Error();
        else
            WSocket1SessionConnected(true);
    });
    connect(WSocket1, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
            sessionConnected_ = false;
    });
    for (QPushButton *b : {Button2, Button3, Button4}) {
        b->setProperty("Tag", 0);
        connect(b, &QPushButton::clicked, this, [this, b] { Button4Click(b); });
    }

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        RxTrayIcon1 = new QSystemTrayIcon(this);
        RxTrayIcon1->setObjectName(QStringLiteral("RxTrayIcon1"));
        RxTrayIcon1->setToolTip(QStringLiteral("Quillor Server"));
        connect(RxTrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick)
                Button1Click();
        });
    }
}

void TServiceForm::FormCreate()
{
    ShowPicture(PictureStart, false);
    bool ok = false;
    const SettingsFile settings = SettingsFile::read(ConfigPath, &ok);
    const ServerAddress address = TerminalServerAddress(ok ? settings.value(u"QuillorServer") : QString());
    ServerHost = address.host;
    ServerPort = address.port;
}

void TServiceForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TServiceForm::closeEvent(QCloseEvent *event)
{
    // FormCloseQuery: the server window only hides, its worker goes on.
    if (!TerminalMode) {
        event->ignore();
        postFormMessage(FormShowHide, 0);
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

void TServiceForm::FormShow()
{
    if (TerminalMode)
        postFormMessage(FormConnect);
}

void TServiceForm::postFormMessage(int code, long parameter)
{
    platform::postMessage(Handle(), WM_SERVICEFORM, static_cast<quintptr>(code), parameter);
}

void TServiceForm::FormMessage(int code, long parameter)
{
    switch (code) {
    case FormLogin:
        RunLogin();
        break;
    case FormShowHide:
        if (parameter == 1) {
            show();
            raise();
            activateWindow();
            if (RxTrayIcon1)
                RxTrayIcon1->hide();
        } else if (!TerminalMode) {
            hide();
            if (RxTrayIcon1)
                RxTrayIcon1->show();
        }
        break;
    case FormConnect:
        Button1Click();
        break;
    }
}

bool TServiceForm::socketFullyClosed() const
{
    return WSocket1->state() == QAbstractSocket::UnconnectedState;
}

// Starting fails at once, as the name lookup of the old socket did, for a host
// that cannot be resolved or a port that is no number; everything later is
// reported by WSocket1SessionConnected.
bool TServiceForm::startConnecting()
{
    bool portOk = false;
    const uint port = ServerPort.toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535)
        return false;
    QHostAddress address(ServerHost);
    if (address.isNull()) {
        const QHostInfo info = QHostInfo::fromName(ServerHost);
        if (info.addresses().isEmpty())
            return false;
        address = info.addresses().constFirst();
    }
    WSocket1->connectToHost(address, static_cast<quint16>(port));
    return true;
}

void TServiceForm::Button1Click()
{
    if (!socketFullyClosed())
        return;
    if (!startConnecting())
        return;
    postFormMessage(FormShowHide, 1);
}

void TServiceForm::Button4Click(QPushButton *sender)
{
    if (Button2->property("Tag").toInt() || Button3->property("Tag").toInt() || Button4->property("Tag").toInt())
        return;
    if (sender == Button4) {
        Memo1->setPlainText(QStringLiteral("Proszę czekać, pobieram ostatnie zapisy w logu systemowym."));
        PageControl1->setCurrentWidget(TabSheet2);
    } else if (sender == Button3) {
        if (!ui::questionBox(QStringLiteral("Czy na pewno wyłączyć serwer ?"), ui::kCaptionWarning,
                             ui::BoxIcon::Question, this))
            return;
    } else if (!ui::questionBox(QStringLiteral("Czy na pewno chcesz zapisać nowe parametry serwera ?"),
                                ui::kCaptionWarning, ui::BoxIcon::Question, this)) {
        return;
    }
    if (!socketFullyClosed())
        return;
    sender->setProperty("Tag", 1);
    startConnecting();
}

void TServiceForm::WSocket1SessionConnected(bool failed)
{
    if (!failed)
        return;
    ui::errorBox(QStringLiteral("Nie mogę połączyć się z serwerem.\rSprawdź ustawienia w pliku ")
                     + QDir::toNativeSeparators(QFileInfo(ConfigPath).absoluteFilePath()),
                 ui::kCaptionError, this);
    if (TerminalMode)
        close();
}

void TServiceForm::WSocket1Error()
{
    QCoreApplication::processEvents();
}

void TServiceForm::send(const QString &message)
{
    WSocket1->write(Scramble(toCp1250(message)));
}

void TServiceForm::halfClose()
{
    WSocket1->flush();
    ::shutdown(static_cast<int>(WSocket1->socketDescriptor()), SHUT_WR);
}

void TServiceForm::Edit1Change()
{
    Button2->setEnabled(true);
}

void TServiceForm::clearPendingMarks()
{
    for (QPushButton *b : {Button2, Button3, Button4})
        b->setProperty("Tag", 0);
}

void TServiceForm::WSocket1DataAvailable()
{
    const QString message = fromCp1250(Unscramble(WSocket1->readAll()));
    if (message.startsWith(u"Quillor Server")) {
        if (ServerPassword.isEmpty()) {
            send(QStringLiteral("__X__"));
            return;
        }
        QString command;
        if (Button2->property("Tag").toInt()) {
            command = QStringLiteral("SAVEPARAMS");
            for (QLineEdit *edit : Edits)
                command += u'\t' + edit->text();
        } else if (Button3->property("Tag").toInt()) {
            command = QStringLiteral("SHUTDOWN");
        } else if (Button4->property("Tag").toInt()) {
            command = QStringLiteral("GETLOG");
        }
        clearPendingMarks();
        if (command.isEmpty())
            WSocket1->disconnectFromHost();
        else
            send(command);
    } else if (message.startsWith(u"__Y__")) {
        ServerPassword = message.mid(6, 999).section(u'\t', 2, 2);
        send(QStringLiteral("GETPARAMS"));
        postFormMessage(FormLogin);
    } else if (message.startsWith(u"RETRPARAMS")) {
        const QStringList fields = trimmedParams(message.mid(11, 9999)).split(u'\t');
        for (qsizetype i = 0; i < qsizetype(Edits.size()); ++i)
            Edits[i]->setText(fields.value(i));
        send(QStringLiteral("GETLOG"));
        Button2->setEnabled(false);
    } else if (message.startsWith(u"RETRLOG")) {
        // The log's CR LF line ends become the page's lines.
        Memo1->setPlainText(message.mid(8).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n'));
        halfClose();
        clearPendingMarks();
    } else if (message.startsWith(u"SAVEPARAMS_")) {
        halfClose();
        clearPendingMarks();
        ui::informationBox(message.startsWith(u"SAVEPARAMS_OK")
                               ? QStringLiteral("Parametry konfiguracyjne zostały zmienione.")
                               : message.mid(11),
                           ui::kCaptionWarning, this);
    }
}

void TServiceForm::RunLogin()
{
    auto *dialog = new TServiceFormLogin(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->move(CentredOver(frameGeometry(), dialog->frameGeometry().size()));
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) { LoginFinished(dialog, result); });
    dialog->open();
}

void TServiceForm::LoginFinished(TServiceFormLogin *dialog, int result)
{
    if (result == QDialog::Accepted && dialog->Edit1->text() == ServerPassword) {
        Panel1->show();
        return;
    }
    ui::errorBox(QStringLiteral("Niepoprawne hasło."));
    ServerPassword.clear();
    postFormMessage(FormShowHide, 0);
}

void TServiceForm::WorkerNotice(const platform::Message &message)
{
    if (message.wParam == NoticeLogLine)
        AppendLogLine(message.data.toString());
    else if (message.wParam == NoticeFtpTransfer || message.wParam == NoticeMailTransfer)
        ShowPicture(PictureForTransferState(static_cast<long>(message.lParam)), message.lParam >= 0);
}

void TServiceForm::AppendLogLine(const QString &line)
{
    // One edit block, so the page is not repainted between adding and trimming.
    QTextCursor cursor(Memo1->document());
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // A log read with "GETLOG" ends with a line end; its empty last line takes
    // the new entry.
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    if (Memo1->document()->blockCount() > kLogPageMaxLines) {
        cursor.movePosition(QTextCursor::Start);
        cursor.setPosition(Memo1->document()->findBlockByNumber(kLogPageDroppedLines).position(),
                           QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    QTextCursor end = Memo1->textCursor();
    end.movePosition(QTextCursor::End);
    Memo1->setTextCursor(end);
}

void TServiceForm::ShowPicture(StatePicture picture, bool repaint)
{
    picture_ = picture;
    const QPixmap pixmap = StatePixmap(picture);
    if (RxTrayIcon1)
        RxTrayIcon1->setIcon(QIcon(pixmap));
    Image1->setPixmap(pixmap);
    if (repaint) {
        Image1->hide();
        Image1->show();
    }
}

} // namespace quillor
