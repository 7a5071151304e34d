#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace quillor::client {

class TDM;

// The three things a workstation needs: where the server listens, where the
// PDF printer saves, where the signing application is.
class TFormConfig : public QDialog
{
    Q_OBJECT
public:
    explicit TFormConfig(QWidget *parent = nullptr);

    QLineEdit *Adres = nullptr;
    QSpinBox *Port = nullptr;
    QLineEdit *Folder = nullptr;
    QLineEdit *SmartSign = nullptr;
    // Where the programs are installed, and so the project's own signing
    // application; tests name a folder of their own.
    QString ProgramFolder;

    // The port as text; one that is no TCP port leaves the field as it is.
    void setPortText(const QString &port);
    // The signing application in use; when it names no file, the project's
    // own one beside the programs is offered in its place, if it is there.
    void setSignerPath(const QString &path);

    void done(int result) override; // the checks of OK

private:
    void chooseFolder();
    void chooseSigner();
};

// A read-only path field and the button that alone fills it, in one row.
QWidget *pathRow(QWidget *parent, const QString &name, QLineEdit **edit, QPushButton **button);

// The project's own signing application in that folder, or empty when it
// is not installed there.
QString bundledSignerPath(const QString &programFolder);

// The settings file's eight lines for these values.
QStringList settingsFileLines(const QString &host, int port, const QString &signer, const QString &sourceFolder);

// The settings routine of the start-up: the dialog filled with the server
// address in use and the data module's folders (the module is made first when
// the caller has none yet); OK writes the settings file and starts the program anew;
// every way ends the program.
void RunSettingsDialog(std::unique_ptr<TDM> &module, const QString &host, const QString &port);

} // namespace quillor::client
