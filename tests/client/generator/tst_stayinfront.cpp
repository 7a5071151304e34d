// The completion dialog and the registry editor it opens both stay in front
// of the program's other windows; under a real window manager the editor
// must keep the focus while it is open, and give it back when it closes.

#include "tests/client/ClientFixture.h"
#include "tests/client/road/RoadFixture.h"

#include "client/admin/FFormKlientEdit.h"
#include "client/generator/FFormGenHand.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QPushButton>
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
        connect(qApp, &QGuiApplication::focusWindowChanged, this,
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
};

QTEST_MAIN(TestStayInFront)
#include "tst_stayinfront.moc"
