// The completion dialog and the registry editor it opens both stay in front
// of the program's other windows; under a real window manager the editor
// must keep the focus while it is open, and give it back when it closes. The
// signing tool's summary is a real box on "Podpisanie", answered before
// "Koniec" shows.

#include "tests/client/ClientFixture.h"
#include "tests/client/GeneratorFixture.h"
#include "tests/client/road/RoadFixture.h"

#include "client/admin/FFormKlientEdit.h"
#include "client/generator/FFormGenHand.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTest>
#include <QWindow>

using namespace quillor;
using client::TFormGenHand;
using client::TFormKlientEdit;

class TestStayInFront : public QObject
{
    Q_OBJECT

private slots:
    void theRegistryEditorKeepsTheFrontWhileOpen()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        test::ClientFixture ws;
        test::TestDatabase db;
        test::addCustomer(db.db(), "NOWAK", "ewa@nowak.pl", "Ewa Nowak");
        platform::MessageWindow generator;
        TFormGenHand dialog(generator.handle(), nullptr,
                            [&](QWidget *owner) { return TFormKlientEdit::showInFront(db.db(), owner); });
        dialog.setFound({}, QStringLiteral("ewa@nowak.pl"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        QTest::mouseClick(dialog.SpeedButton1, Qt::LeftButton);
        QPointer<TFormKlientEdit> editor = dialog.registryEditor();
        QVERIFY(editor);
        QVERIFY(QTest::qWaitForWindowActive(editor));
        // Two windows that each take the front back when they lose it
        // would pass the focus to and fro without end.
        QStringList focused;
        // The watch ends with this test: the list it fills does.
        QObject watch;
        connect(qApp, &QGuiApplication::focusWindowChanged, &watch,
                [&](QWindow *w) { focused << (w ? w->objectName() : QStringLiteral("none")); });
        QTest::qWait(1500);
        focused.removeAll(QStringLiteral("FormKlientEditWindow"));
        QCOMPARE(focused, QStringList());
        QVERIFY(editor->isActiveWindow());
        if (const QString shots = qEnvironmentVariable("QUILLOR_SHOTS"); !shots.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/stayinfront.png"));

        editor->reject();
        QTRY_VERIFY(!editor);
        QTRY_VERIFY(dialog.isActiveWindow());
        focused.clear();
        QTest::qWait(500);
        focused.removeAll(QStringLiteral("FormGenHandWindow"));
        QCOMPARE(focused, QStringList());
    }

    void theSignersSummaryIsAnsweredBeforeTheEnd()
    {
        test::GeneratorFixture f;
        const QString signer = f.ws.path("podpis/quillor-sign");
        QDir().mkpath(QFileInfo(signer).path());
        test::writeFile(f.ws.path("podpis/quillor-sign.ini"), "Pkcs12=klucz.p12\r\n");
        test::writeFile(signer, "#!/bin/sh\nfor d in \"$SOURCE\"/*.pdf; do echo SIG > \"$SIGN/$(basename \"$d\").sig\"; done\n"
                                "echo 'Podpisywanie zakończone. Podpisano dokumentów: 2, Pominięto (już podpisane): 0'\n");
        QFile::setPermissions(signer, QFile::permissions(signer) | QFile::ExeOwner);
        qputenv("SOURCE", f.sourceFolder().toUtf8());
        qputenv("SIGN", f.work("Sign").toUtf8());
        f.setSigner(signer);
        f.addProfile("Faktury");
        test::writePdf(f.source("a.pdf"), {test::invoicePage("1", "KOWAL", "jan@kowal.pl")});
        test::writePdf(f.source("b.pdf"), {test::invoicePage("2", "NOWAK", "ewa@nowak.pl")});
        auto generator = f.start();
        QVERIFY(generator->isVisible());

        // The clerk reads every box that comes, as it stands on the screen.
        const QString shots = qEnvironmentVariable("QUILLOR_SHOTS");
        QStringList seen;
        bool boxOverTheEnd = false;
        bool reading = false;
        QTimer clerk;
        connect(&clerk, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || reading)
                return;
            const QScopedValueRollback busy(reading, true);
            boxOverTheEnd |= generator->currentPage() == client::TFormGenerator::PageKoniec;
            seen << QString::number(generator->currentPage()) + u' ' + box->text();
            QTest::qWait(300); // the box and the page under it, as the clerk sees them
            if (!shots.isEmpty())
                QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/podsumowanie.png"));
            box->defaultButton() ? box->defaultButton()->click() : box->accept();
        });
        clerk.start(50);
        QVERIFY(test::GeneratorFixture::begin(*generator, "Faktury", "Podpis"));
        QVERIFY(QTest::qWaitFor([&] { return generator->currentPage() == client::TFormGenerator::PageKoniec; }, 60000));
        QTest::qWait(500);
        clerk.stop();
        if (!shots.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/koniec.png"));
        QCOMPARE(seen, QStringList{QStringLiteral("%1 Podpisywanie zakończone. Podpisano dokumentów: 2, Pominięto (już "
                                                  "podpisane): 0")
                                       .arg(client::TFormGenerator::PagePodpisanie)});
        QVERIFY(!boxOverTheEnd);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.count("select count(*) from ED_DOCS"), 2);
        qunsetenv("SOURCE");
        qunsetenv("SIGN");
    }
};

QTEST_MAIN(TestStayInFront)
#include "tst_stayinfront.moc"
