#pragma once

// The profile wizard's list of profiles: the rows read once when it opens,
// edited in place (name and description) and never written back as a whole.

#include "client/admin/DocProfile.h"

#include <QAbstractTableModel>
#include <QList>

namespace quillor::client {

class ProfileListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role { SysIdRole = Qt::UserRole + 1, OpisRole };

    using QAbstractTableModel::QAbstractTableModel;

    void load(QList<ProfileEntry> entries);
    const ProfileEntry &entry(int row) const { return m_entries.at(row); }

    // A new entry (key 0, no name) at `row`; gives its row.
    int insertEntry(int row);
    void removeEntry(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ProfileEntry> m_entries;
};

} // namespace quillor::client
