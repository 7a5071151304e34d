#pragma once

// Storing a run's signed documents as one package, in one transaction: the
// package row, then a row per document with its folded text, its PDF and
// signature (BINVERSION) and its address. The local files of the stored
// documents go only after the commit.

#include <QString>
#include <QStringList>

#include <functional>

namespace quillor::db {
class Transaction;
}

namespace quillor::client {

struct PackageDocument
{
    QString name;    // file name in the source folder
    QString symbol;  // customer symbol; may be empty
    QString address; // recipient's address
};

struct Package
{
    int profileId = 0;
    QString description; // stored as typed, blanks and all
    QString sourceFolder;
    QString workFolder; // holds Txt/ and Sign/
    QList<PackageDocument> documents;
};

struct RegistrationResult
{
    int packageId = 0;
    int inserted = 0;
    bool committed = false;
    // The failure that stopped the loop, or a stored document's PDF that could
    // not be removed (the next run would mail it again); empty when none.
    QString error;
};

// `running` is asked before each document and before the commit: false (the
// run was cancelled) stops the loop and rolls back. `stored` is called after
// each inserted document (the progress bar, the window's pending messages).
// Documents inserted before a failure are committed; an error never throws.
RegistrationResult registerPackage(db::Transaction &trn, const Package &package,
                                   const std::function<bool()> &running,
                                   const std::function<void()> &stored);

// The text file of a document: Txt/ + the name with the extension ".txt".
QString textFileOf(const QString &workFolder, const QString &documentName);
// The signature file of a document: Sign/ + the name + ".sig".
QString signatureFileOf(const QString &workFolder, const QString &documentName);

} // namespace quillor::client
