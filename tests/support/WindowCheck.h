#pragma once

// What a clerk would see wrong in a window that has been shown: one off the
// screen, a control outside the window, a caption, button or column title
// cut short. Checks of the window's look, not of the pixels its layout gives.

#include <QString>
#include <QStringList>

class QWidget;

namespace quillor::test {

// Empty when the clerk notices nothing; else what is wrong, for QVERIFY2.
QString windowFaults(const QWidget &window);

// The texts a clerk reads in the shown window: labels, buttons, group and tab
// titles, column titles and tooltips of its visible controls.
QStringList windowTexts(const QWidget &window);

} // namespace quillor::test
