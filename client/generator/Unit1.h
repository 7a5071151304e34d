#pragma once

// The work monitor: a tool window listing what the generator's steps report.

#include <QWidget>

class QPlainTextEdit;

namespace quillor::client {

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    TForm1();
    void append(const QString &line);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPlainTextEdit *Memo1 = nullptr;
};

} // namespace quillor::client
