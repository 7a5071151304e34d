#include "client/signing/SecretWindow.h"

#include "common/ui/Placement.h"

#include <openssl/crypto.h>

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillor::sign {

TFormSecret::TFormSecret(const QString &prompt, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSecret"));
    setWindowTitle(QStringLiteral("Podpis elektroniczny"));
    auto *label = new QLabel(prompt.trimmed(), this);
    label->setObjectName(QStringLiteral("Prompt"));
    Secret = new QLineEdit(this);
    Secret->setObjectName(QStringLiteral("Secret"));
    Secret->setEchoMode(QLineEdit::Password);
    // Nothing typed here may land in a clipboard or an input method's memory.
    Secret->setAttribute(Qt::WA_InputMethodEnabled, false);
    Secret->setContextMenuPolicy(Qt::NoContextMenu);
    QDialogButtonBox *buttons = okCancelButtons(this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(Secret);
    layout->addWidget(buttons);
    resize(qMax(360, sizeHint().width()), sizeHint().height());
    ui::centreOnScreen(this);
}

QDialogButtonBox *okCancelButtons(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(dialog);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("BitBtn2"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

SecretPrompt windowPrompt(QWidget *parent)
{
    return [parent](const QString &prompt, Secret *secret, QString *failure) {
        TFormSecret window(prompt, parent);
        const bool given = window.exec() == QDialog::Accepted;
        if (given) {
            QByteArray typed = window.Secret->text().toUtf8();
            secret->bytes.assign(typed.constData(), size_t(typed.size()));
            OPENSSL_cleanse(typed.data(), size_t(typed.size()));
        } else {
            *failure = QStringLiteral("Nie podano PIN-u ani hasła: nic nie zostało podpisane.");
        }
        window.Secret->clear();
        return given;
    };
}

} // namespace quillor::sign
