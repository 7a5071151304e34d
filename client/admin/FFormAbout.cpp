#include "client/admin/FFormAbout.h"

#include "common/InstallSettings.h"
#include "common/platform/Shell.h"
#include "common/platform/TempFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace quillor::client {

namespace {

QLabel *linkLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
    label->setObjectName(name);
    label->setCursor(Qt::PointingHandCursor);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return label;
}

} // namespace

TFormAbout::TFormAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("O programie"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    QPalette background = palette();
    QLinearGradient gradient(0, 0, 0, 420);
    gradient.setColorAt(0, QColor(0xF4, 0xF8, 0xF0));
    gradient.setColorAt(1, QColor(0xC8, 0xDC, 0xB4));
    background.setBrush(QPalette::Window, gradient);
    setPalette(background);
    setAutoFillBackground(true);

    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("RichEdit1"));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setOpenLinks(false);

    m_maker = linkLabel(this, QStringLiteral("LabelMaker"), QStringLiteral("Orvane"));
    m_form = linkLabel(this, QStringLiteral("LabelForm"),
                       QStringLiteral("Wzór akceptacji Odbiorcy elektronicznej faktury VAT"));
    // Without an address in the installation's settings there is nothing to open.
    m_maker->setEnabled(!InstallSettings::value(InstallSettings::MakerUrl).isEmpty());
    connect(m_maker, &QLabel::linkActivated, this, &TFormAbout::LabelMakerClick);
    connect(m_form, &QLabel::linkActivated, this, &TFormAbout::LabelFormClick);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("BitBtn1"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *links = new QHBoxLayout;
    links->addWidget(m_maker);
    links->addStretch();
    links->addWidget(m_form);
    links->addStretch();
    links->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addLayout(links);
    resize(640, 420);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormAbout::showEvent(QShowEvent *event)
{
    QFile about(QStringLiteral(":/ABOUT"));
    if (about.open(QIODevice::ReadOnly))
        m_text->setHtml(QString::fromUtf8(about.readAll()));
    QDialog::showEvent(event);
}

void TFormAbout::LabelMakerClick()
{
    const QString url = InstallSettings::value(InstallSettings::MakerUrl);
    if (!url.isEmpty())
        platform::shellOpen(url);
}

void TFormAbout::LabelFormClick()
{
    // A failure to write or open the form ends the action without a message.
    const QString path = WriteAcceptanceForm();
    if (!path.isEmpty())
        platform::shellOpen(path);
}

QString WriteAcceptanceForm()
{
    const QString folder = platform::tempFolder();
    if (folder.isEmpty())
        return {};
    QFile form(QStringLiteral(":/WZORAKC"));
    if (!form.open(QIODevice::ReadOnly))
        return {};
    const QString path = folder + QStringLiteral("WzórAkceptacji.pdf");
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(form.readAll()) < 0 || !out.commit())
        return {};
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace quillor::client
