#pragma once

// The archive browser: finds stored documents by date, package, customer or
// words of their text, shows one with its signature and delivery state, and
// saves its PDF with the signature file.

#include "client/browser/BrowseStatements.h"
#include "client/browser/DocumentFiles.h"
#include "common/db/Transaction.h"
#include "common/platform/Clock.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPdfDocument;
class QPdfView;
class QPushButton;
class QRadioButton;
class QTableView;
class QToolButton;

namespace quillor::client {

class StatementModel;

class TFormBrowseView : public QDialog
{
    Q_OBJECT
public:
    // The database is connected and logged in; the window reads it in one
    // read-only transaction for its whole life.
    // Its delays run on `clock`, which a test moves on by hand.
    explicit TFormBrowseView(db::Database &db, QWidget *parent = nullptr,
                             platform::Clock &clock = platform::Clock::system());
    // How long the selection waits before its document is loaded.
    int loadDelay() const { return Timer1.interval(); }
    ~TFormBrowseView() override; // FormDestroy

    void done(int result) override; // FormClose

signals:
    // A document has been loaded into the viewer (or found unusable).
    void documentShown(qint64 key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildSearchPanel(QWidget *panel);
    void RBClick();
    void pickToggled(PickList list, bool down);
    void BSzukajClick();
    void quickSearch();
    void textSearch();
    void openDocuments(const BrowseStatement &statement);
    void QPaczkiAfterScroll(const QModelIndex &current);
    void QDocsAfterScroll(const QModelIndex &current);
    void Timer1Timer();
    void BZapiszClick();
    void reloadViewer();

    void showDocument(qint64 key);
    void disposeViewer(const QString &note = QString());
    void selectFirstRow(QTableView *grid);
    QComboBox *pickList(PickList list) const;
    QToolButton *pickToggle(PickList list) const;

    db::Transaction m_trn;
    std::unique_ptr<StatementModel> QPaczki;
    std::unique_ptr<StatementModel> QDocs;
    ShownDocumentFiles m_files;
    PickFilter m_customerFilter; // of the last quick search, for the documents of each package
    qint64 m_waitingKey = -1;    // the document the delayed loading waits for
    QString m_shownName;         // the shown document's own file name
    QString m_saveFolder;        // where the clerk saved last
    platform::ClockTimer Timer1;
    platform::ClockTimer m_reloadTimer;

    QDateEdit *OdDnia = nullptr;
    QDateEdit *DoDnia = nullptr;
    QRadioButton *RBSzybkie = nullptr;
    QRadioButton *RBTekst = nullptr;
    QLabel *LPaczka = nullptr;
    QToolButton *SBPaczka = nullptr;
    QComboBox *CBPaczka = nullptr;
    QLabel *LKlient = nullptr;
    QToolButton *SBKlient = nullptr;
    QComboBox *CBKlient = nullptr;
    QLabel *LTekst = nullptr;
    QLineEdit *ETekst = nullptr;
    QPushButton *BSzukaj = nullptr;
    QPushButton *BZapisz = nullptr;
    QTableView *GridPaczki = nullptr;
    QTableView *GridDokumenty = nullptr;
    QWidget *PanelDokument = nullptr;
    QLabel *LBrakDokumentu = nullptr;
    QLabel *LDokument = nullptr;
    QLabel *LPodpis = nullptr;
    QLabel *LWysylka = nullptr;
    QPdfView *Viewer = nullptr;
    QPdfDocument *m_pdf = nullptr;
};

} // namespace quillor::client
