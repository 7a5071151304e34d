#pragma once

// The record navigator of the editing windows (previous, next, add, delete,
// edit, post, cancel) over one DataSetModel, keeping a view on its current row.

#include <QWidget>

#include <functional>

class QAbstractItemView;
class QModelIndex;
class QToolButton;

namespace quillor::client {

class DataSetModel;

// Runs one step of a window; an error is shown in the application's standard
// error box. False when the step failed.
bool reportingErrors(QWidget *parent, const std::function<void()> &step);

class RecordNavigator : public QWidget
{
    Q_OBJECT
public:
    enum class Button { Prior, Next, Insert, Delete, Edit, Post, Cancel };

    // `cancelHint` differs between the windows ("Anuluj", "Cofnij").
    RecordNavigator(DataSetModel *rows, const QString &cancelHint, QWidget *parent = nullptr);

    // Asked before a row is deleted; false keeps it. The navigator itself asks nothing.
    std::function<bool()> beforeDelete;

    // Esc in the navigator's window cancels the row under edit before it
    // reaches the window, which would close and drop every change.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // Keeps the view's current row and the data set's current row the same;
    // a move that cannot post the row under edit puts the view back. A view
    // without a current cell lands in `column`.
    void attach(QAbstractItemView *view, int column = 0);

    QToolButton *button(Button which) const;
    // What the button does; true when it was done.
    bool click(Button which);

signals:
    void clicked(quillor::client::RecordNavigator::Button which); // after a click that was done

private:
    void updateButtons();
    void viewMoved(const QModelIndex &current);
    void followRows();

    DataSetModel *m_rows;
    QAbstractItemView *m_view = nullptr;
    int m_column = 0;
    QList<QToolButton *> m_buttons;
    bool m_following = false;
};

} // namespace quillor::client
