#pragma once

#include <QString>

class QWidget;

// Shows `message` as a transient bar at the bottom of the window of `context`, first removing
// the bar already shown there. Nothing happens without a window. The bar stays `ms`
// milliseconds (4 s by default) and is announced to assistive technology.
void toast(QWidget *context, const QString &message, int ms = 4000);

// The text of the bar currently shown in the window of `context`, empty when none (tests).
QString currentToast(const QWidget *context);
