#pragma once

#include <QList>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace quillor::ui {

// The captions the system's boxes carry.
inline const QString kCaptionError = QStringLiteral("Błąd");
inline const QString kCaptionWarning = QStringLiteral("Uwaga");
inline const QString kCaptionQuestion = QStringLiteral("Pytanie");
inline const QString kCaptionInformation = QStringLiteral("Informacja");

enum class BoxIcon { Error, Warning, Information, Question };
enum class BoxButton { Ok, Yes, No, Cancel };

// One modal box as the program asks for it. Texts break lines at "\r".
struct BoxRequest
{
    BoxIcon icon = BoxIcon::Information;
    QString caption;
    QString text;
    QList<BoxButton> buttons{BoxButton::Ok};
    BoxButton defaultButton = BoxButton::Ok;
};

// Every box of both programs goes through here. Returns the button pressed;
// closing the box without a button counts as its last button (No, Cancel).
BoxButton showBox(const BoxRequest &request, QWidget *parent = nullptr);

// The boxes by kind; the caption is the kind's own unless a text asks for another.
void errorBox(const QString &text, const QString &caption = kCaptionError, QWidget *parent = nullptr);
void warningBox(const QString &text, const QString &caption = kCaptionWarning, QWidget *parent = nullptr);
void informationBox(const QString &text, const QString &caption = kCaptionInformation,
                    QWidget *parent = nullptr);
// Yes and No with No as the default; true for Yes.
bool questionBox(const QString &text, const QString &caption = kCaptionQuestion,
                 BoxIcon icon = BoxIcon::Question, QWidget *parent = nullptr);

// The application's standard error box: the program's title as caption and the
// error's own message, for failures that reach a step's boundary unhandled.
void standardErrorBox(const QString &message, QWidget *parent = nullptr);
void standardErrorBox(const std::exception &error, QWidget *parent = nullptr);

// Replaces the modal box: every request goes to the hook, which answers it.
// Tests use it to answer and record every box; an empty hook restores the
// real boxes. Returns the hook it replaced.
using BoxHook = std::function<BoxButton(const BoxRequest &)>;
BoxHook setBoxHook(BoxHook hook);

} // namespace quillor::ui
