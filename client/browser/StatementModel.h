#pragma once

// A grid's rows straight from an open statement: the first rows when it opens,
// more as the view scrolls towards the end, so a search of a large archive
// holds only what has been looked at.

#include "client/browser/BrowseStatements.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <memory>
#include <vector>

namespace quillor::client {

class StatementModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // How a column shows its field: as text, or a time stamp as the system's date and time.
    enum class Show { Text, DateTime };
    struct Column
    {
        QString title;
        QString field;
        Show show = Show::Text;
    };

    // The key of every row is the statement's first field.
    StatementModel(db::Transaction &transaction, QList<Column> columns, QObject *parent = nullptr);
    ~StatementModel() override;

    // Closes what was open, runs the statement and fetches the first rows.
    // Throws db::DbError; the model is closed then.
    void open(const BrowseStatement &statement);
    void close();
    bool isOpen() const { return m_query != nullptr; }
    qint64 key(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent = {}) const override;
    void fetchMore(const QModelIndex &parent = {}) override;

    // Rows fetched per step.
    static constexpr int kBatch = 200;

signals:
    // A later step of fetching failed (a lost connection); the rows so far stay.
    void fetchFailed(const QString &message);

private:
    struct Row
    {
        qint64 key;
        QStringList texts;
    };
    std::vector<Row> fetch(int count);

    db::Transaction &m_transaction;
    QList<Column> m_columns;
    std::unique_ptr<db::Query> m_query;
    bool m_atEnd = true;
    std::vector<Row> m_rows;
};

} // namespace quillor::client
