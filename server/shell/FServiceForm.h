#pragma once

#include "common/platform/Messages.h"
#include "common/protocol/TerminalSession.h"
#include "server/shell/StatePictures.h"

#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;

namespace quillor {

class TServiceFormLogin;

// Messages the window posts to itself ($0400) and receives from the worker ($0402).
inline constexpr unsigned WM_SERVICEFORM = platform::WM_USER;
enum ServiceFormCode { FormLogin = 1, FormShowHide = 2, FormConnect = 3 };
inline constexpr unsigned WM_WORKERNOTICE = platform::WM_USER + 2;
enum WorkerNoticeCode { NoticeFtpTransfer = 1, NoticeMailTransfer = 2, NoticeLogLine = 3 };

// The administration terminal and the server window: one window for both,
// told apart by TerminalMode, which the program entry sets before showing it.
class TServiceForm : public QWidget
{
    Q_OBJECT

public:
    // configPath is the server's configuration file, beside the executable
    // unless a caller names another one.
    explicit TServiceForm(const QString &configPath = QString(), QWidget *parent = nullptr);
    ~TServiceForm() override;

    bool TerminalMode = false;
    QString ServerHost;
    QString ServerPort;
    QString ConfigPath;

    QFrame *Panel1;
    QTabWidget *PageControl1;
    QWidget *TabSheet1;
    QWidget *TabSheet2;
    QGroupBox *GroupBox1;
    QGroupBox *GroupBox2;
    QGroupBox *GroupBox3;
    std::array<QLineEdit *, 13> Edits; // Edit1 to Edit13
    QPlainTextEdit *Memo1;
    QPushButton *Button2; // "Zapisz"
    QPushButton *Button3; // "Wyłącz serwer"
    QPushButton *Button4; // "Odczytaj Log"
    QLabel *Image1;
    QSystemTrayIcon *RxTrayIcon1 = nullptr; // none where the platform has no tray
    protocol::TerminalSession *WSocket1; // holds ServerPassword and the pending marks

    StatePicture CurrentPicture() const { return picture_; }
    // Where the worker and the window itself post their messages.
    platform::WindowHandle Handle() const { return messages_->handle(); }

    void Button1Click();
    void Button4Click(protocol::TerminalSession::Command command);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void Edit1Change();
    void FormMessage(int code, long parameter);
    void WorkerNotice(const platform::Message &message);
    void RunLogin();
    void LoginFinished(TServiceFormLogin *dialog, int result);
    void WSocket1SessionConnected(bool failed);
    void ParamsReceived(const QStringList &fields);
    void LogReceived(const QString &text);
    void WSocket1Error();
    void AppendLogLine(const QString &line);
    void ShowPicture(StatePicture picture, bool repaint);

    void buildLayout();
    void postFormMessage(int code, long parameter = 0);
    bool startConnecting();

    StatePicture picture_ = PictureStart;
    std::unique_ptr<platform::MessageWindow> messages_;
};

} // namespace quillor
