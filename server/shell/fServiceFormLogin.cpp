#include "server/shell/fServiceFormLogin.h"

#include "common/InstallSettings.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace quillor {

TServiceFormLogin::TServiceFormLogin(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
    , Label1(new QLabel(QStringLiteral("Podaj hasło do serwera Quillor"), this))
    , Edit1(new QLineEdit(this))
    , Button1(new QPushButton(QStringLiteral("OK"), this))
    , Button2(new QPushButton(QStringLiteral("Anuluj"), this))
{
    setObjectName(QStringLiteral("ServiceFormLogin"));
    setWindowTitle(QStringLiteral("Logowanie"));

    // The label and the field take the width the label's text needs in the
    // desktop's font, at least the designed 176 pixels; the buttons stand
    // right of them.
    const int left = std::max(176, Label1->sizeHint().width());
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 8, left, std::max(16, Label1->sizeHint().height()));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    Edit1->setGeometry(8, 32, left, 24);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(left + 16, 6, 75, 25);
    Button1->setDefault(true);
    Button1->setEnabled(false);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(left + 16, 36, 75, 25);
    setFixedSize(left + 99, 67);

    connect(Edit1, &QLineEdit::textChanged, this, &TServiceFormLogin::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
}

void TServiceFormLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TServiceFormLogin::FormShow()
{
    // The marker file lets the installer's own sessions skip typing the
    // default password; the value itself is a setting of the installation.
    if (QFileInfo::exists(QStringLiteral("bozon")))
        Edit1->setText(InstallSettings::value(InstallSettings::DefaultDbPassword));
    Edit1Change();
}

void TServiceFormLogin::Edit1Change()
{
    Button1->setEnabled(Edit1->text().size() > 2);
}

QPoint CentredOver(const QRect &outer, const QSize &inner)
{
    // nearbyint rounds halves to even in the default rounding mode.
    const auto half = [](int difference) { return static_cast<int>(std::nearbyint(difference / 2.0)); };
    return {outer.left() + half(outer.width() - inner.width()),
            outer.top() + half(outer.height() - inner.height())};
}

} // namespace quillor
