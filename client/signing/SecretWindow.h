#pragma once

// The window in which the one who signs types a token's PIN or a key's
// password, for the signing tool started from the workstation and for the
// workstation's own test signature.

#include "client/signing/SignerKey.h"

#include <QDialog>

class QDialogButtonBox;
class QLineEdit;
class QWidget;

namespace quillor::sign {

class TFormSecret : public QDialog
{
    Q_OBJECT
public:
    explicit TFormSecret(const QString &prompt, QWidget *parent = nullptr);

    QLineEdit *Secret = nullptr;
};

// "OK" (BitBtn1, the default, accepting) and "Anuluj" (BitBtn2, rejecting)
// of a dialog of the signing setup.
QDialogButtonBox *okCancelButtons(QDialog *dialog);

// Asks in a TFormSecret; cancelling it is a failure that says so.
SecretPrompt windowPrompt(QWidget *parent = nullptr);

} // namespace quillor::sign
