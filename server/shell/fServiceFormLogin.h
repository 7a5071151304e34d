#pragma once

#include <QDialog>
#include <QPoint>
#include <QRect>
#include <QSize>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillor {

// Asks for the server password, which the terminal then compares with the one
// the server named in its "__Y__" answer.
class TServiceFormLogin : public QDialog
{
    Q_OBJECT

public:
    explicit TServiceFormLogin(QWidget *parent = nullptr);

    QLabel *Label1;
    QLineEdit *Edit1;
    QPushButton *Button1;
    QPushButton *Button2;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void Edit1Change();
};

// Top left corner of a box of the given size centred over outer; a half pixel
// goes to the even side, as the window placement always did.
QPoint CentredOver(const QRect &outer, const QSize &inner);

} // namespace quillor
