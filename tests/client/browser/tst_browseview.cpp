/*
 * Drives the statement browser on an archive that the test fills, and checks what it lists, loads,
 * saves and reports. A test stores its rows, then calls open(), which commits them and builds the
 * window, then search(), after which the two grids are read as lists of text. The selected
 * document is loaded after a delay on m_clock, so nothing is shown until a test moves that clock,
 * by waitShown() or directly. Rows added after open() would not be committed by these helpers.
 */
#include "tests/client/BrowseArchive.h"
#include "tests/client/ClientFixture.h"
#include "tests/client/TestSigner.h"

#include "client/browser/StatementModel.h"
#include "client/browser/fFormBrowseView.h"
#include "tests/support/BoxRecorder.h"
#include "tests/support/ModalDriver.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualClock.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace quillor;
using client::TFormBrowseView;

namespace {

// Reads the display texts of the rows the model holds at the moment, in their order, so one
// comparison covers content, count and sorting. Rows a model has yet to fetch are not in it.
QStringList column(const QTableView *grid, int c)
{
    QStringList texts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        texts << grid->model()->index(row, c).data().toString();
    return texts;
}

// Typed as a clerk types, one key at a time, so the field's own handling runs
// (QTest's key clicks cannot carry letters outside Latin-1).
void type(QWidget *field, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

} // namespace

// init() makes a new workspace and archive for each test, while m_clock and m_pdf last for the
// whole run, so the clock's time carries on from one test to the next.
class TestBrowseView : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::ClientFixture> m_ws;
    test::VirtualClock m_clock; // the browser's delays pass only when a test moves it
    std::unique_ptr<test::BrowseArchive> m_archive;
    std::unique_ptr<TFormBrowseView> m_view;
    QByteArray m_pdf;

    // Stops the whole run when no child has both this name and this type, so callers use the
    // pointer unchecked. Where a missing child is a valid result, as with the viewer of an
    // unreadable document, the tests ask findChild() directly.
    template <class T>
    T *child(const char *name) const
    {
        T *w = m_view->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }
    QTableView *packages() const { return child<QTableView>("GridPaczki"); }
    QTableView *documents() const { return child<QTableView>("GridDokumenty"); }
    // The search is finished when the click returns: callers read the grids right after it,
    // without waiting.
    void search() const { QTest::mouseClick(child<QPushButton>("BSzukaj"), Qt::LeftButton); }

    TFormBrowseView &open()
    {
        m_archive->commit();
        m_view = std::make_unique<TFormBrowseView>(m_archive->tdb.db(), nullptr, m_clock);
        m_view->show();
        return *m_view;
    }

    // Waits until the delayed loading has shown a document, the clock moving
    // on a tenth of a second at each look.
    bool waitShown(int ms = 3000)
    {
        // Counts from this call on, so a document shown earlier does not satisfy it; call it after
        // the search or the move that starts the delay. ms limits real time, while each look adds
        // 100 ms to the virtual clock: a delay of 1000 ms passes in ten looks, one of 300 ms in
        // three.
        QSignalSpy shown(m_view.get(), &TFormBrowseView::documentShown);
        return QTest::qWaitFor([&] {
            m_clock.advance(100);
            return !shown.isEmpty();
        }, ms);
    }

    void textMode(const QString &text) const
    {
        child<QRadioButton>("RBTekst")->click();
        auto *field = child<QLineEdit>("ETekst");
        field->clear();
        type(field, text);
    }

    void saveAs(const QString &path) const
    {
        test::whenShown<QFileDialog>([path](QFileDialog *dialog) {
            dialog->selectFile(path);
            // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
            // still ends in the file dialog's version.
            static_cast<QDialog *>(dialog)->accept(); // the dialog's own checks run
        });
        QTest::mouseClick(child<QPushButton>("BZapisz"), Qt::LeftButton);
    }

private slots:
    // Built once and shared, as no test changes it. Both lines stand on one page, which the resize
    // test relies on when it expects a page count of 1.
    void initTestCase() { m_pdf = test::makePdf({QStringLiteral("Faktura VAT nr 12/2026"), QStringLiteral("Zażółć gęślą jaźń")}); }

