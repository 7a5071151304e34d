#include "client/admin/DocProfile.h"

#include "common/db/DbError.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"
#include "common/passwd.h"
#include "common/text/Cp1250.h"

#include <QFile>

#include <functional>

namespace quillor::client {

namespace {

int intField(const db::Query &q, const char *name)
{
    return static_cast<int>(q.field(QString::fromLatin1(name)).toInt());
}

QString textField(const db::Query &q, const char *name)
{
    return q.field(QString::fromLatin1(name)).toText();
}

// One statement on one profile, its key bound to ":SysID".
void runOnProfile(db::Transaction &trn, const QString &sql, int sysId,
                  const std::function<void(db::Query &)> &bind = {})
{
    db::Query q(trn, sql);
    q.param(QStringLiteral("SysID")).setInt(sysId);
    if (bind)
        bind(q);
    q.execute();
}

} // namespace

QList<ProfileEntry> readProfileList(db::Transaction &trn)
{
    db::Query q(trn, QStringLiteral("select SYSID, NAZWA, OPIS from ED_CONFIG where (SYSID<>0) and (SYSVISIBLE=1) "
                                    "order by NAZWA"));
    q.execute();
    QList<ProfileEntry> list;
    while (q.next())
        list.append({intField(q, "SYSID"), textField(q, "NAZWA"), textField(q, "OPIS")});
    return list;
}

bool readDocProfile(db::Transaction &trn, int sysId, DocProfile &p)
{
    db::Query q(trn, QStringLiteral("select * from ED_CONFIG where SYSID=:SysID"));
    q.param(QStringLiteral("SysID")).setInt(sysId);
    q.execute();
    if (!q.next())
        return false;
    p.sysId = intField(q, "SYSID");
    p.nazwa = textField(q, "NAZWA");
    p.opis = textField(q, "OPIS");
    p.allInOne = intField(q, "ALLINONE");
    p.ileStron = intField(q, "ILESTRON");
    p.allInOneSlowo = textField(q, "ALLINONESLOWO");
    p.mailInDoc = intField(q, "MAILINDOC");
    p.mailInDocMail = intField(q, "MAILINDOCMAIL");
    p.mailInDocPosition = intField(q, "MAILINDOCPOSITION");
    p.mailInDocSlowo = textField(q, "MAILINDOCSLOWO");
    p.klntInDoc = intField(q, "KLNTINDOC");
    p.klntInDocPosition = intField(q, "KLNTINDOCPOSITION");
    p.klntInDocSlowo = textField(q, "KLNTINDOCSLOWO");
    p.trescMaila = textField(q, "TRESC_MAILA");
    p.doAfter = intField(q, "DOAFTER");
    p.doAdress = textField(q, "DOADRESS");
    p.doAdress2 = q.field(QStringLiteral("DOADRESS2")).toBytes();
    p.hasWatermark = !q.field(QStringLiteral("H2OMARK")).isNull();
    return true;
}

int storeDocProfile(db::Transaction &trn, const DocProfile &p)
{
    // The new row's key comes back from the statement itself: looking for the
    // largest key afterwards could find a profile another workstation has
    // just added.
    db::Query q(trn, QStringLiteral(
                         "update or insert into ED_CONFIG (SYSID, NAZWA, OPIS, ALLINONE, ILESTRON, ALLINONESLOWO, "
                         "MAILINDOC, MAILINDOCMAIL, MAILINDOCPOSITION, MAILINDOCSLOWO, KLNTINDOC, KLNTINDOCPOSITION, "
                         "KLNTINDOCSLOWO, TRESC_MAILA, DOAFTER, DOADRESS, DOADRESS2) "
                         "values (:a, :b, :c, :d, :e, :f, :g, :h, :i, :j, :k, :l, :s, :m, :n, :o, :p) "
                         "returning SYSID"));
    int i = 0;
    q.param(i++).setInt(p.sysId);
    q.param(i++).setText(p.nazwa.trimmed());
    q.param(i++).setText(p.opis.trimmed());
    for (int value : {p.allInOne, p.ileStron})
        q.param(i++).setInt(value);
    q.param(i++).setText(p.allInOneSlowo);
    for (int value : {p.mailInDoc, p.mailInDocMail, p.mailInDocPosition})
        q.param(i++).setInt(value);
    q.param(i++).setText(p.mailInDocSlowo);
    for (int value : {p.klntInDoc, p.klntInDocPosition})
        q.param(i++).setInt(value);
    q.param(i++).setText(p.klntInDocSlowo);
    q.param(i++).setText(p.trescMaila);
    q.param(i++).setInt(p.doAfter);
    q.param(i++).setText(p.doAdress);
    q.param(i++).setBytes(p.doAdress2);
    q.execute();
    const int key = q.next() ? intField(q, "SYSID") : 0;
    if (key == 0)
        throw db::DbError(QStringLiteral("Profil zapisany bez klucza."));
    return key;
}

void deleteDocProfile(db::Transaction &trn, int sysId)
{
    runOnProfile(trn, QStringLiteral("delete from ED_CONFIG where SYSID=:SysID"), sysId);
}

void storeWatermark(db::Transaction &trn, int sysId, const QString &pdfPath)
{
    runOnProfile(trn, QStringLiteral("update ED_CONFIG set H2OMARK=:Znak where SYSID=:SysID"), sysId,
                 [&](db::Query &q) { q.param(QStringLiteral("Znak")).setBlobFromFile(pdfPath); });
}

void clearWatermark(db::Transaction &trn, int sysId)
{
    runOnProfile(trn, QStringLiteral("update ED_CONFIG set H2OMARK=null where SYSID=:SysID"), sysId);
}

bool saveWatermarkToFile(db::Transaction &trn, int sysId, const QString &path)
{
    db::Query q(trn, QStringLiteral("select H2OMARK from ED_CONFIG where SYSID=:SysID"));
    q.param(QStringLiteral("SysID")).setInt(sysId);
    q.execute();
    if (!q.next() || q.field(0).isNull())
        return false;
    q.field(0).saveToFile(path);
    return true;
}

bool isPdfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(1024).contains("%PDF-");
}

QByteArray scrambleFtpAccount(const FtpAccount &account)
{
    return Scramble(toCp1250(account.user) + '\t' + toCp1250(account.password));
}

FtpAccount unscrambleFtpAccount(const QByteArray &stored)
{
    const QByteArray plain = Unscramble(stored);
    const qsizetype tab = plain.indexOf('\t');
    if (tab < 0)
        return {fromCp1250(plain), {}};
    return {fromCp1250(plain.left(tab)), fromCp1250(plain.mid(tab + 1, kFtpPasswordLength))};
}

} // namespace quillor::client
