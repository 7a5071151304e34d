#include "client/road/Registration.h"

#include "common/BinVersion.h"
#include "common/db/DbError.h"
#include "common/db/Query.h"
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
const QString kSqlGetIDKlient = QStringLiteral("select SYSID from ED_KLIENCI where (SYSVISIBLE=1) and (KLIENT=upper(:b))");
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

// The local files of a stored document. A PDF that stays behind would be
// found by the next run and mailed a second time, so the clerk must hear of it.
QString removeStoredFiles(const Package &package, const PackageDocument &document)
{
    const QString pdf = QDir(package.sourceFolder).filePath(document.name);
    QFile::remove(textFileOf(package.workFolder, document.name));
    QFile::remove(signatureFileOf(package.workFolder, document.name));
    if (QFile::remove(pdf) || !QFileInfo::exists(pdf))
        return {};
    return QStringLiteral("Nie mogę usunąć zapisanego dokumentu %1.").arg(QDir::toNativeSeparators(pdf));
}

} // namespace

QString textFileOf(const QString &workFolder, const QString &documentName)
{
    return QDir(workFolder).filePath(QStringLiteral("Txt/") + QFileInfo(documentName).completeBaseName()
                                     + QStringLiteral(".txt"));
}

QString signatureFileOf(const QString &workFolder, const QString &documentName)
{
    return QDir(workFolder).filePath(QStringLiteral("Sign/") + documentName + QStringLiteral(".sig"));
}

RegistrationResult registerPackage(db::Transaction &trn, const Package &package,
                                   const std::function<bool()> &running,
                                   const std::function<void()> &stored)
{
    const auto isRunning = [&] { return !running || running(); };
    RegistrationResult result;
    QList<const PackageDocument *> inserted;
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
            const QByteArray binVersion = PackBinVersion(
                readWhole(QDir(package.sourceFolder).filePath(document.name)),
                readWhole(signatureFileOf(package.workFolder, document.name)));
            const QByteArray text = FoldText(readWhole(textFileOf(package.workFolder, document.name)));

            insertDocument.param(QStringLiteral("a")).setInt(result.packageId);
            insertDocument.param(QStringLiteral("e")).setInt(customerId);
            insertDocument.param(QStringLiteral("b")).setText(document.name);
            insertDocument.param(QStringLiteral("c")).setBytes(text);
            insertDocument.param(QStringLiteral("d")).setBytes(binVersion);
            insertDocument.param(QStringLiteral("f")).setText(document.address);
            insertDocument.execute();
            insertDocument.param(QStringLiteral("c")).setNull();
            insertDocument.param(QStringLiteral("d")).setNull();

            inserted.append(&document);
            ++result.inserted;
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
    try {
        trn.commit();
        result.committed = true;
    } catch (const db::DbError &e) {
        trn.rollbackQuietly();
        if (result.error.isEmpty())
            result.error = e.message();
        return result;
    }
    for (const PackageDocument *document : inserted) {
        const QString left = removeStoredFiles(package, *document);
        if (!left.isEmpty() && result.error.isEmpty())
            result.error = left;
    }
    return result;
}

} // namespace quillor::client