    void init()
    {
        m_ws = std::make_unique<test::ClientFixture>();
        // Points the install settings into the workspace before the window is built. A test that
        // needs settings writes the file before open(), as the signature test does.
        qputenv("QUILLOR_INSTALL_INI", m_ws->path("quillor-install.ini").toLocal8Bit());
        m_archive = std::make_unique<test::BrowseArchive>();
    }

    void cleanup()
    {
        // The window goes first, as it works on the archive's database, and the archive before the
        // workspace. The variable is process-wide, so it is removed rather than left to the next
        // test.
        m_view.reset();
        m_archive.reset();
        m_ws.reset();
        qunsetenv("QUILLOR_INSTALL_INI");
    }

    void startsAsTheClerkExpects()
    {
        TFormBrowseView &view = open();
        QCOMPARE(view.windowTitle(), QStringLiteral("Przeglądarka Quillorów"));
        QCOMPARE(view.minimumSize(), QSize(490, 490));
        QVERIFY(view.windowFlags() & Qt::WindowMaximizeButtonHint);
        QCOMPARE(child<QDateEdit>("OdDnia")->date(), QDate::currentDate().addDays(-31));
        QCOMPARE(child<QDateEdit>("DoDnia")->date(), QDate::currentDate());
        QVERIFY(child<QRadioButton>("RBSzybkie")->isChecked());
        QVERIFY(!child<QLineEdit>("ETekst")->isEnabled());
        QVERIFY(!child<QPushButton>("BZapisz")->isEnabled());
        QCOMPARE(child<QLabel>("LBrakDokumentu")->text(), QStringLiteral("Brak dokumentu"));
        QCOMPARE(child<QToolButton>("SBPaczka")->toolTip(), QStringLiteral("Wybierz dokładnie"));

        child<QRadioButton>("RBTekst")->click();
        QVERIFY(child<QLineEdit>("ETekst")->isEnabled() && child<QLabel>("LTekst")->isEnabled());
        for (const char *name : {"CBPaczka", "SBPaczka", "LPaczka", "CBKlient", "SBKlient", "LKlient"})
            QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
        QVERIFY(child<QDateEdit>("OdDnia")->isEnabled());
        type(child<QLineEdit>("ETekst"), QStringLiteral("łódź o'neil"));
        QCOMPARE(child<QLineEdit>("ETekst")->text(), QStringLiteral("ŁÓDŹ O'NEIL"));
    }

    // Packages with a document in the range, newest package first, whatever
    // the dates of the packages themselves.
    void quickSearchListsPackagesOfTheRangeNewestFirst()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 k = m_archive->customer("KOWAL", "biuro@kowal.pl");
        // With the default range of 31 days: this package is 45 days old but its document 2, so it
        // is listed; the third has a document 60 days old and is left out; the one without
        // documents is left out though it is from today. Sorting by package date then puts the
        // 3-day-old one ahead.
        const qint64 old = m_archive->package("Faktury listopad", now.addDays(-45));
        const qint64 recent = m_archive->package("Faktury grudzień", now.addDays(-3));
        const qint64 outside = m_archive->package("Faktury październik", now.addDays(-70));
        m_archive->package("Pusta paczka", now);
        m_archive->document(old, k, "a", m_pdf, {}, now.addDays(-2)); // stored late: inside the range
        m_archive->document(recent, k, "b", m_pdf, {}, now);
        m_archive->document(outside, k, "c", m_pdf, {}, now.addDays(-60));
        open();
        search();
        QCOMPARE(column(packages(), 1), (QStringList{"Faktury grudzień", "Faktury listopad"}));
        QCOMPARE(packages()->currentIndex().row(), 0);
        // The address shown is the one stored with the document, here the archive's default, not
        // the one in the customer's record.
        QCOMPARE(column(documents(), 0), QStringList{"KOWAL biuro@example.pl"});

