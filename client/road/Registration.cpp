#include "client/road/Registration.h"

#include "client/road/QueueNotice.h"
#include "client/road/StoredDuplicates.h"
#include "common/BinVersion.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/QueueEvents.h"
#include "common/db/Transaction.h"
#include "common/text/Cp1250.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace quillor::client {

namespace {

const QString kSqlPackageNumber = QStringLiteral("select cast(gen_id(gen_ed_paczki,1)as INTEGER) from RDB$DATABASE");
const QString kSqlInsertPackage = QStringLiteral("insert into ED_PACZKI (SYSID, PROFIL, NAZWA) values (:a, :b, :c)");
// The symbol compared as the registry's lookups and its unique index compare
// it, so that a customer written in another letter case is found, not lost.
const QString kSqlGetIDKlient =
    QStringLiteral("select SYSID from ED_KLIENCI where (SYSVISIBLE=1) and (upper(KLIENT)=upper(:b))");
const QString kSqlInsertDocument = QStringLiteral(
    "insert into ED_DOCS (PACZKA, KLIENT, PLIK, TXTVERSION, BINVERSION, MAIL) values (:a, :e, :b, :c, :d, :f)");

// A file the registration cannot do without; the error names it.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("Nie mogę odczytać pliku %1.").arg(QDir::toNativeSeparators(path)).toStdString());
    return bytes;
}

} // namespace

QString textFileOf(const QString &workFolder, const QString &documentName)
{
    const QLatin1String pdf(".pdf");
    QString stem = QFileInfo(documentName).completeBaseName();
    if (documentName.endsWith(pdf, Qt::CaseInsensitive)) {
        stem = documentName.chopped(pdf.size());
        if (!documentName.endsWith(pdf) || stem.endsWith(pdf, Qt::CaseInsensitive))
            stem = documentName;
    }
    return QDir(workFolder).filePath(QStringLiteral("Txt/") + stem + QStringLiteral(".txt"));
}

QString signatureFileOf(const QString &workFolder, const QString &documentName)
{
    return QDir(workFolder).filePath(QStringLiteral("Sign/") + documentName + QStringLiteral(".sig"));
}

RegistrationResult registerPackage(db::Transaction &trn, const Package &package,
                                   const std::function<bool()> &running,
                                   const std::function<void()> &stored)
{
    RegistrationResult result = storePackage(trn, package, running, stored);
    const QString left = finishPackage(result);
    if (!left.isEmpty() && result.error.isEmpty())
        result.error = left;
    return result;
}

QString finishPackage(const RegistrationResult &result)
{
    if (!result.committed)
        return {};
    return removeStoredFiles(result.stored, result.journal);
}

RegistrationResult storePackage(db::Transaction &trn, const Package &package,
                                const std::function<bool()> &running,
                                const std::function<void()> &stored)
{
    const auto isRunning = [&] { return !running || running(); };
    RegistrationResult result;
    try {
        trn.start();
        {
            db::Query number(trn, kSqlPackageNumber);
            number.execute();
            if (!number.next())
                throw db::DbError(QStringLiteral("gen_ed_paczki gave no number"));
            result.packageId = int(number.field(0).toInt());
        }
        {
            db::Query insertPackage(trn, kSqlInsertPackage);
            insertPackage.param(QStringLiteral("a")).setInt(result.packageId);
            insertPackage.param(QStringLiteral("b")).setInt(package.profileId);
            insertPackage.param(QStringLiteral("c")).setText(package.description);
            insertPackage.execute();
        }
        db::Query customer(trn, kSqlGetIDKlient);
        db::Query insertDocument(trn, kSqlInsertDocument);
        for (const PackageDocument &document : package.documents) {
            if (!isRunning())
                break;
            customer.param(QStringLiteral("b")).setText(document.symbol);
            customer.execute();
            const qint64 customerId = customer.next() ? customer.field(0).toInt() : 0;
            customer.close();

            // One document in memory at a time: its bindings are dropped after the insert.
            StoredDocumentFiles files{document.name, QDir(package.sourceFolder).absoluteFilePath(document.name),
                                      QFileInfo(textFileOf(package.workFolder, document.name)).absoluteFilePath(),
                                      QFileInfo(signatureFileOf(package.workFolder, document.name)).absoluteFilePath(),
                                      {}};
            files.pdfIdentity = fileIdentity(files.pdf);
            const QByteArray binVersion =
                PackBinVersion(readWhole(files.pdf), readWhole(files.signature));
            const QByteArray text = FoldText(readWhole(files.text));

            insertDocument.param(QStringLiteral("a")).setInt(result.packageId);
            insertDocument.param(QStringLiteral("e")).setInt(customerId);
            insertDocument.param(QStringLiteral("b")).setText(document.name);
            insertDocument.param(QStringLiteral("c")).setBytes(text);
            insertDocument.param(QStringLiteral("d")).setBytes(binVersion);
            insertDocument.param(QStringLiteral("f")).setText(document.address);
            insertDocument.execute();
            insertDocument.param(QStringLiteral("c")).setNull();
            insertDocument.param(QStringLiteral("d")).setNull();

            result.stored.documents.append(files);
            ++result.inserted;
            // Once its row is in, the document counts as stored, its files to
            // be removed after the commit whatever its fingerprint's fate.
            recordStoredDocument(trn, result.packageId, document.name, text, document.address);
            if (stored)
                stored();
        }
    } catch (const std::exception &e) {
        result.error = QString::fromUtf8(e.what());
    }

    // What was inserted before a failure is kept; a cancelled run keeps nothing.
    if (!trn.isActive())
        return result;
    if (!isRunning()) {
        trn.rollbackQuietly();
        return result;
    }
    if (result.inserted > 0) {
        result.announced = announceQueued(trn, db::kDocumentsQueuedEvent);
        // The journal is on disk before the commit, so that a program that
        // dies after it leaves the next start to finish the removal.
        result.stored.packageId = result.packageId;
        result.journal = journalPath(package.workFolder, result.packageId);
        QString why;
        if (!writeJournal(result.journal, result.stored, &why)) {
            // Only a crash in the next moments needs it: the package is not
            // refused for its sake.
            qWarning("registration journal not written: %s", qUtf8Printable(why));
            result.journal.clear();
        }
    }
    try {
        trn.commit();
        result.committed = true;
    } catch (const db::DbError &e) {
        trn.rollbackQuietly();
        if (result.error.isEmpty())
            result.error = e.message();
    }
    return result;
}

} // namespace quillor::client
