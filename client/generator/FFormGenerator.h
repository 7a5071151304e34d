#pragma once

#include "common/platform/Messages.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace quillor::protocol {
class WorkstationExchange;
}

namespace quillor::client {

class TDM;

// "1 dokument", "3 dokumenty", "5 dokumentów" (and "0 dokumentów").
QString documentCountText(int count);

// The program's main window: it asks the server for the database, owns the
// data module, and leads the clerk from the Start page through a run.
class TFormGenerator : public QWidget
{
    Q_OBJECT
public:
    explicit TFormGenerator(QWidget *parent = nullptr);
    ~TFormGenerator() override; // FormDestroy

    // Reads the server address and starts the exchange; run once the window exists.
    void FormCreate();

    TDM *dataModule() const { return m_dm.get(); }
    platform::WindowHandle handle() const { return m_messages.handle(); }
    bool isReady() const { return m_ready; }
    const QStringList &documents() const { return Documents; }

    // "Tryb kontrolny" of the pop-up menu, which the completion dialog reads.
    bool controlMode() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;  // FormShow
    void closeEvent(QCloseEvent *event) override; // FormCloseQuery

private:
    void buildStartPage();
    void WndProc(const platform::Message &m);
    void serverAnswered(const QString &database, const QString &user, const QString &password);
    void serverUnreachable(bool atOnce);
    void PrepareStartPage();
    void ScanSourceFolder();
    bool ConnectDatabase();
    void LoadProfiles();
    void Edit1Change();
    void BitBtn3Click();
    void Label1Click();
    void Image2Click();
    void OQuillor1Click();

    platform::MessageWindow m_messages;
    std::unique_ptr<TDM> m_dm;
    protocol::WorkstationExchange *m_exchange = nullptr;

    QString m_serverHost;
    QString m_serverPort;
    bool m_ready = false;
    QString m_sourceFolder;
    QStringList Documents;
    QStringList Results;

    QStackedWidget *Notebook1 = nullptr;
    QLabel *m_sourceLabel = nullptr;
    QLabel *m_countLabel = nullptr;
    QLabel *m_checkLine = nullptr;
    QComboBox *m_profiles = nullptr;
    QPushButton *m_profileButton = nullptr;
    QLineEdit *m_description = nullptr;
    QPlainTextEdit *m_profileNote = nullptr;
    QLabel *m_signFolder = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_finish = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_startStep = nullptr;
    QPushButton *m_menuButton = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *m_controlMode = nullptr;
};

} // namespace quillor::client
