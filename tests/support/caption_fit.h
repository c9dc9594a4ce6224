#pragma once

#include <QStringList>

class QTabWidget;
class QWidget;

// Everything in `window` that a user would see cut or covered, one line per fault, checked on every
// page: pages are shown by clicking their tabs, as a person would. Looks at every named control:
// it lies inside its parent; a caption (label, button, check box, radio button, group title, tab)
// is not cut; the ink of a caption does not run into another caption or control beside it.
QStringList captionFaults(QWidget* window);

// Shows `index` of `tabs` by a mouse click on its tab.
void clickTab(QTabWidget* tabs, int index);

class QMessageBox;

// The lines of a real message box's text that it breaks again because the box is too narrow.
QStringList linesWrappedIn(const QMessageBox* box);
