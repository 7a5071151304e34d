#pragma once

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
inline constexpr unsigned WM_SERVICEFORM = 0x0400;
enum ServiceFormCode { FormLogin = 1, FormShowHide = 2, FormConnect = 3 };

// Where the terminal finds its server: the QuillorServer value of the
// configuration file, blanks around it removed.
struct ServerAddress {
    QString host;
    QString port;
};
ServerAddress TerminalServerAddress(const QString &quillorServerValue);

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
    QString ServerPassword;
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

    StatePicture CurrentPicture() const { return picture_; }

    void Button1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void Edit1Change();
    void AppendLogLine(const QString &line);
    void ShowPicture(StatePicture picture, bool repaint);

    void buildLayout();

    StatePicture picture_ = PictureStart;
};

} // namespace quillor
