#pragma once

// What a generator run's tests set up, with or without the window: invoice
// PDFs made here, and profile rows.

#include "common/db/Database.h"
#include "common/db/Query.h"
#include "common/db/Transaction.h"

#include <QFont>
#include <QMap>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <QVariant>

namespace quillor::test {

// One PDF with a page for each text; lines break at "\n". DejaVu Sans, so
// the Polish letters are real glyphs with their Unicode meaning.
inline bool writePdf(const QString &path, const QStringList &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 11));
    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        int y = 60;
        for (const QString &line : pages[i].split(u'\n')) {
            painter.drawText(50, y, line);
            y += 18;
        }
    }
    return painter.end();
}

// An invoice page the default profile reads: the symbol after
// "NUMER IDENTYF.:" and the first address of the text; an empty one leaves
// its line out.
inline QString invoicePage(const QString &number, const QString &symbol, const QString &address)
{
    QString page = QStringLiteral("FAKTURA VAT nr %1\nSprzedawca: Hurtownia Żółw Sp. z o.o., ul. Łąkowa 5, Łódź\n"
                                  "Nabywca: Przedsiębiorstwo Ślusarskie „Źdźbło”\n")
                       .arg(number);
    if (!symbol.isEmpty())
        page += QStringLiteral("NUMER IDENTYF.: %1\n").arg(symbol);
    if (!address.isEmpty())
        page += QStringLiteral("Adres do korespondencji: %1\n").arg(address);
    return page + QStringLiteral("Razem do zapłaty: 1 234,56 zł");
}

// A profile row; the columns not given keep the table's defaults. The
// default profile reads the symbol after "NUMER IDENTYF.:" and the first
// address, and does nothing with what it cannot mail.
inline int addProfile(db::Database &database, const QString &name, QMap<QString, QVariant> columns = {})
{
    const QMap<QString, QVariant> defaults{{"MAILINDOCMAIL", 1},    {"MAILINDOCPOSITION", 1},
                                           {"KLNTINDOC", 1},        {"KLNTINDOCPOSITION", 1},
                                           {"KLNTINDOCSLOWO", "NUMER IDENTYF.:"}, {"DOAFTER", 4},
                                           {"ALLINONE", 0},         {"ILESTRON", 1}};
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!columns.contains(it.key()))
            columns.insert(it.key(), it.value());
    QStringList names{QStringLiteral("NAZWA")};
    QStringList params{QStringLiteral(":NAZWA")};
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        names << it.key();
        params << u':' + it.key();
    }
    db::Transaction tr(database);
    tr.start();
    db::Query insert(tr, QStringLiteral("insert into ED_CONFIG (%1) values (%2) returning SYSID")
                             .arg(names.join(u','), params.join(u',')));
    insert.param(QStringLiteral("NAZWA")).setText(name);
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray)
            insert.param(it.key()).setBytes(it.value().toByteArray());
        else if (it.value().typeId() == QMetaType::Int)
            insert.param(it.key()).setInt(it.value().toInt());
        else
            insert.param(it.key()).setText(it.value().toString());
    }
    insert.execute();
    insert.next();
    const int id = static_cast<int>(insert.field(0).toInt());
    insert.close();
    tr.commit();
    return id;
}


// The first column of the statement's first row as a number (a count); -1 without a row.
inline int countRows(db::Database &database, const QString &sql)
{
    db::Transaction tr(database);
    tr.start();
    db::Query q(tr, sql);
    q.execute();
    const int n = q.next() ? static_cast<int>(q.field(0).toInt()) : -1;
    q.close();
    tr.commit();
    return n;
}

} // namespace quillor::test
