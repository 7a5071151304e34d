#pragma once

// The clerk's completion dialog: a document whose symbol or address the
// analysis could not settle, shown beside the fields to complete, with the
// choice to confirm, to set the document aside or to cancel the run. It is
// not modal: the run's extraction and analysis go on while it is open.

#include "client/road/CustomerRegistry.h"
#include "client/road/StoredDuplicates.h"
#include "common/platform/Messages.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfView;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace quillor::client {

class TFormKlientEdit;

class TFormGenHand : public QWidget
{
    Q_OBJECT
public:
    // The answers, posted to the generator as GEN_CLERK_DONE's parameter.
    enum Answer { AnswerOk = 1, AnswerCancel = 2, AnswerSkip = 5 };

    // `openRegistry` opens the customer registry in front of the dialog
    // ("Pokaż &listę") and gives it back; without one the button stays disabled.
    using RegistryOpener = std::function<TFormKlientEdit *(QWidget *owner)>;
    TFormGenHand(platform::WindowHandle generator, QWidget *owner, RegistryOpener openRegistry = {}); // FormCreate
    ~TFormGenHand() override;                                        // FormDestroy

    QString PdfPath;
    QString TxtPath; // only in control mode

    void setFound(const QString &symbol, const QString &address);
    // The registry's customers with the found address, offered in the symbol box.
    void setEntries(const QList<CustomerEntry> &entries);
    // Why the document's text could not be read, shown above the fields.
    void setReason(const QString &reason);
    // The same document stored before for this recipient: the dialog says
    // when and where, and OK stores it again only once the clerk has ticked
    // the choice to send it again.
    void setStoredCopies(const QList<StoredCopy> &copies);
    bool hasStoredCopies() const { return !m_storedCopies.isEmpty(); }
    bool sendAgain() const;
    // The answer could not be taken (the registry refused it): the clerk answers again.
    void answerAgain();

    // The symbol as stored: an entry's text before its TAB, trimmed.
    QString symbolText() const;
    QString addressText() const;
    QString descriptionText() const;
    bool keepInFront() const { return m_keepInFront; }
    bool hasViewer() const { return m_viewer != nullptr; }
    TFormKlientEdit *registryEditor() const;

    QComboBox *ComboBox1 = nullptr; // the symbol
    QLineEdit *Edit2 = nullptr;     // the address
    QPlainTextEdit *Memo1 = nullptr; // the customer's description
    QPushButton *BitBtn1 = nullptr; // OK
    QPushButton *BitBtn2 = nullptr; // &Pomiń
    QPushButton *BitBtn3 = nullptr; // &Anuluj
    QPushButton *SpeedButton1 = nullptr;
    QLabel *LabelReason = nullptr;
    QLabel *LabelStoredCopies = nullptr;
    QCheckBox *CheckSendAgain = nullptr;

protected:
    void showEvent(QShowEvent *event) override;     // FormShow
    void changeEvent(QEvent *event) override;       // FormDeactivate
    void closeEvent(QCloseEvent *event) override;   // FormCloseQuery

private:
    void createViewer();
    void Edit1Change();
    void BitBtn1Click(Answer answer);
    void SpeedButton1Click();
    bool closeRegistry();
    void registryClosed();

    platform::WindowHandle m_generator;
    RegistryOpener m_openRegistry;
    bool m_keepInFront = true;
    bool m_answered = false;
    QPointer<TFormKlientEdit> m_registry;
    QList<CustomerEntry> m_entries;
    QList<StoredCopy> m_storedCopies;
    QVBoxLayout *m_lower = nullptr;
    QPdfDocument *m_document = nullptr;
    QPdfView *m_viewer = nullptr;
};

} // namespace quillor::client
