/*
 * Checks how a PDF and its signature are packed into one stored value, unpacked again and written
 * out as a pair of mail attachments, and how a mail field is split into recipients. The value is a
 * four-byte length, the PDF, then the signature, which runs to the end. The attachment tests feed
 * packed values to the writer, so a length that does not fit must leave no files at all.
 */
#include "common/BinVersion.h"
#include "server/worker/DocumentMail.h"

#include <QtTest>

using namespace quillor;

class TestDocumentMail : public QObject
{
    Q_OBJECT

private slots:
    void binVersionRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("sig");
        // The lengths are given because a constructor that stops at the first NUL would lose the
        // bytes after it.
        QTest::newRow("both") << QByteArray("%PDF-1.4\0\r\n", 11) << QByteArray("\x30\x82sig", 4);
        QTest::newRow("empty signature") << QByteArray("%PDF") << QByteArray();
        QTest::newRow("empty pdf") << QByteArray() << QByteArray("sig");
    }

    void binVersionRoundTrip()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, sig);
        const QByteArray stored = PackBinVersion(pdf, sig);
        const auto parts = UnpackBinVersion(stored);
        QVERIFY(parts);
        QCOMPARE(parts->pdf, pdf);
        QCOMPARE(parts->signature, sig);
    }

    void binVersionLengthIsLittleEndian()
    {
        // 0x010203 is 66051 bytes. Its length bytes all differ, so no other byte order would match
        // the expected 03 02 01 00.
        const QByteArray pdf(0x010203, 'p');
        const QByteArray stored = PackBinVersion(pdf, "s");
        QCOMPARE(stored.left(4), QByteArray("\x03\x02\x01\x00", 4));
    }

    void binVersionRefusesShortValues_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("no length") << QByteArray("\x05\x00", 2);
        // The length says 5 while four bytes follow. The literal is split because the last \x00
        // would otherwise take the hex digits abcd into its escape.
        QTest::newRow("length past the end") << QByteArray("\x05\x00\x00\x00" "abcd", 8);
        // Read as a signed 32-bit number, four ff bytes are -1, which must not pass as a length
        // that fits.
        QTest::newRow("negative length") << QByteArray("\xff\xff\xff\xff" "abcd", 8);
    }

    void binVersionRefusesShortValues()
    {
        QFETCH(QByteArray, stored);
        QVERIFY(!UnpackBinVersion(stored));
    }

    void attachmentNames_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("pdfName");
        QTest::newRow("dotted") << "17.05.2006" << "Quillor_17-05-2006.pdf";
        QTest::newRow("slashes") << "05/17/2006" << "Quillor_05-17-2006.pdf";
        QTest::newRow("dashes kept") << "2006-05-17" << "Quillor_2006-05-17.pdf";
        // Characters that divide folders or drives become dashes, while the order of the date's
        // parts is kept: 17\05:06 gives 17-05-06.
        QTest::newRow("backslash and colon") << "17\\05:06" << "Quillor_17-05-06.pdf";
    }

    void attachmentNames()
    {
        QFETCH(QString, date);
        QFETCH(QString, pdfName);
        const MailAttachments files = MailAttachmentFiles("/tmp/x", date);
        QCOMPARE(files.pdfPath, "/tmp/x/" + pdfName);
        QCOMPARE(files.sigPath, "/tmp/x/" + pdfName.chopped(4) + ".sig");
    }

    void writesAttachmentsAndReplacesOldOnes()
    {
        QTemporaryDir dir;
        const MailAttachments files = MailAttachmentFiles(dir.path(), "17.05.2006");
        // The 5000 bytes come first, so a rewrite that did not truncate would leave a long tail
        // behind the three new ones.
        QCOMPARE(WriteMailAttachments(PackBinVersion(QByteArray(5000, 'P'), "SIG"), files),
                 AttachmentResult::Written);
        QCOMPARE(WriteMailAttachments(PackBinVersion("pdf", QByteArray()), files),
                 AttachmentResult::Written);
        QFile pdf(files.pdfPath), sig(files.sigPath);
        QVERIFY(pdf.open(QIODevice::ReadOnly) && sig.open(QIODevice::ReadOnly));
        QCOMPARE(pdf.readAll(), QByteArray("pdf"));
        QCOMPARE(sig.size(), 0); // a value that ends with the PDF gives an empty signature
    }

    void shortValueLeavesNoFiles()
    {
        QTemporaryDir dir;
        const MailAttachments files = MailAttachmentFiles(dir.path(), "17.05.2006");
        // An older pair must exist first, or the checks at the end would pass without anything
        // having been removed.
        QCOMPARE(WriteMailAttachments(PackBinVersion("old", "old"), files), AttachmentResult::Written);
        QByteArray stored = PackBinVersion("0123456789", "sig");
        // The low length byte goes from 10 to 100, while just 13 bytes follow the length.
        stored[0] = 100; // claims more PDF than stored
        QString error;
        QCOMPARE(WriteMailAttachments(stored, files, &error), AttachmentResult::ShortValue);
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(files.pdfPath));
        QVERIFY(!QFile::exists(files.sigPath));
    }

    void unwritableFolderFails()
    {
        const MailAttachments files = MailAttachmentFiles("/nonexistent/folder", "17.05.2006");
        QString error;
        QCOMPARE(WriteMailAttachments(PackBinVersion("pdf", "sig"), files, &error),
                 AttachmentResult::WriteFailed);
        QVERIFY(error.contains("/nonexistent/folder"));
    }

    void recipients_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("one") << " jan@firma.pl \r\n" << QStringList{"jan@firma.pl"};
        QTest::newRow("two lines") << "a@x.pl\r\nb@y.pl" << QStringList{"a@x.pl", "b@y.pl"};
        // With a display name, the recipient is the text between the angle brackets. A bare line
        // feed divides lines as well as CR LF does.
        QTest::newRow("display name") << "Jan Kowalski <jan@firma.pl>\nb@y.pl"
                                      << QStringList{"jan@firma.pl", "b@y.pl"};
        QTest::newRow("blank lines") << "\r\na@x.pl\r\n  \r\n" << QStringList{"a@x.pl"};
        QTest::newRow("empty") << "  \r\n " << QStringList{};
    }

    void recipients()
    {
        QFETCH(QString, mail);
        QFETCH(QStringList, recipients);
        QCOMPARE(MailRecipients(mail), recipients);
    }
};

QTEST_GUILESS_MAIN(TestDocumentMail)
#include "tst_documentmail.moc"
