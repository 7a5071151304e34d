#pragma once

#include <QDialog>

class QLabel;
class QTextBrowser;

namespace quillor::client {

// The about box: what the system is and needs, the maker's link, and the form
// with which a customer accepts electronic invoices.
class TFormAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override; // FormShow

private:
    void LabelMakerClick();
    void LabelFormClick();

    QTextBrowser *m_text = nullptr;
    QLabel *m_maker = nullptr;
    QLabel *m_form = nullptr;
};

// Writes the acceptance form into the temporary folder as "WzórAkceptacji.pdf",
// replacing an earlier copy; the file's path, or empty when it could not be written.
QString WriteAcceptanceForm();

} // namespace quillor::client
