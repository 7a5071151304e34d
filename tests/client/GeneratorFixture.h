#pragma once

// A workstation ready for a generator run: a real database with profiles, a
// protocol server naming it, the source folder, and the clerk's login
// answered. Also used by the generator benchmark.

#include "ClientFixture.h"

#include "client/generator/FFormGenerator.h"
#include "client/startup/FDM.h"
#include "client/startup/FFormLogin.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/protocol/ServiceServer.h"
#include "common/text/Cp1250.h"
#include "tests/common/protocol/FakeBackend.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestDatabase.h"

#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QMap>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTest>
#include <QVariant>

#include <memory>

namespace quillor::test {

// One PDF with a page for each text; lines break at "\n". DejaVu Sans, so
// the Polish letters are real glyphs with their Unicode meaning.
inline bool writePdf(const QString &path, const QStringList &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        int y = 60;
        for (const QString &line : pages[i].split(u'\n')) {
            painter.drawText(50, y, line);
            y += 18;
        }
    }
    return painter.end();
}

// An invoice page the default profile reads: the symbol after
// "NUMER IDENTYF.:" and the first address of the text; an empty one leaves
// its line out.
inline QString invoicePage(const QString &number, const QString &symbol, const QString &address)
{
    QString page = QStringLiteral("FAKTURA VAT nr %1\nSprzedawca: Hurtownia Żółw Sp. z o.o., ul. Łąkowa 5, Łódź\n"
                                  "Nabywca: Przedsiębiorstwo Ślusarskie „Źdźbło”\n")
                       .arg(number);
    if (!symbol.isEmpty())
        page += QStringLiteral("NUMER IDENTYF.: %1\n").arg(symbol);
    if (!address.isEmpty())
        page += QStringLiteral("Adres do korespondencji: %1\n").arg(address);
    return page + QStringLiteral("Razem do zapłaty: 1 234,56 zł");
}

class GeneratorFixture
{
public:
    ClientFixture ws;
    TestDatabase db;
    FakeBackend backend;
    std::unique_ptr<protocol::ServiceServer> server;

    GeneratorFixture()
    {
        backend.params[0] = db.path();
        backend.params[1] = QStringLiteral("SYSDBA");
        backend.params[2] = QStringLiteral("masterkey");
        server = std::make_unique<protocol::ServiceServer>(backend);
        server->startListening("0");
        QDir().mkpath(sourceFolder());
        setSigner(QStringLiteral("/bin/true"));
    }

    QString sourceFolder() const { return ws.path(QStringLiteral("źródło")); }
    QString workFolder() const { return ws.workFolder(); }
    QString source(const QString &name) const { return sourceFolder() + u'/' + name; }
    QString work(const QString &name) const { return workFolder() + u'/' + name; }

    void setSigner(const QString &signer)
    {
        ws.writeFile(QStringLiteral("quillor-client.ini"),
                     toCp1250(QStringLiteral("QuillorServer=127.0.0.1:%1\r\nSmartSign=%2\r\nSourceDir=%3\r\n")
                                  .arg(server->serverPort())
                                  .arg(signer, sourceFolder())));
    }

    // A profile row; the columns not given keep the table's defaults. The
    // default profile reads the symbol after "NUMER IDENTYF.:" and the first
    // address, and does nothing with what it cannot mail.
    int addProfile(const QString &name, QMap<QString, QVariant> columns = {})
    {
        const QMap<QString, QVariant> defaults{{"MAILINDOCMAIL", 1},    {"MAILINDOCPOSITION", 1},
                                               {"KLNTINDOC", 1},        {"KLNTINDOCPOSITION", 1},
                                               {"KLNTINDOCSLOWO", "NUMER IDENTYF.:"}, {"DOAFTER", 4},
                                               {"ALLINONE", 0},         {"ILESTRON", 1}};
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            if (!columns.contains(it.key()))
                columns.insert(it.key(), it.value());
        QStringList names{QStringLiteral("NAZWA")};
        QStringList params{QStringLiteral(":NAZWA")};
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            names << it.key();
            params << u':' + it.key();
        }
        db::Transaction tr(db.db());
        tr.start();
        db::Query insert(tr, QStringLiteral("insert into ED_CONFIG (%1) values (%2) returning SYSID")
                                 .arg(names.join(u','), params.join(u',')));
        insert.param(QStringLiteral("NAZWA")).setText(name);
        for (auto it = columns.begin(); it != columns.end(); ++it) {
            if (it.value().typeId() == QMetaType::QByteArray)
                insert.param(it.key()).setBytes(it.value().toByteArray());
            else if (it.value().typeId() == QMetaType::Int)
                insert.param(it.key()).setInt(it.value().toInt());
            else
                insert.param(it.key()).setText(it.value().toString());
        }
        insert.execute();
        insert.next();
        const int id = static_cast<int>(insert.field(0).toInt());
        insert.close();
        tr.commit();
        return id;
    }

    // Answers the login as the administrator when the dialog comes up.
    static void answerLogin()
    {
        whenShown<client::TFormLogin>([](client::TFormLogin *dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit *>("Nazwa"), QStringLiteral("ADMINISTRATOR"));
            QTest::keyClicks(dialog->findChild<QLineEdit *>("Haslo"), TestDatabase::adminPassword());
            QTest::mouseClick(dialog->findChild<QPushButton *>("BitBtn1"), Qt::LeftButton);
        });
    }

    // The generator on its Start page, logged in and shown.
    std::unique_ptr<client::TFormGenerator> start()
    {
        answerLogin();
        auto generator = std::make_unique<client::TFormGenerator>();
        generator->FormCreate();
        if (!QTest::qWaitFor([&] { return generator->isReady() && generator->isVisible(); }, 30000))
            qWarning("the generator did not come up");
        return generator;
    }

    // Chooses the profile by name, types the description and presses "Dalej".
    static bool begin(client::TFormGenerator &generator, const QString &profile, const QString &description)
    {
        auto *profiles = generator.findChild<QComboBox *>("ComboProfile");
        const int index = profiles->findText(profile);
        if (index < 0)
            return false;
        profiles->setCurrentIndex(index);
        generator.findChild<QLineEdit *>("Edit1")->setText(description);
        auto *next = generator.findChild<QPushButton *>("BitBtn1");
        if (!next->isEnabled())
            return false;
        QTest::mouseClick(next, Qt::LeftButton);
        return true;
    }

    // Signs every document of the run as the signing application would.
    void signAll(const client::TFormGenerator &generator, const QByteArray &signature = "SIG")
    {
        for (const QString &name : generator.documents())
            ws.writeFile(QStringLiteral("data/Quillor/Sign/") + name + QStringLiteral(".sig"), signature + name.toUtf8());
    }

    int count(const QString &sql)
    {
        db::Transaction tr(db.db());
        tr.start();
        db::Query q(tr, sql);
        q.execute();
        const int n = q.next() ? static_cast<int>(q.field(0).toInt()) : -1;
        q.close();
        tr.commit();
        return n;
    }
};

} // namespace quillor::test
