#pragma once

// The document profiles (ED_CONFIG) as the profile wizard reads, stores and
// deletes them, without a window; the FTP account scrambled into DOADRESS2.

#include <QByteArray>
#include <QList>
#include <QString>

namespace quillor::db {
class Query;
class Transaction;
}

namespace quillor::client {

// One entry of the wizard's profile list.
struct ProfileEntry
{
    int sysId = 0; // 0: added in the dialog, not yet in the database
    QString nazwa;
    QString opis;
};

// The live profiles by name, read once when the wizard opens.
QList<ProfileEntry> readProfileList(db::Transaction &trn);

// The columns the wizard writes, in the order of its upsert's column list.
struct DocProfile
{
    int sysId = 0; // 0: a new profile, for which the database makes the key
    QString nazwa;
    QString opis;
    int allInOne = 0;
    int ileStron = 1;
    QString allInOneSlowo;
    int mailInDoc = 1;
    int mailInDocMail = 1;
    int mailInDocPosition = 1;
    QString mailInDocSlowo;
    int klntInDoc = 1;
    int klntInDocPosition = 1;
    QString klntInDocSlowo;
    QString trescMaila;
    int doAfter = 1;
    QString doAdress;
    QByteArray doAdress2; // scrambled; the bytes exactly as stored
    bool hasWatermark = false; // read only: whether H2OMARK holds one
};

// The stored profile, texts as they stand in the row; false when there is no
// row with that key. Throws db::DbError.
bool readDocProfile(db::Transaction &trn, int sysId, DocProfile &profile);

// Inserts (key 0) or updates the profile and gives the key the row has now.
// Throws db::DbError.
int storeDocProfile(db::Transaction &trn, const DocProfile &profile);

// Deletes one profile; the database refuses one that a package or a queue row
// refers to (db::DbError with gds::ForeignKey).
void deleteDocProfile(db::Transaction &trn, int sysId);

// H2OMARK of one profile: the bytes of a PDF file, or NULL. Throw db::DbError.
void storeWatermark(db::Transaction &trn, int sysId, const QString &pdfPath);
void clearWatermark(db::Transaction &trn, int sysId);
// Writes the stored watermark into `path`; false when the profile has none.
bool saveWatermarkToFile(db::Transaction &trn, int sysId, const QString &path);
// Whether the file begins as a PDF does: "%PDF-" within its first kilobyte,
// where readers look for it. A name ending in ".pdf" proves nothing.
bool isPdfFile(const QString &path);

// The FTP account of the route "Wyślij do serwera FTP": user name, TAB and
// password, scrambled. Reading takes the stored bytes untrimmed, since the
// scrambled form may end in a blank or a control byte; the password is at most
// the 99 characters after the first TAB, and without a TAB the whole text is
// the user name.
struct FtpAccount
{
    QString user;
    QString password;
};
QByteArray scrambleFtpAccount(const FtpAccount &account);
FtpAccount unscrambleFtpAccount(const QByteArray &stored);

inline constexpr int kFtpPasswordLength = 99;

} // namespace quillor::client
