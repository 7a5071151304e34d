#pragma once

// The text editor of an editable grid's cell that hands every keystroke to the
// model at once, so that what follows the row (the navigator's state, "Dalej")
// follows the typing too.

#include <QStyledItemDelegate>

#include <functional>

class QLineEdit;

namespace quillor::client {

class LiveEditDelegate : public QStyledItemDelegate
{
public:
    // Gives the editor of `index` its name, length and the like.
    using Setup = std::function<void(QLineEdit *editor, const QModelIndex &index)>;

    explicit LiveEditDelegate(Setup setup, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    // Enter ends the edit and goes no further: left to Qt, the key also
    // reaches the dialog's default button, which may close the editor before
    // Qt's own queued ending of it runs.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Setup m_setup;
};

} // namespace quillor::client