        // Both ends on the same day still find a document stored at the present hour, so the last
        // day counts in full and not just its midnight.
        child<QDateEdit>("OdDnia")->setDate(now.date().addDays(-60));
        child<QDateEdit>("DoDnia")->setDate(now.date().addDays(-60));
        search();
        QCOMPARE(column(packages(), 1), QStringList{"Faktury październik"});
    }

    void pickListsFilterByKeyOrByText()
    {
        const qint64 k = m_archive->customer("KOWAL", "biuro@kowal.pl");
        const qint64 n = m_archive->customer("NOWAK", "nowak@poczta.pl");
        const qint64 a = m_archive->package("Faktury grudzień");
        const qint64 b = m_archive->package("Faktury korekty");
        for (int i = 0; i < 45; ++i)
            m_archive->package(QStringLiteral("Zestaw %1").arg(i));
        m_archive->document(a, k, "a", m_pdf, {});
        m_archive->document(a, n, "b", m_pdf, {});
        m_archive->document(b, n, "c", m_pdf, {});
        open();
        auto *toggle = child<QToolButton>("SBPaczka");
        auto *list = child<QComboBox>("CBPaczka");

        // Down without a pick: no package condition.
        list->setEditText("faktury");
        // The click turns the typed text into a list of matching packages, found whatever the
        // case: "faktury" gives the two made above and none of the 45.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(toggle->isChecked());
        QVERIFY(!list->isEditable());
        QCOMPARE(list->count(), 2);
        QVERIFY(list->itemText(0).endsWith(" Faktury korekty") || list->itemText(0).endsWith(" Faktury grudzień"));
        QCOMPARE(list->currentIndex(), -1);
        search();
        QCOMPARE(packages()->model()->rowCount(), 2);

        list->setCurrentIndex(list->findText(" Faktury korekty", Qt::MatchEndsWith));
        search();
        QCOMPARE(column(packages(), 1), QStringList{"Faktury korekty"});

        // Released: free typing again, the text a pattern.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(list->isEditable());
        QCOMPARE(list->currentText(), QString());
        list->setEditText("grudz");
        search();
        QCOMPARE(column(packages(), 1), QStringList{"Faktury grudzień"});

        // Nothing matches: the toggle pops up and the text stays.
        list->setEditText("brak takiej");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!toggle->isChecked());
        QVERIFY(list->isEditable());
        QCOMPARE(list->currentText(), QStringLiteral("brak takiej"));

        // At most 40 items.
        list->setEditText("zestaw");
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(list->count(), 40);
        QTest::mouseClick(toggle, Qt::LeftButton);

        // A customer picked exactly narrows the packages and their documents.
        auto *customerToggle = child<QToolButton>("SBKlient");
        auto *customers = child<QComboBox>("CBKlient");
        customers->setEditText("kowal");
        QTest::mouseClick(customerToggle, Qt::LeftButton);
        QCOMPARE(customers->count(), 1);
        QCOMPARE(customers->itemText(0), QStringLiteral("KOWAL biuro@kowal.pl"));
        // The picked customer has a document in the first package alone, so the second drops out,
        // and the other customer's document in the first is hidden as well.
        customers->setCurrentIndex(0);
        search();
        QCOMPARE(column(packages(), 1), QStringList{"Faktury grudzień"});
        QCOMPARE(column(documents(), 0), QStringList{"KOWAL biuro@example.pl"});
    }

    // The symbol and the address run together, so a text across their meeting
    // matches; the typed quote is a character, not the end of a literal.
    void customerTextMatchesSymbolAndAddressTogether_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("customers");
        // The match runs over the two joined without the blank the list shows: KOWAL and biuro
        // give KOWALBIURO in upper case, which holds ALBIURO.
        QTest::newRow("across the meeting") << "alBIURO" << QStringList{"KOWAL biuro@kowal.pl"};
        QTest::newRow("address only") << "poczta.pl" << QStringList{"O'BRIEN obrien@poczta.pl"};
        QTest::newRow("quote") << "o'bri" << QStringList{"O'BRIEN obrien@poczta.pl"};
        QTest::newRow("quote alone") << "'" << QStringList{"O'BRIEN obrien@poczta.pl"};
        // Would hold for the whole table if it became part of the statement; as plain text it
        // occurs in neither customer.
        QTest::newRow("no such") << "') or (1=1" << QStringList{};
        // The clerk's "%" and "_" are characters to find, not wildcards.
        QTest::newRow("percent") << "%" << QStringList{};
        // As a wildcard the underscore would stand for the quote and find O'BRIEN, so an empty
        // result shows it was taken literally.
        QTest::newRow("underscore for the quote") << "o_bri" << QStringList{};
        QTest::newRow("escape character") << "\\" << QStringList{};
    }

    void customerTextMatchesSymbolAndAddressTogether()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, customers);
        const qint64 p = m_archive->package("Faktury");
        m_archive->document(p, m_archive->customer("KOWAL", "biuro@kowal.pl"), "a", m_pdf, {}, QDateTime::currentDateTime(),
                            "biuro@kowal.pl");
        m_archive->document(p, m_archive->customer("O'BRIEN", "obrien@poczta.pl"), "b", m_pdf, {},
                            QDateTime::currentDateTime(), "obrien@poczta.pl");
        open();
        child<QComboBox>("CBKlient")->setEditText(typed);
        search();
        // Both documents lie in one package, so it is listed once if either customer matches and
        // not at all otherwise; the document grid tells which one did.
        QCOMPARE(packages()->model()->rowCount(), customers.isEmpty() ? 0 : 1);
        QCOMPARE(column(documents(), 0), customers);
    }

    void documentsWithoutTheirCustomerAreNotListed()
    {
        const qint64 p = m_archive->package("Faktury");
        m_archive->document(p, m_archive->customer("KOWAL", "biuro@kowal.pl"), "faktura", m_pdf, {});
        // Key 0 and key 999 belong to no customer here. Such documents must stay out of both kinds
        // of search, which is why the text is the same in all three and the search is run twice.
        m_archive->document(p, 0, "faktura", m_pdf, {});
        m_archive->document(p, 999, "faktura", m_pdf, {});
        open();
        search();
        QCOMPARE(column(documents(), 0), QStringList{"KOWAL biuro@example.pl"});
        textMode("faktura");
        search();
        QVERIFY(packages()->isHidden());
        QCOMPARE(column(documents(), 0), QStringList{"KOWAL biuro@example.pl"});
    }

    // A customer without a symbol (a skipped address typed without one) holds
    // none: his documents read as the empty symbol and the address, and he is
    // found by the address in both lists.
    void aCustomerWithoutASymbolIsListedByHisAddress()
    {
        const qint64 p = m_archive->package("Faktury");
        const qint64 none = m_archive->customer("", "sam@firma.pl");
        m_archive->document(p, none, "faktura", m_pdf, {}, QDateTime::currentDateTime(), "sam@firma.pl");
        open();
        search();
        QCOMPARE(column(documents(), 0), QStringList{"sam@firma.pl"});
        textMode("faktura");
        search();
        QCOMPARE(column(documents(), 0), QStringList{"sam@firma.pl"});

        child<QRadioButton>("RBSzybkie")->click();
        auto *customers = child<QComboBox>("CBKlient");
        customers->setEditText("sam@");
        search();
        QCOMPARE(column(documents(), 0), QStringList{"sam@firma.pl"});
        QTest::mouseClick(child<QToolButton>("SBKlient"), Qt::LeftButton);
        QCOMPARE(customers->count(), 1);
        QCOMPARE(customers->itemText(0), QStringLiteral("sam@firma.pl"));
    }

    // The typed text is folded as the stored one was; an empty text lists the
    // whole range, newest first.
    void textSearchFindsTheFoldedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");
        // The letters stand for the customers whose documents are made in the test: C's is 1 day
        // old, B's 2 and A's 3, hence this order. D's is 40 days old and beyond the range of 31.
        QTest::newRow("empty") << "" << QStringList{"C c@x.pl", "B b@x.pl", "A a@x.pl"};
        QTest::newRow("ł and lower case") << "łodzi" << QStringList{"A a@x.pl"};
        QTest::newRow("Ó") << "ÓSMA" << QStringList{"A a@x.pl"};
        QTest::newRow("ę ż") << "wężyk" << QStringList{"B b@x.pl"};
        // Spans the comma on the second line of B's text and mixes cases, so the stored and the
        // typed side must be folded alike.
        QTest::newRow("ą ś ź in either case") << "mąka źródlana, ŚRUTA" << QStringList{"B b@x.pl"};
        QTest::newRow("quote") << "o'reilly" << QStringList{"C c@x.pl"};
        QTest::newRow("quote that would end a literal") << "' or '1'='1" << QStringList{};
        QTest::newRow("not there") << "Kraków" << QStringList{};
        QTest::newRow("percent is a character") << "%" << QStringList{"C c@x.pl"};
        QTest::newRow("percent after its number") << "10%" << QStringList{"C c@x.pl"};
        // Taken as wildcards, this underscore would match O'Reilly and the percent sign in the
        // next row would bridge the words in "ogrodowy, 12 szt"; both must find nothing.
        QTest::newRow("underscore is a character") << "o_reilly" << QStringList{};
        QTest::newRow("percent between words") << "ogrodowy%szt" << QStringList{};
    }

    void textSearchFindsTheFoldedText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        const QDateTime now = QDateTime::currentDateTime();
        const qint64 p = m_archive->package("Faktury");
        m_archive->document(p, m_archive->customer("A", "a@x.pl"), "Dostawa do Łodzi, ul. Ósma 5", m_pdf, {},
                            now.addDays(-3), "a@x.pl");
        m_archive->document(p, m_archive->customer("B", "b@x.pl"), "Wężyk ogrodowy, 12 szt.\nMąka Źródlana, śruta", m_pdf, {},
                            now.addDays(-2), "b@x.pl");
        m_archive->document(p, m_archive->customer("C", "c@x.pl"), "Książki O'Reilly, rabat 10%", m_pdf, {}, now.addDays(-1),
                            "c@x.pl");
        m_archive->document(p, m_archive->customer("D", "d@x.pl"), "Dostawa do Łodzi", m_pdf, {}, now.addDays(-40),
                            "d@x.pl");
        open();
        textMode(typed);
        search();
        QCOMPARE(column(documents(), 0), found);
    }

    // A large result is read as the grid scrolls, not all at once.
    void largeResultIsFetchedAsTheGridScrolls()
    {
        const qint64 k = m_archive->customer("KOWAL", "biuro@kowal.pl");
        const qint64 p = m_archive->package("Faktury");
        for (int i = 0; i < 450; ++i)
            m_archive->document(p, k, QStringLiteral("pozycja %1").arg(i), QByteArray("%PDF"), {});
        open();
        textMode("");
        search();
        auto *model = static_cast<client::StatementModel *>(documents()->model());
        QCOMPARE(model->rowCount(), client::StatementModel::kBatch);
        QVERIFY(model->canFetchMore());
        documents()->scrollToBottom();
        // The grid fetches the next batch from the event loop, so the growth is waited for. The
        // loop then reads the rest, and the exact 450 shows that the count comes out right across
        // the batches.
        QTRY_VERIFY(model->rowCount() > client::StatementModel::kBatch);
        while (model->canFetchMore())
            model->fetchMore();
        QCOMPARE(model->rowCount(), 450);
    }

    void shownDocumentIsSavedWithItsSignature_data()
    {
        QTest::addColumn<QByteArray>("signature");
        // The length is given because of the zero byte inside: 6 + 1 + 7 = 14. Without it the
        // array would end after the first 6.
        QTest::newRow("signed") << QByteArray("podpis\0binarny", 14);
        QTest::newRow("empty signature") << QByteArray();
    }

    void shownDocumentIsSavedWithItsSignature()
    {
        QFETCH(QByteArray, signature);
        const qint64 p = m_archive->package("Faktury");
        const qint64 doc = m_archive->document(p, m_archive->customer("KOWAL", "biuro@kowal.pl"), "a", m_pdf, signature);
        open();
        search();
        // The load waits on the virtual clock, so a spy set up after the search still misses
        // nothing. waitShown() has a spy of its own; this one keeps the document's key.
        QSignalSpy shown(m_view.get(), &TFormBrowseView::documentShown);
        QVERIFY(waitShown());
        QCOMPARE(shown.first().first().toLongLong(), doc);
        QVERIFY(child<QPushButton>("BZapisz")->isEnabled());
        QVERIFY(m_view->findChild<QPdfView *>("Viewer"));
        QVERIFY(child<QLabel>("LBrakDokumentu")->isHidden());
        QCOMPARE(test::readFile(m_ws->path("cache/quillor-tmp/quillor.pdf")), m_pdf);

        const QString target = m_ws->path("zapis/Faktura Kowal.pdf");
        QDir().mkpath(m_ws->path("zapis"));
        test::BoxRecorder boxes;
        saveAs(target);
        QCOMPARE(boxes.texts(), QStringList{});
        QCOMPARE(test::readFile(target), m_pdf);
        // Checked apart from the content, because a document without a signature must still get
        // its .sig file, an empty one.
        QVERIFY(QFileInfo::exists(target + ".sig"));
        QCOMPARE(test::readFile(target + ".sig"), signature);

        m_view.reset(); // closing takes the temporary files along
        QVERIFY(!QFileInfo::exists(m_ws->path("cache/quillor-tmp/quillor.pdf")));
        QVERIFY(!QFileInfo::exists(m_ws->path("cache/quillor-tmp/quillor.pdf.sig")));
        QVERIFY(!QFileInfo::exists(m_ws->path("cache/quillor-tmp/quillor.tmp")));
    }

    // A save that cannot be written is reported, and nothing half-written
    // stands under the chosen names.
    void failedSaveIsReportedAndLeavesNoFile()
    {
        const qint64 p = m_archive->package("Faktury");
        m_archive->document(p, m_archive->customer("KOWAL", "biuro@kowal.pl"), "a", m_pdf, "podpis");
        open();
        search();
        QVERIFY(waitShown());

        m_ws->writeFile("plik", "zwykły plik");
        const QString belowFile = m_ws->path("plik/Faktura.pdf");
        test::BoxRecorder boxes;
        saveAs(belowFile);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().first().caption, QStringLiteral("Błąd"));
        QVERIFY(boxes.boxes().first().text.contains(belowFile));
        QVERIFY(!QFileInfo::exists(belowFile));

        // The signature's name is taken by a folder: the PDF is not left alone.
        const QString target = m_ws->path("Faktura.pdf");
        QDir().mkpath(target + ".sig");
        saveAs(target);
        QCOMPARE(boxes.boxes().size(), 2);
        QVERIFY(boxes.boxes().last().text.contains(target + ".sig"));
        QVERIFY(!QFileInfo::exists(target));
        // QDir::Files leaves out the folder made above, so the list would show just files left
        // over under names with .pdf in them, such as a partly written one.
        QCOMPARE(QDir(m_ws->path("")).entryList({"*.pdf*"}, QDir::Files), QStringList{});
    }

    void shortBinVersionLeavesSaveDisabled()
    {
        const qint64 p = m_archive->package("Faktury");
        // The packed form of the PDF and an empty signature, cut by its last 100 bytes.
        // documentShown is still sent for it, so waitShown() succeeds, but there is no viewer and
        // the label says why.
        QByteArray stored = PackBinVersion(m_pdf, {});
        stored.chop(100);
        m_archive->storedDocument(p, m_archive->customer("KOWAL", "biuro@kowal.pl"), "a", stored,
                                  QDateTime::currentDateTime());
        open();
        search();
        QVERIFY(waitShown());
        QVERIFY(!child<QPushButton>("BZapisz")->isEnabled());
        QVERIFY(!m_view->findChild<QPdfView *>("Viewer"));
        QVERIFY(child<QLabel>("LBrakDokumentu")->text().contains("niepełny"));
    }

    void resizingReloadsTheShownDocument()
    {
        const qint64 p = m_archive->package("Faktury");
        m_archive->document(p, m_archive->customer("KOWAL", "biuro@kowal.pl"), "a", m_pdf, {});
        open();
        search();
        QVERIFY(waitShown());
        auto *pdf = m_view->findChild<QPdfDocument *>();
        QVERIFY(pdf);
        // Set up after the first load, so a Ready status here comes from a reload. The resize
        // starts that through a delay on the clock, which is moved in steps of 50 ms.
        QSignalSpy reloaded(pdf, &QPdfDocument::statusChanged);
        m_view->resize(m_view->width() - 120, m_view->height() - 60);
        QVERIFY(QTest::qWaitFor([&] {
            m_clock.advance(50);
            return reloaded.contains(QVariantList{QVariant::fromValue(QPdfDocument::Status::Ready)});
        }));
        QCOMPARE(pdf->pageCount(), 1);
        QVERIFY(child<QPushButton>("BZapisz")->isEnabled());
    }

    // Only the document the selection rests on is loaded.
    void quickMovesLoadOnlyWhereTheSelectionStops()
    {
        const qint64 k = m_archive->customer("KOWAL", "biuro@kowal.pl");
        const qint64 p = m_archive->package("Faktury");
        for (int i = 0; i < 12; ++i)
            m_archive->document(p, k, "a", m_pdf, {});
        open();
        QSignalSpy shown(m_view.get(), &TFormBrowseView::documentShown);
        search();
        auto *model = static_cast<client::StatementModel *>(documents()->model());
        QCOMPARE(model->rowCount(), 12);
        QCOMPARE(m_view->loadDelay(), 1000);
        // Each move starts the delay anew: 11 moves of 299 ms add up to 3289 ms with nothing
        // shown, and 1 ms more completes the 300 for the last row. The 5000 ms after that bring no
        // late load of a row passed on the way.
        for (int row = 1; row < 12; ++row) {
            documents()->setCurrentIndex(model->index(row, 0));
            QCOMPARE(m_view->loadDelay(), 300);
            m_clock.advance(299); // just inside the 300 ms the selection must rest
            QCOMPARE(shown.size(), 0);
        }
        m_clock.advance(1);
        QCOMPARE(shown.size(), 1);
        m_clock.advance(5000);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().first().toLongLong(), model->key(11));

        // Closing stops the timer: nothing is loaded afterwards.
        documents()->setCurrentIndex(model->index(3, 0));
        m_view->reject();
        m_clock.advance(5000);
        QCOMPARE(shown.size(), 1);
    }

    void shownDocumentTellsItsDeliveryAndSignature()
    {
        const qint64 p = m_archive->package("Faktury");
        const qint64 k = m_archive->customer("KOWAL", "biuro@kowal.pl");
        // Three documents for three outcomes of the signature check: none, bytes that are no
        // signature, and a real one. The first alone is marked as sent. They are then read as rows
        // 0, 1 and 2.
        m_archive->markSent(m_archive->document(p, k, "a", m_pdf, {}));
        m_archive->document(p, k, "b", m_pdf, "to nie jest podpis");
        test::TestSigner signer;
        QVERIFY(signer.ready);
        m_archive->document(p, k, "c", m_pdf, signer.sign(m_pdf));
        // The certificate and the setting naming it must be in place before open(); the name is
        // relative and the file lies beside the settings file.
        QFile::copy(signer.caFile, m_ws->path("ca.pem"));
        m_ws->writeFile("quillor-install.ini", "SignatureCaFile=ca.pem\r\n");
        open();
        search();
        QVERIFY(waitShown());
        QCOMPARE(child<QLabel>("LWysylka")->text(), QStringLiteral("Stan wysyłki: wysłany"));
        QVERIFY(child<QLabel>("LDokument")->text().startsWith(
            QStringLiteral("Dokument FV_%1.pdf z dnia %2 ").arg(p).arg(QDate::currentDate().toString("dd.MM.yyyy"))));
        QCOMPARE(child<QLabel>("LPodpis")->text(), QStringLiteral("Brak podpisu"));
        documents()->setCurrentIndex(documents()->model()->index(1, 0));
        // Cleared at the move itself, before the clock runs, so the last verdict is not read as
        // that of the new document.
        QVERIFY(child<QLabel>("LPodpis")->text().isEmpty()); // until the next document is shown
        QVERIFY(waitShown());
        QCOMPARE(child<QLabel>("LWysylka")->text(), QStringLiteral("Stan wysyłki: czeka na wysłanie"));
        QCOMPARE(child<QLabel>("LPodpis")->text(), QStringLiteral("Podpis nieczytelny"));
        documents()->setCurrentIndex(documents()->model()->index(2, 0));
        QVERIFY(waitShown());
        QVERIFY2(child<QLabel>("LPodpis")->text().startsWith(QStringLiteral("Podpis poprawny: Zofia Wąsik, ")),
                 qPrintable(child<QLabel>("LPodpis")->text()));
    }

    void databaseErrorOfASearchIsReported()
    {
        open();
        test::BoxRecorder boxes;
        // Disconnected after open(), which itself needs the connection, so that the failure falls
        // in the search. It must end in one box and an empty list.
        m_archive->tdb.db().disconnect();
        search();
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(packages()->model()->rowCount(), 0);
    }
};

QTEST_MAIN(TestBrowseView)
#include "tst_browseview.moc"
