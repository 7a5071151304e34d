#pragma once

// The document profile wizard: the one place where the profiles that tell the
// generator how to read a kind of document are added, changed and deleted.

#include "client/admin/DocProfile.h"
#include "common/db/Transaction.h"

#include <QDialog>
#include <QPersistentModelIndex>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableView;

namespace quillor::db {
class Database;
}

namespace quillor::client {

class ProfileListModel;

// Five pages on one transaction of its own, started at creation: a deletion
// and a save each commit it, closing rolls back what is left. exec() gives
// Accepted only after "Zakończ" has saved the current profile.
class TFormWizDocProfile : public QDialog
{
    Q_OBJECT
public:
    // Opens on the profile with the key `chosen` (the first one when there is
    // no such profile).
    explicit TFormWizDocProfile(db::Database &db, QWidget *parent = nullptr, int chosen = 0);
    ~TFormWizDocProfile() override; // FormDestroy

    // Every way of closing but "Zakończ" asks first, unless a deletion has
    // just turned "Anuluj" into "Zamknij".
    void done(int result) override;

    enum Page { Default, IloscPlikow, CzyJestMail, TrescMaila, RunAfter };

    // The profile to be chosen where the wizard was opened from: the one
    // saved, or else the stored one that was current when it closed; 0 for
    // none.
    int chosenProfile() const;

private:
    void FormCreate(int chosen);
    QWidget *buildDefaultPage();
    QWidget *buildIloscPlikowPage();
    QWidget *buildCzyJestMailPage();
    QWidget *buildTrescMailaPage();
    QWidget *buildRunAfterPage();

    void BtnDodajClick();
    void BtnSkasujClick();
    void BtnDalejClick();
    void BtnWsteczClick();
    void BtnZakonczClick();
    void BtnPokazClick();
    void BtnZnakWodnyClick();
    void BtnFolderClick();
    void BtnProgramClick();
    // The current entry changed or was edited: the memo, "Dalej" and "Skasuj".
    void DSProfilesDataChange();
    void currentEntryChanged(const QModelIndex &current, const QModelIndex &previous);
    void DBMemo1Change();
    // What the choices of the pages enable.
    void RadioChange();

    void showPage(Page page);
    // The checks of a page left with "Dalej" (or saved), in their order; the
    // first failure shows its message and moves the focus.
    bool checkPage(Page page);
    // False when a stored profile could not be read: the pages are then not
    // filled, so nothing of another profile or of the defaults is saved over it.
    bool fillPages(const ProfileEntry &entry);
    void fillFromProfile(const DocProfile &profile);
    void setNewProfileDefaults();
    DocProfile valuesFromPages() const;
    void saveWatermark(int key);
    // Whether the profile will have a watermark once saved, and, when it will
    // not, the clerk's answer to the question (asked once for the entry).
    bool keepsWatermark() const;
    bool confirmNoWatermark();
    QString tempWatermarkPath() const;

    db::Transaction m_trn;
    ProfileListModel *m_model = nullptr;
    QPersistentModelIndex m_editEntry;   // the entry added or changed and not yet posted
    QPersistentModelIndex m_filledEntry; // the entry the later pages show
    int m_profileKey = 0;                // its key; 0 for a new profile
    bool m_newWatermark = false;         // a watermark file was chosen to be stored
    bool m_storedWatermark = false;      // the stored profile has a watermark
    bool m_noWatermarkAnswered = false;  // saving without one was agreed to
    bool m_saved = false;
    int m_savedKey = 0;
    qint64 m_tempNumber = 0;

    QStackedWidget *Notebook1 = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_finish = nullptr;

    // Default
    QTableView *DBGrid1 = nullptr;
    QPlainTextEdit *DBMemo1 = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_delete = nullptr;
    // IloscPlikow
    QButtonGroup *m_files = nullptr; // items 0, 1
    QButtonGroup *m_pages = nullptr; // items 0, 1, 2
    QSpinBox *m_pageCount = nullptr;
    QLineEdit *m_firstPageText = nullptr;
    // CzyJestMail
    QButtonGroup *m_mail = nullptr;    // ids: MAILINDOC
    QButtonGroup *m_mailSub = nullptr; // ids: MAILINDOCMAIL
    QAbstractButton *m_mailNth = nullptr;
    QAbstractButton *m_mailPhrase = nullptr;
    QComboBox *m_mailNthList = nullptr;
    QComboBox *m_mailPhraseList = nullptr;
    QLineEdit *m_mailPhraseText = nullptr;
    QButtonGroup *m_symbol = nullptr; // ids: KLNTINDOC
    QComboBox *m_symbolList = nullptr;
    QLineEdit *m_symbolText = nullptr;
    // TrescMaila
    QPlainTextEdit *m_mailBody = nullptr;
    QLineEdit *m_watermark = nullptr;
    QCheckBox *m_removeWatermark = nullptr;
    // RunAfter
    QButtonGroup *m_runAfter = nullptr; // ids: DOAFTER
    QCheckBox *m_defaultPrinter = nullptr;
    QLineEdit *m_folder = nullptr;
    QPushButton *m_folderButton = nullptr;
    QGroupBox *m_ftpGroup = nullptr;
    QLineEdit *m_ftpHost = nullptr;
    QLineEdit *m_ftpUser = nullptr;
    QLineEdit *m_ftpPassword = nullptr;
    QLineEdit *m_program = nullptr;
    QPushButton *m_programButton = nullptr;
};

} // namespace quillor::client
