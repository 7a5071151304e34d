#pragma once

// A workstation ready for a generator run: a real database with profiles, a
// protocol server naming it, the source folder, and the clerk's login
// answered. Also used by the generator benchmark.

#include "ClientFixture.h"
#include "RoadRun.h"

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
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVariant>

#include <memory>

namespace quillor::test {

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

    // A profile row; the columns not given keep the table's defaults (RoadRun.h).
    int addProfile(const QString &name, const QMap<QString, QVariant> &columns = {})
    {
        return test::addProfile(db.db(), name, columns);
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
    std::unique_ptr<client::TFormGenerator> start(platform::Clock &clock = platform::Clock::system())
    {
        answerLogin();
        auto generator = std::make_unique<client::TFormGenerator>(nullptr, clock);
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

    int count(const QString &sql) { return test::countRows(db.db(), sql); }
};

} // namespace quillor::test
