#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace quillor::ui {

// The program's main window, as the placement rule and the boxes know it.
QWidget *mainWindow();
void setMainWindow(QWidget *window);

// "Software\Orvane\Quillor\" and the window's class name without namespace.
QString placementKey(const QWidget *window);

// Where a window of `size` goes over the main window: the halves of the
// differences rounded to the nearest integer with halves to even, and a
// result below 1 made 1.
QPoint centredOver(const QRect &main, const QSize &size);

// Moves the window to the centre of the screen's free area, as the windows
// "centred on the desktop" are.
void centreOnScreen(QWidget *window);

// Called when a window is created: its bounds from the current user's store;
// with no usable stored bounds (missing key or value, a negative left) it is
// centred over the main window, unless it is the main window or there is none
// yet, in which case it keeps its own position.
void RestorePlacement(QWidget *window);
// Called when a window is destroyed; errors are ignored.
void SavePlacement(const QWidget *window);

} // namespace quillor::ui
