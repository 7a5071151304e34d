#pragma once

// The customer registry as a column of record panels (symbol, mail and the
// description memo), six to a screen, over the editor's DataSetModel. Only the
// current panel holds live fields; the others are drawn from the same panel.

#include <QFrame>
#include <QListView>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace quillor::client {

class DataSetModel;

class KlientPanel : public QFrame
{
    Q_OBJECT
public:
    explicit KlientPanel(QWidget *parent = nullptr);

    QLineEdit *Symbol = nullptr;
    QLineEdit *Mail = nullptr;
    QPlainTextEdit *Opis = nullptr;

    // Shows a row; fields already showing a value keep their cursor.
    void showRow(const DataSetModel &rows, int row);
    // Typing into the fields edits the current row of `rows`.
    void bindTo(DataSetModel *rows, const QPersistentModelIndex &row);

private:
    void showBoundRow();

    DataSetModel *m_rows = nullptr;
    QPersistentModelIndex m_row;
};

class KlientPanelDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kVisibleRows = 6;

    KlientPanelDelegate(DataSetModel *rows, QListView *view);
    ~KlientPanelDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

    int leastHeight() const; // of one panel
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The panels share the visible height; a resize lays them out anew.
    void viewResized();

private:
    DataSetModel *m_rows;
    QListView *m_view;
    std::unique_ptr<KlientPanel> m_stamp; // draws the panels that are not current
};

// The list that shows the panels and keeps the live panel on the current row.
class KlientPanelView : public QListView
{
    Q_OBJECT
public:
    KlientPanelView(DataSetModel *rows, QWidget *parent = nullptr);

    // The live panel of the current row, or none.
    KlientPanel *currentPanel() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void followCurrent();
    void showHeadersWhenEmpty();

    DataSetModel *m_rows;
    KlientPanelDelegate *m_delegate;
    QPersistentModelIndex m_live;
    KlientPanel *m_emptyPanel = nullptr;
};

} // namespace quillor::client
