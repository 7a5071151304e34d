#pragma once

// The administrator module: the users of the workstation program, their
// active flag and the reset of a password to the initial one.

#include <QDialog>

class QAction;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableView;

namespace quillor::client {

class DataSetModel;
class RecordNavigator;
class TDM;

// Works in the data module's shared transaction: "Zapisz i zamknij" commits
// it keeping it open, every other way of closing rolls it back.
class TFormUsers : public QDialog
{
    Q_OBJECT
public:
    // Takes the owner window's position and size; shown with exec().
    explicit TFormUsers(TDM &dm, QWidget *owner = nullptr);

    void done(int result) override; // FormClose

protected:
    void showEvent(QShowEvent *event) override; // FormShow

private:
    void FormCreate(QWidget *owner);
    void N1Click(); // "Pokaż także nieaktywnych"
    void N2Click(); // "Przywróć hasło inicjalne"
    void resetPassword(bool freshUser);
    bool QUsersBeforePost();
    bool QUsersBeforeDelete();
    void updateMenu();

    TDM &m_dm;
    bool m_shown = false;
    DataSetModel *QUsers = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QTableView *DBGrid1 = nullptr;
    RecordNavigator *DBNavigator1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Zapisz i zamknij"
    QPushButton *BitBtn2 = nullptr; // "Anuluj"
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
};

} // namespace quillor::client
